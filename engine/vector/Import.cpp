// SVG text to a scene of shapes.
//
// Sections: style sheets and declarations · computed properties · lengths and paints ·
// shapes · clip paths · the element walk · Import and Bounds.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <pugixml.hpp>

#include "engine/vector/Grammar.h"
#include "engine/vector/Svg.h"

namespace engine::vector {

namespace {

using namespace grammar;

// Drops a namespace prefix, so "svg:rect" is handled as "rect". The result points into name and
// lives no longer than it does.
std::string_view Local(const char* name) {
    std::string_view s(name);
    auto colon = s.find(':');
    return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// ---------------------------------------------------------------------------------------------
// Style sheets and declarations

struct Declaration {
    // The name is stored in lower case and the value trimmed, with any "!important" cut off, so
    // Apply can compare both directly.
    std::string name, value;
    bool important = false; // "!important": beats every declaration without it
};

// At most limit declarations are kept (0: no limit).
void ParseDeclarations(std::string_view block, std::vector<Declaration>& out, std::size_t limit = 0) {
    // The limit is compared with out.size(), so entries already in out count towards it.
    while (!block.empty() && (limit == 0 || out.size() < limit)) {
        auto semi = block.find(';');
        std::string_view item = block.substr(0, semi);
        block = semi == std::string_view::npos ? std::string_view{} : block.substr(semi + 1);
        auto colon = item.find(':');
        // A piece without a colon is skipped and the rest still read: "fill:red !important; x;
        // stroke:blue" gives an important fill and a plain stroke.
        if (colon == std::string_view::npos) continue;
        std::string_view name = Trim(item.substr(0, colon));
        std::string_view value = Trim(item.substr(colon + 1));
        bool important = false;
        if (auto bang = value.find('!'); bang != std::string_view::npos) {
            important = EqualsNoCase(Trim(value.substr(bang + 1)), "important");
            value = Trim(value.substr(0, bang));
        }
        if (!name.empty() && !value.empty()) out.push_back({Lower(name), std::string(value), important});
    }
}

// One selector of a style rule. An element has to match the tag, the id and the classes together,
// where an empty part matches anything. CollectDocument sorts rules by specificity and then order,
// so that applying them in sequence lets the stronger one write last.
struct Rule {
    std::string tag; // empty: any
    std::string id;
    std::vector<std::string> classes;
    int specificity = 0;
    int order = 0;
    // One block shared by every selector of its rule.
    std::shared_ptr<const std::vector<Declaration>> declarations;
};

// Element, class and id selectors, alone or compound ("rect.a#b"); anything else is skipped.
bool ParseSelector(std::string_view text, Rule& rule) {
    text = Trim(text);
    if (text.empty()) return false;
    for (char c : text)
        if (IsSpace(c) || c == '>' || c == '+' || c == '~' || c == ':' || c == '[') return false;
    std::size_t i = 0;
    auto name = [&] {
        std::size_t start = i;
        while (i < text.size() && text[i] != '.' && text[i] != '#') ++i;
        return std::string(text.substr(start, i - start));
    };
    if (text[0] == '*') {
        ++i;
    } else if (text[0] != '.' && text[0] != '#') {
        rule.tag = name();
        // A tag weighs 1, a class 100 and an id 10000, so "rect.a#b" comes to 10101 and beats ".a"
        // at 100.
        rule.specificity += 1;
    }
    while (i < text.size()) {
        char kind = text[i++];
        std::string part = name();
        // A dot or hash with no name after it makes the selector invalid. The rule may be half
        // filled by then, so the caller has to discard it on false.
        if (part.empty()) return false;
        if (kind == '#') {
            rule.id = part;
            rule.specificity += 10000;
        } else {
            rule.classes.push_back(part);
            rule.specificity += 100;
        }
    }
    return true;
}

// Rules and declarations are bounded as they are read: past MaxRules rules or MaxDeclarations
// declarations in all, the rest of the sheet is ignored.
void ParseStyleSheet(std::string_view css, std::vector<Rule>& rules, std::size_t& declarations) {
    std::string text;
    text.reserve(css.size());
    for (std::size_t i = 0; i < css.size(); ++i) { // drop comments
        if (css[i] == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            auto end = css.find("*/", i + 2);
            // An unclosed comment swallows the rest of the sheet.
            if (end == std::string_view::npos) break;
            // Leaves i on the closing slash, which the loop's own increment then steps over.
            i = end + 1;
        } else {
            text += css[i];
        }
    }
    std::string_view s = text;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsSpace(s[i])) ++i;
        if (i >= s.size()) break;
        if (s[i] == '@') { // at-rules: skipped with their block
            auto semi = s.find(';', i), brace = s.find('{', i);
            // A semicolon before any brace means a statement such as @import, which ends there.
            // Otherwise the at-rule has a block, which may hold nested blocks, so braces are
            // counted until the level returns to 0.
            if (brace == std::string_view::npos || (semi != std::string_view::npos && semi < brace)) {
                i = semi == std::string_view::npos ? s.size() : semi + 1;
                continue;
            }
            int level = 0;
            for (i = brace; i < s.size(); ++i) {
                if (s[i] == '{') ++level;
                else if (s[i] == '}' && --level == 0) break;
            }
            // When the block never closes, i goes one past the end here. The outer loop tests with
            // <, so it simply stops.
            ++i;
            continue;
        }
        auto open = s.find('{', i);
        if (open == std::string_view::npos) break;
        auto close = s.find('}', open);
        // A last block without its closing brace runs to the end of the sheet and its declarations
        // still count.
        if (close == std::string_view::npos) close = s.size();
        // This test also protects the subtraction below: with declarations equal to
        // MaxDeclarations the limit would be 0, which ParseDeclarations takes as no limit at all.
        if (rules.size() >= MaxRules || declarations >= MaxDeclarations) break;
        std::string_view selectors = s.substr(i, open - i);
        auto block = std::make_shared<std::vector<Declaration>>();
        ParseDeclarations(s.substr(open + 1, close - open - 1), *block, MaxDeclarations - declarations);
        // A block counts once, however many selectors share it. The counter belongs to the caller
        // and runs on over all the style elements of the document.
        declarations += block->size();
        while (!selectors.empty() && rules.size() < MaxRules) {
            auto comma = selectors.find(',');
            Rule rule;
            // A selector that is not supported drops out alone: "rect, g > path" still makes a
            // rule for rect.
            if (ParseSelector(selectors.substr(0, comma), rule)) {
                // The vector is shared by all sheets, so its size is a rising number in document
                // order and a later rule wins a tie in specificity.
                rule.order = int(rules.size());
                rule.declarations = block;
                rules.push_back(std::move(rule));
            }
            selectors = comma == std::string_view::npos ? std::string_view{} : selectors.substr(comma + 1);
        }
        i = close + 1;
    }
}

// Names that count as styling when written as plain attributes. Compute asks this for attributes
// alone; declarations from a sheet or a style attribute go straight to Apply, which ignores names
// it does not know. A new property therefore needs an entry here as well as a branch there.
bool IsPresentation(std::string_view name) {
    static const std::unordered_set<std::string_view> names = {
        "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity", "stroke-linecap",
        "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "paint-order", "color", "display",
        "visibility", "opacity", "clip-path", "clip-rule", "font-size", "stop-color", "stop-opacity"};
    return names.count(name) > 0;
}

// ---------------------------------------------------------------------------------------------
// Computed properties

struct PaintSpec {
    // Current and Url stay unresolved until ResolvePaint. An inherited currentColor thus takes the
    // color of the shape that is painted, and a reference may name a gradient that comes later in
    // the document.
    enum class Kind { None, Color, Current, Url };
    Kind kind = Kind::None;
    Color color;
    // The id without its '#'. It stays empty for a reference that does not begin with '#'.
    std::string url;
    bool hasFallback = false;
    PaintSpec::Kind fallbackKind = Kind::None;
    Color fallback;
};

// The style of one element. Compute starts from a copy of the parent's Props, so a field is
// inherited unless it is reset there; a new field that must not inherit needs its own reset line
// in Compute.
struct Props {
    // Inherited.
    PaintSpec fill{PaintSpec::Kind::Color};
    PaintSpec stroke;
    Color color;
    double fillOpacity = 1, strokeOpacity = 1;
    FillRule fillRule = FillRule::NonZero, clipRule = FillRule::NonZero;
    StrokeStyle strokeStyle;
    double fontSize = 16;
    bool visible = true;
    bool strokeFirst = false; // paint-order puts the stroke before the fill
    // Not inherited.
    double opacity = 1;
    bool display = true;
    std::string clipPath;
    Color stopColor;
    double stopOpacity = 1;
    // The product of the opacities of every ancestor group and this element.
    double groupOpacity = 1;
};

// On false, out is untouched, so a bad value leaves the paint set by a weaker declaration or
// inherited from the parent. "url(#a) red" gives the url "a" with red as its fallback.
bool ParsePaint(std::string_view v, PaintSpec& out) {
    v = Trim(v);
    if (v == "none") {
        out = {};
        return true;
    }
    if (EqualsNoCase(v, "currentColor")) {
        out = {PaintSpec::Kind::Current};
        return true;
    }
    if (v.substr(0, 4) == "url(") {
        auto close = v.find(')');
        if (close == std::string_view::npos) return false;
        std::string_view ref = Trim(v.substr(4, close - 4));
        if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() - 2);
        PaintSpec p{PaintSpec::Kind::Url};
        if (!ref.empty() && ref[0] == '#') p.url = std::string(ref.substr(1)); // other files: never
        std::string_view rest = Trim(v.substr(close + 1));
        if (!rest.empty()) {
            p.hasFallback = true;
            if (rest == "none") p.fallbackKind = PaintSpec::Kind::None;
            else if (EqualsNoCase(rest, "currentColor")) p.fallbackKind = PaintSpec::Kind::Current;
            else if (ParseColor(rest, p.fallback)) p.fallbackKind = PaintSpec::Kind::Color;
            else p.hasFallback = false;
        }
        out = std::move(p);
        return true;
    }
    Color c;
    if (!ParseColor(v, c)) return false;
    out = {PaintSpec::Kind::Color, c};
    return true;
}

// Reads a number or a percentage into 0 to 1: "50%" gives 0.5 and "1.5" gives 1. Text that does
// not start with a number gives the fallback. GradientOf uses it for stop offsets too, which have
// the same form and range.
double Opacity(std::string_view v, double fallback) {
    v = Trim(v);
    Scanner sc{v};
    double x;
    if (!sc.Number(x)) return fallback;
    if (sc.Peek() == '%') x /= 100;
    return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : fallback;
}

// ---------------------------------------------------------------------------------------------
// The importer

class Importer {
public:
    // Both references are kept, so the options and the scene have to outlive the importer. Shapes
    // are written straight into the scene while the walk runs.
    Importer(const ImportOptions& options, Scene& scene) : options_(options), scene_(scene) {}

    bool Run(std::string_view svg, std::string& error);

private:
    enum class Axis { X, Y, Other };

    double Length(std::string_view v, Axis axis, double fallback, const Props* props = nullptr) const;
    // The fallback serves both for a missing attribute and for a value that Length rejects, so
    // callers cannot tell the two apart.
    double Attr(pugi::xml_node n, const char* name, Axis axis, double fallback, const Props& p) const {
        pugi::xml_attribute a = n.attribute(name);
        return a ? Length(a.value(), axis, fallback, &p) : fallback;
    }
    void CollectDocument(pugi::xml_node root);
    Props Compute(pugi::xml_node n, const Props& parent) const;
    void Apply(std::string_view name, std::string_view value, const Props& parent, Props& p) const;
    bool BuildPath(pugi::xml_node n, std::string_view name, const Props& p, Path& out) const;
    Paint ResolvePaint(const PaintSpec& wanted, const Props& p, double opacity);
    std::shared_ptr<const Gradient> GradientOf(pugi::xml_node n);
    std::shared_ptr<const ClipRegion> ClipFor(const Props& p, pugi::xml_node n, const Affine& t,
                                              std::shared_ptr<const ClipRegion> parent);
    Affine ViewBoxTransform(pugi::xml_node n, double width, double height) const;
    void Walk(pugi::xml_node n, const Props& parent, const Affine& t, std::shared_ptr<const ClipRegion> clip,
              int depth);
    void Children(pugi::xml_node n, const Props& p, const Affine& t, const std::shared_ptr<const ClipRegion>& clip,
                  int depth) {
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) Walk(c, p, t, clip, depth + 1);
    }
    pugi::xml_node Target(pugi::xml_node use) const;

    const ImportOptions& options_;
    Scene& scene_;
    pugi::xml_document doc_;
    // The keys point into the text held by doc_, so the document must not be changed or reloaded
    // while this map is in use.
    std::unordered_map<std::string_view, pugi::xml_node> ids_;
    std::vector<Rule> rules_; // by specificity, then order
    // Maps a key such as "#id", ".class", "tag" or "*" to indices in rules_. The indices hold
    // because rules_ is not sorted or extended after CollectDocument has filled this map.
    std::unordered_map<std::string, std::vector<std::size_t>> rulesByKey_;
    std::unordered_map<const void*, std::shared_ptr<const Gradient>> gradients_;
    std::vector<pugi::xml_node> uses_; // <use> elements being expanded, for cycles
    // The size of the current viewport in user units, the base for percentages. It starts at 100
    // by 100 for drawings that give no size, and Walk swaps it while inside a nested svg.
    double viewportWidth_ = 100, viewportHeight_ = 100;
    // Declarations applied, over every element and every <use> of it: a rule of many
    // declarations over many elements costs their product.
    bool Spend(std::size_t declarations) const {
        // Callers count the work before doing it and stop on false. The counters are mutable
        // because Compute is const.
        styleWork_ += declarations;
        if (styleWork_ > MaxStyleWork) tooComplex_ = true;
        return !tooComplex_;
    }
    // Identifies a built region by the clipPath element, the clip it nests in and the exact
    // transform. The same clipPath under another transform is another region.
    struct ClipKey {
        const void* clip;
        const ClipRegion* parent;
        double m[6];
        bool operator==(const ClipKey& o) const {
            return clip == o.clip && parent == o.parent && std::equal(m, m + 6, o.m);
        }
    };
    struct ClipKeyHash {
        std::size_t operator()(const ClipKey& k) const {
            std::size_t h = std::hash<const void*>()(k.clip) ^ (std::hash<const void*>()(k.parent) << 1);
            for (double v : k.m) h = h * 1000003u ^ std::hash<double>()(v);
            return h;
        }
    };
    // Regions already built, so that many groups naming one clip path share it.
    std::unordered_map<ClipKey, std::shared_ptr<const ClipRegion>, ClipKeyHash> clipRegions_;
    std::size_t sheetDeclarations_ = 0;
    int elements_ = 0;
    std::size_t commands_ = 0;
    mutable std::size_t styleWork_ = 0;
    mutable bool tooComplex_ = false;
    bool cancelled_ = false;
};

// Converts a length to user units. What cannot be read, is not finite, exceeds MaxCoordinate or
// has an unknown unit gives the fallback, so callers pass -1 where they must recognise a failure.
// At 96 dpi, "25.4mm" gives 96 and "72pt" also gives 96.
double Importer::Length(std::string_view v, Axis axis, double fallback, const Props* props) const {
    Scanner sc{Trim(v)};
    double x;
    if (!sc.Number(x) || !std::isfinite(x) || std::abs(x) > MaxCoordinate) return fallback;
    // Units in any case, as CSS has them ("20PX").
    // At most two letters, lowered in place: no allocation on this hot path.
    const std::string_view rest = sc.s.substr(sc.i);
    if (rest.size() > 2) return fallback;
    char lowered[2] = {};
    for (std::size_t k = 0; k < rest.size(); ++k)
        lowered[k] = rest[k] >= 'A' && rest[k] <= 'Z' ? char(rest[k] - 'A' + 'a') : rest[k];
    const std::string_view u(lowered, rest.size());
    const double dpi = options_.dpi;
    if (u.empty() || u == "px") return x;
    if (u == "%") {
        // Percentages refer to the viewport's width, its height or, for lengths with no direction,
        // its diagonal divided by the root of 2. In a viewport of 300 by 400 that is sqrt((90000 +
        // 160000) / 2), about 353.6, so a radius of "10%" is about 35.4.
        double ref = axis == Axis::X   ? viewportWidth_
                     : axis == Axis::Y ? viewportHeight_
                                       : std::sqrt((viewportWidth_ * viewportWidth_ +
                                                    viewportHeight_ * viewportHeight_) / 2);
        return x / 100 * ref;
    }
    if (u == "mm") return x * dpi / 25.4;
    if (u == "cm") return x * dpi / 2.54;
    if (u == "in") return x * dpi;
    if (u == "pt") return x * dpi / 72;
    if (u == "pc") return x * dpi / 6;
    // Without props the em falls back to 16, the same size Props starts with.
    double fontSize = props ? props->fontSize : 16;
    if (u == "em") return x * fontSize;
    if (u == "ex") return x * fontSize / 2;
    return fallback;
}

// Gathers ids and style rules before anything is drawn, since references and selectors may concern
// elements on either side of their definition. Walk, Compute and the reference lookups depend on
// it having run.
void Importer::CollectDocument(pugi::xml_node root) {
    // Iterative, so that deep nesting costs no stack.
    for (pugi::xml_node n = root; n;) {
        if (n.type() == pugi::node_element) {
            if (pugi::xml_attribute id = n.attribute("id"); id && *id.value())
                ids_.emplace(std::string_view(id.value()), n);
            if (Local(n.name()) == "style") {
                std::string css;
                for (pugi::xml_node t = n.first_child(); t; t = t.next_sibling())
                    if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata) css += t.value();
                ParseStyleSheet(css, rules_, sheetDeclarations_);
            }
        }
        // Goes down first. At a leaf it climbs until some ancestor has a next sibling, and it ends
        // on reaching root, so nothing outside root is visited.
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != root && !n.next_sibling()) n = n.parent();
        if (!n || n == root) break;
        n = n.next_sibling();
    }
    // Has to come before the index below is built, because the index stores positions in the
    // sorted vector. It also makes a plain comparison of two positions equal to a comparison of
    // their strength.
    std::stable_sort(rules_.begin(), rules_.end(), [](const Rule& a, const Rule& b) {
        return a.specificity != b.specificity ? a.specificity < b.specificity : a.order < b.order;
    });
    // Each rule under its most selective part, so that an element only looks at rules that
    // may match it.
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const Rule& r = rules_[i];
        // "rect.a#b" goes under "#b", ".a.c" under ".a", "rect" under "rect". One key per rule is
        // enough, since a matching element must have that part and Compute looks up all the parts
        // the element has.
        std::string key = !r.id.empty() ? "#" + r.id : !r.classes.empty() ? "." + r.classes[0] : r.tag.empty() ? "*" : r.tag;
        rulesByKey_[key].push_back(i);
    }
}

// Builds an element's style from weakest to strongest: the parent's values, presentation
// attributes, matching sheet rules, the style attribute, then the important declarations. Each
// Apply overwrites the one before, so the order of these steps is the cascade itself.
Props Importer::Compute(pugi::xml_node n, const Props& parent) const {
    Props p = parent;
    // These do not inherit, so the values copied from the parent are put back to their defaults
    // before anything is applied.
    p.opacity = 1;
    p.display = true;
    p.clipPath.clear();
    p.stopColor = {};
    p.stopOpacity = 1;
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
        if (IsPresentation(a.name())) Apply(a.name(), a.value(), parent, p);
    std::vector<const std::vector<Declaration>*> matched;
    if (!rules_.empty()) {
        std::string_view tag = Local(n.name());
        std::string_view id = n.attribute("id").value();
        std::string_view classes = n.attribute("class").value();
        std::vector<std::string_view> list;
        for (std::size_t i = 0; i < classes.size();) {
            while (i < classes.size() && IsSpace(classes[i])) ++i;
            std::size_t end = i;
            while (end < classes.size() && !IsSpace(classes[end])) ++end;
            if (end > i) list.push_back(classes.substr(i, end - i));
            i = end;
        }
        std::vector<std::size_t> candidates;
        auto add = [&](const std::string& key) {
            auto it = rulesByKey_.find(key);
            if (it != rulesByKey_.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
        };
        if (!id.empty()) add("#" + std::string(id));
        for (std::string_view c : list) add("." + std::string(c));
        add(std::string(tag));
        add("*");
        // The buckets were appended one after another, so sorting the positions restores the
        // cascade order across them. The unique step removes repeats, as with class="a a", where
        // one bucket is added twice.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (std::size_t i : candidates) {
            const Rule& r = rules_[i];
            // A bucket proves just one part of the selector. ".a.c" is found through "a" alone, so
            // the remaining parts are still checked here.
            if (!r.tag.empty() && r.tag != tag) continue;
            if (!r.id.empty() && r.id != id) continue;
            if (!std::all_of(r.classes.begin(), r.classes.end(), [&](const std::string& c) {
                    return std::find(list.begin(), list.end(), c) != list.end();
                }))
                continue;
            // The style is left incomplete on this return. That does not reach the result, because
            // Spend has set tooComplex_ and Run then clears the shapes and fails.
            if (!Spend(r.declarations->size())) return p;
            matched.push_back(r.declarations.get());
        }
    }
    std::vector<Declaration> inlined;
    if (pugi::xml_attribute style = n.attribute("style")) {
        ParseDeclarations(style.value(), inlined);
        if (!Spend(inlined.size())) return p;
    }
    // The cascade: the sheet, the style attribute, then the important ones in the same order.
    for (bool important : {false, true}) {
        for (const auto* block : matched)
            for (const Declaration& d : *block)
                if (d.important == important) Apply(d.name, d.value, parent, p);
        for (const Declaration& d : inlined)
            if (d.important == important) Apply(d.name, d.value, parent, p);
    }
    // Waits until the cascade is done, as opacity may come from any of its steps. A group at 0.5
    // holding an element at 0.5 gives 0.25, which Walk multiplies into the alpha of fill and
    // stroke.
    p.groupOpacity = parent.groupOpacity * p.opacity;
    return p;
}

// Sets one property on p. The parent is passed separately because p may already hold a weaker
// declaration's value, while "inherit" must bring back the parent's. For most properties a value
// that cannot be read leaves p as it was.
void Importer::Apply(std::string_view name, std::string_view value, const Props& parent, Props& p) const {
    value = Trim(value);
    const bool inherit = value == "inherit";
    if (name == "fill") {
        if (inherit) p.fill = parent.fill;
        else ParsePaint(value, p.fill);
    } else if (name == "stroke") {
        if (inherit) p.stroke = parent.stroke;
        else ParsePaint(value, p.stroke);
    } else if (name == "color") {
        if (inherit) p.color = parent.color;
        else ParseColor(value, p.color);
    } else if (name == "fill-opacity") {
        p.fillOpacity = inherit ? parent.fillOpacity : Opacity(value, p.fillOpacity);
    } else if (name == "stroke-opacity") {
        p.strokeOpacity = inherit ? parent.strokeOpacity : Opacity(value, p.strokeOpacity);
    } else if (name == "opacity") {
        p.opacity = inherit ? parent.opacity : Opacity(value, 1);
    } else if (name == "fill-rule" || name == "clip-rule") {
        FillRule& rule = name == "fill-rule" ? p.fillRule : p.clipRule;
        if (inherit) rule = name == "fill-rule" ? parent.fillRule : parent.clipRule;
        else if (value == "evenodd") rule = FillRule::EvenOdd;
        else if (value == "nonzero") rule = FillRule::NonZero;
    } else if (name == "stroke-width") {
        // The -1 marks a failed read, so a negative width and an unreadable one are both ignored.
        // Zero is a valid width and is kept.
        double w = inherit ? parent.strokeStyle.width : Length(value, Axis::Other, -1, &p);
        if (w >= 0) p.strokeStyle.width = w;
    } else if (name == "stroke-linecap") {
        if (inherit) p.strokeStyle.cap = parent.strokeStyle.cap;
        else if (value == "butt") p.strokeStyle.cap = LineCap::Butt;
        else if (value == "round") p.strokeStyle.cap = LineCap::Round;
        else if (value == "square") p.strokeStyle.cap = LineCap::Square;
    } else if (name == "stroke-linejoin") {
        if (inherit) p.strokeStyle.join = parent.strokeStyle.join;
        else if (value == "miter" || value == "miter-clip") p.strokeStyle.join = LineJoin::Miter;
        else if (value == "round") p.strokeStyle.join = LineJoin::Round;
        else if (value == "bevel") p.strokeStyle.join = LineJoin::Bevel;
    } else if (name == "stroke-miterlimit") {
        Scanner sc{value};
        double m;
        if (inherit) p.strokeStyle.miterLimit = parent.strokeStyle.miterLimit;
        else if (sc.Number(m) && m >= 1 && std::isfinite(m)) p.strokeStyle.miterLimit = m;
    } else if (name == "stroke-dasharray") {
        if (inherit) {
            p.strokeStyle.dashes = parent.strokeStyle.dashes;
        } else {
            std::vector<double> dashes;
            bool valid = true;
            std::string_view s = value;
            // Takes one length per turn, separated by spaces or commas, so "5, 3 2mm" gives three
            // dashes. "none" ends the loop with the list still empty.
            while (valid && !(s = Trim(s)).empty() && s != "none") {
                if (!dashes.empty() && s[0] == ',') { // "10 , 10": a comma between spaces
                    s = Trim(s.substr(1));
                    if (s.empty()) break;
                }
                std::size_t end = 0;
                while (end < s.size() && !IsSpace(s[end]) && s[end] != ',') ++end;
                double d = Length(s.substr(0, end), Axis::Other, -1, &p);
                // A negative or unreadable entry, or more than 1000 of them, invalidates the list,
                // and an invalid list means a solid line instead of a shortened pattern.
                valid = d >= 0 && dashes.size() < 1000;
                dashes.push_back(d);
                s = s.substr(end);
                if (!s.empty() && s[0] == ',') s.remove_prefix(1);
            }
            p.strokeStyle.dashes = valid ? std::move(dashes) : std::vector<double>{};
        }
    } else if (name == "stroke-dashoffset") {
        double o = inherit ? parent.strokeStyle.dashOffset : Length(value, Axis::Other, 0, &p);
        p.strokeStyle.dashOffset = o;
    } else if (name == "paint-order") {
        if (inherit) {
            p.strokeFirst = parent.strokeFirst;
        } else {
            // Listed ones first, the others after them in the usual order (fill, stroke).
            std::size_t fill = std::string_view::npos, stroke = std::string_view::npos, at = 0;
            bool valid = true;
            for (std::string_view rest = value; !(rest = Trim(rest)).empty();) {
                std::size_t end = 0;
                while (end < rest.size() && !IsSpace(rest[end])) ++end;
                std::string_view word = rest.substr(0, end);
                if (word == "fill") fill = at;
                else if (word == "stroke") stroke = at;
                else if (word != "markers" && !(word == "normal" && at == 0)) valid = false;
                ++at;
                rest = rest.substr(end);
            }
            // An unknown word discards the whole value and keeps the earlier setting.
            if (valid) p.strokeFirst = stroke != std::string_view::npos && stroke < fill;
        }
    } else if (name == "display") {
        p.display = value != "none";
    } else if (name == "visibility") {
        p.visible = inherit ? parent.visible : !(value == "hidden" || value == "collapse");
    } else if (name == "clip-path") {
        // Kept as text and resolved in ClipFor, because the region depends on the element's
        // transform and on the clip around it.
        p.clipPath = inherit ? parent.clipPath : std::string(value);
    } else if (name == "font-size") {
        // Measured against the parent, since an em in font-size refers to the parent's size: "2em"
        // under 16 gives 32. Using p would compound with a weaker font-size already applied to the
        // same element.
        double f = Length(value, Axis::Other, -1, &parent);
        if (f > 0) p.fontSize = f;
    } else if (name == "stop-color") {
        if (EqualsNoCase(value, "currentColor")) p.stopColor = p.color;
        else ParseColor(value, p.stopColor);
    } else if (name == "stop-opacity") {
        p.stopOpacity = Opacity(value, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Shapes

void Ellipse(double cx, double cy, double rx, double ry, Path& out) {
    constexpr double k = 0.5522847498307936; // cubic control distance of a quarter circle
    using K = PathCommand::Kind;
    out.push_back({K::Move, {{cx + rx, cy}}});
    out.push_back({K::Cubic, {{cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry}}});
    out.push_back({K::Cubic, {{cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy}}});
    out.push_back({K::Cubic, {{cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry}}});
    out.push_back({K::Cubic, {{cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy}}});
    out.push_back({K::Close, {{cx + rx, cy}}});
}

// Writes the element's outline in its own coordinates, without its transform. False means there is
// nothing to draw, either because the size is not positive or because the element is no basic
// shape. ClipFor relies on the latter to leave groups alone. The caller passes an empty path, as
// some branches append to it.
bool Importer::BuildPath(pugi::xml_node n, std::string_view name, const Props& p, Path& out) const {
    using K = PathCommand::Kind;
    if (name == "path") {
        ParsePath(n.attribute("d").value(), out); // an error keeps what came before it
    } else if (name == "rect") {
        double x = Attr(n, "x", Axis::X, 0, p), y = Attr(n, "y", Axis::Y, 0, p);
        double w = Attr(n, "width", Axis::X, 0, p), h = Attr(n, "height", Axis::Y, 0, p);
        if (w <= 0 || h <= 0) return false;
        double rx = Attr(n, "rx", Axis::X, -1, p), ry = Attr(n, "ry", Axis::Y, -1, p);
        // -1 stands for a radius not given, which takes the other one's value; with both missing
        // the clamp below turns -1 into 0 and the corners are square. The copying has to come
        // before the clamp: rx="80" on a rect of 100 by 20 gives 50 across and 10 down, each
        // limited by its own side.
        if (rx < 0) rx = ry;
        if (ry < 0) ry = rx;
        rx = std::clamp(rx, 0.0, w / 2);
        ry = std::clamp(ry, 0.0, h / 2);
        if (rx <= 0 || ry <= 0) {
            out = {{K::Move, {{x, y}}}, {K::Line, {{x + w, y}}}, {K::Line, {{x + w, y + h}}},
                   {K::Line, {{x, y + h}}}, {K::Close, {{x, y}}}};
        } else {
            // One minus the usual factor, because the control points here are measured from the
            // rect's corner and not from the centre of the rounding.
            constexpr double k = 1 - 0.5522847498307936;
            out = {{K::Move, {{x + rx, y}}},
                   {K::Line, {{x + w - rx, y}}},
                   {K::Cubic, {{x + w - k * rx, y}, {x + w, y + k * ry}, {x + w, y + ry}}},
                   {K::Line, {{x + w, y + h - ry}}},
                   {K::Cubic, {{x + w, y + h - k * ry}, {x + w - k * rx, y + h}, {x + w - rx, y + h}}},
                   {K::Line, {{x + rx, y + h}}},
                   {K::Cubic, {{x + k * rx, y + h}, {x, y + h - k * ry}, {x, y + h - ry}}},
                   {K::Line, {{x, y + ry}}},
                   {K::Cubic, {{x, y + k * ry}, {x + k * rx, y}, {x + rx, y}}},
                   {K::Close, {{x + rx, y}}}};
        }
    } else if (name == "circle" || name == "ellipse") {
        double cx = Attr(n, "cx", Axis::X, 0, p), cy = Attr(n, "cy", Axis::Y, 0, p);
        double rx, ry;
        if (name == "circle") {
            rx = ry = Attr(n, "r", Axis::Other, 0, p);
        } else {
            rx = Attr(n, "rx", Axis::X, -1, p);
            ry = Attr(n, "ry", Axis::Y, -1, p);
            if (rx < 0) rx = ry;
            if (ry < 0) ry = rx;
        }
        if (rx <= 0 || ry <= 0) return false;
        Ellipse(cx, cy, rx, ry, out);
    } else if (name == "line") {
        out = {{K::Move, {{Attr(n, "x1", Axis::X, 0, p), Attr(n, "y1", Axis::Y, 0, p)}}},
               {K::Line, {{Attr(n, "x2", Axis::X, 0, p), Attr(n, "y2", Axis::Y, 0, p)}}}};
    } else if (name == "polyline" || name == "polygon") {
        std::vector<double> v;
        NumberList(n.attribute("points").value(), v); // an error keeps the numbers before it
        // Two numbers make a point, so this bounds the outline at MaxPathCommands points. A list
        // that long still trips the caller's check on commands_.
        if (v.size() > 2 * MaxPathCommands) v.resize(2 * MaxPathCommands);
        for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
            DVec2 q(v[i], v[i + 1]);
            // Written as a negated <= so that NaN, for which each comparison is false, stops the
            // list too. Points before the bad one are kept.
            if (!(std::abs(q.x) <= MaxCoordinate && std::abs(q.y) <= MaxCoordinate)) break;
            out.push_back({i == 0 ? K::Move : K::Line, {q}});
        }
        if (name == "polygon" && !out.empty()) out.push_back({K::Close, {out[0].p[0]}});
    } else {
        return false;
    }
    return !out.empty();
}

// Collects a gradient's stops once per element and shares the result among the shapes that use it.
// An element without stops is cached as well, so the chain is not followed again for it.
std::shared_ptr<const Gradient> Importer::GradientOf(pugi::xml_node n) {
    auto cached = gradients_.find(n.internal_object());
    if (cached != gradients_.end()) return cached->second;
    // Stops come from the first gradient of the href chain that has any.
    pugi::xml_node source = n;
    // The limit on hops also ends a chain of references that leads back to itself.
    for (int hops = 0; source && hops < 8; ++hops) {
        bool any = false;
        for (pugi::xml_node c = source.first_child(); c && !any; c = c.next_sibling()) any = Local(c.name()) == "stop";
        if (any) break;
        pugi::xml_attribute href = source.attribute("href");
        if (!href) href = source.attribute("xlink:href");
        std::string_view ref = href.value();
        if (ref.empty() || ref[0] != '#') {
            source = {};
            break;
        }
        auto it = ids_.find(ref.substr(1));
        source = it == ids_.end() ? pugi::xml_node{} : it->second;
    }
    auto gradient = std::make_shared<Gradient>();
    if (source) {
        Props base;
        Props gp = Compute(source, base);
        float last = 0;
        for (pugi::xml_node s = source.first_child(); s; s = s.next_sibling()) {
            if (Local(s.name()) != "stop") continue;
            Props sp = Compute(s, gp);
            double offset = Opacity(s.attribute("offset").value(), 0);
            GradientStop stop;
            // Offsets may not decrease, so a stop placed before its predecessor moves up to it:
            // 0.5 followed by 0.3 becomes 0.5 and 0.5.
            stop.offset = std::max(last, float(offset));
            last = stop.offset;
            stop.color = sp.stopColor;
            // The stop's own opacity goes into its alpha here. The shape's opacity cannot, as the
            // gradient is shared between shapes; ResolvePaint puts that one in the paint's colour.
            stop.color.a *= float(sp.stopOpacity);
            gradient->stops.push_back(stop);
        }
    }
    gradients_[n.internal_object()] = gradient;
    return gradient;
}

// Turns a wanted paint into one that can be drawn. The opacity passed in already combines the
// property's own opacity with groupOpacity and is multiplied into the alpha.
Paint Importer::ResolvePaint(const PaintSpec& wanted, const Props& p, double opacity) {
    auto solid = [&](Color c) {
        c.a *= float(opacity);
        return Paint{Paint::Kind::Solid, c, nullptr};
    };
    switch (wanted.kind) {
    case PaintSpec::Kind::None:
        return {};
    case PaintSpec::Kind::Color:
        return solid(wanted.color);
    case PaintSpec::Kind::Current:
        return solid(p.color);
    case PaintSpec::Kind::Url:
        break;
    }
    auto it = ids_.find(wanted.url);
    if (it != ids_.end()) {
        std::string_view kind = Local(it->second.name());
        if (kind == "linearGradient" || kind == "radialGradient") {
            auto gradient = GradientOf(it->second);
            // A gradient that exists but has no stops paints nothing, even when a fallback was
            // given. The fallback is for a reference that leads to no gradient, such as a missing
            // id or a pattern.
            if (gradient->stops.empty()) return {};
            // A single stop has the same colour everywhere, so a solid paint does the work.
            if (gradient->stops.size() == 1) return solid(gradient->stops[0].color);
            // White leaves the gradient's colours as they are, and its alpha carries the opacity.
            return Paint{Paint::Kind::Gradient, Color{1, 1, 1, float(opacity)}, gradient};
        }
    }
    if (!wanted.hasFallback) return {};
    if (wanted.fallbackKind == PaintSpec::Kind::Color) return solid(wanted.fallback);
    if (wanted.fallbackKind == PaintSpec::Kind::Current) return solid(p.color);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Clip paths

std::shared_ptr<const ClipRegion> Importer::ClipFor(const Props& p, pugi::xml_node n, const Affine& t,
                                                    std::shared_ptr<const ClipRegion> parent) {
    std::string_view v = Trim(p.clipPath);
    if (v.empty() || v == "none" || v.substr(0, 4) != "url(") return parent;
    auto close = v.find(')');
    if (close == std::string_view::npos) return parent;
    std::string_view ref = Trim(v.substr(4, close - 4));
    if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() - 2);
    if (ref.empty() || ref[0] != '#') return parent;
    auto it = ids_.find(ref.substr(1));
    if (it == ids_.end() || Local(it->second.name()) != "clipPath") return parent;
    pugi::xml_node clip = it->second;

    Affine base = t;
    if (pugi::xml_attribute a = clip.attribute("transform")) {
        Affine m;
        if (ParseTransform(a.value(), m)) base = base * m;
    }
    if (std::string_view(clip.attribute("clipPathUnits").value()) == "objectBoundingBox") {
        // The box of the clipped shape's own outline; groups are left unclipped.
        Path path;
        if (!BuildPath(n, Local(n.name()), p, path)) return parent;
        // Starts inverted, so the first point sets both corners.
        DVec2 lo(1e300), hi(-1e300);
        for (const auto& c : path)
            for (int i = 0; i < (c.kind == PathCommand::Kind::Cubic ? 3 : 1); ++i) {
                lo = glm::min(lo, c.p[i]);
                hi = glm::max(hi, c.p[i]);
            }
        // Maps the unit square onto the box. For a box from (10, 5) to (30, 15) the matrix is 20,
        // 0, 0, 10, 10, 5, so (0.5, 0.5) lands on its centre, (20, 10).
        base = base * Affine{hi.x - lo.x, 0, 0, hi.y - lo.y, lo.x, lo.y};
    }
    const bool boxUnits = std::string_view(clip.attribute("clipPathUnits").value()) == "objectBoundingBox";
    // Made before parent is moved away below. The raw parent pointer stays valid as a key because
    // the cached region holds the parent, so its address cannot be reused by another region.
    const ClipKey key{clip.internal_object(), parent.get(), {base.a, base.b, base.c, base.d, base.e, base.f}};
    if (!boxUnits)
        if (auto cached = clipRegions_.find(key); cached != clipRegions_.end()) return cached->second;
    auto region = std::make_shared<ClipRegion>();
    region->parent = std::move(parent);
    // Entered before it is filled; map and caller share the same object, so the items added below
    // show up in both. Regions in box units depend on the shape being clipped and are built anew.
    if (!boxUnits) clipRegions_.emplace(key, region);
    Props clipProps = Compute(clip, Props{});
    for (pugi::xml_node c = clip.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        pugi::xml_node shape = c;
        Affine ct = base;
        Props cp = Compute(c, clipProps);
        if (Local(c.name()) == "use") {
            shape = Target(c);
            if (!shape) continue;
            ct = ct * Affine::Translate(Attr(c, "x", Axis::X, 0, cp), Attr(c, "y", Axis::Y, 0, cp));
        }
        if (pugi::xml_attribute a = c.attribute("transform")) {
            Affine m;
            if (ParseTransform(a.value(), m)) ct = ct * m;
        }
        if (shape != c) {
            if (pugi::xml_attribute a = shape.attribute("transform")) {
                Affine m;
                if (ParseTransform(a.value(), m)) ct = ct * m;
            }
            cp = Compute(shape, cp);
        }
        if (!cp.display || !cp.visible) continue;
        ClipRegion::Item item;
        // Elements with no outline of their own, such as groups or text, add nothing to the
        // region.
        if (!BuildPath(shape, Local(shape.name()), cp, item.path)) continue;
        // Clip outlines draw on the same budget as drawn shapes, so a drawing cannot avoid the
        // limit by placing its geometry in clips.
        commands_ += item.path.size();
        if (commands_ >= MaxPathCommands) {
            tooComplex_ = true;
            break;
        }
        item.transform = ct;
        item.rule = cp.clipRule;
        region->items.push_back(std::move(item));
    }
    return region;
}

// ---------------------------------------------------------------------------------------------
// The element walk

Affine Importer::ViewBoxTransform(pugi::xml_node n, double width, double height) const {
    std::vector<double> box;
    if (!NumberList(n.attribute("viewBox").value(), box) || box.size() != 4 || box[2] <= 0 || box[3] <= 0 ||
        width <= 0 || height <= 0)
        return {};
    std::string_view par = Trim(n.attribute("preserveAspectRatio").value());
    double sx = width / box[2], sy = height / box[3];
    if (par.substr(0, 4) == "none") return Affine::Scale(sx, sy) * Affine::Translate(-box[0], -box[1]);
    const bool slice = par.find("slice") != std::string_view::npos;
    // "slice" takes the larger scale so that the area is covered. In the example above that is 4,
    // and tx becomes (200 - 400) * 0.5 = -100, cutting both sides equally.
    const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
    double ax = 0.5, ay = 0.5;
    if (par.find("xMin") != std::string_view::npos) ax = 0;
    if (par.find("xMax") != std::string_view::npos) ax = 1;
    if (par.find("YMin") != std::string_view::npos) ay = 0;
    if (par.find("YMax") != std::string_view::npos) ay = 1;
    const double tx = (width - box[2] * s) * ax, ty = (height - box[3] * s) * ay;
    // Read from right to left: the viewBox's corner moves to the origin, then comes the scale,
    // then the alignment, whose offsets are in the units of the target area.
    return Affine::Translate(tx, ty) * Affine::Scale(s, s) * Affine::Translate(-box[0], -box[1]);
}

pugi::xml_node Importer::Target(pugi::xml_node use) const {
    pugi::xml_attribute href = use.attribute("href");
    if (!href) href = use.attribute("xlink:href");
    std::string_view ref = Trim(href.value());
    if (ref.size() < 2 || ref[0] != '#') return {}; // another file: never loaded
    auto it = ids_.find(ref.substr(1));
    return it == ids_.end() ? pugi::xml_node{} : it->second;
}

// Visits one element and what it contains, passing style, transform and clip down by value or
// const reference so that siblings do not affect each other. The viewport and the stack of use
// targets are members instead, and the branches that change them put them back before leaving.
void Importer::Walk(pugi::xml_node n, const Props& parent, const Affine& transform,
                    std::shared_ptr<const ClipRegion> clip, int depth) {
    if (depth > MaxDepth || tooComplex_ || cancelled_) return;
    if (options_.cancel && options_.cancel->Cancelled()) {
        cancelled_ = true;
        return;
    }
    const std::string_view name = Local(n.name());
    static const std::unordered_set<std::string_view> skipped = {
        "defs", "symbol", "clipPath", "linearGradient", "radialGradient", "style", "title", "desc", "metadata",
        "text", "image", "mask", "pattern", "marker", "filter", "foreignObject", "script", "font", "font-face"};
    // These draw nothing where they stand. Gradients, clip paths and symbols are reached through
    // their ids when something refers to them.
    if (skipped.count(name)) return;
    if (++elements_ > MaxElements) return;

    Props p = Compute(n, parent);
    // Hides the whole subtree. Visibility is tested further down, for shapes alone, because a
    // child may turn it back on inside a hidden group.
    if (!p.display) return;
    Affine t = transform;
    if (pugi::xml_attribute a = n.attribute("transform")) {
        Affine m;
        if (ParseTransform(a.value(), m)) t = t * m;
    }
    // Comes after the element's own transform has been added, since its clip path is laid out in
    // the coordinates that transform sets up.
    clip = ClipFor(p, n, t, std::move(clip));

    if (name == "svg") {
        // Run has already mapped the root's viewBox and set the viewport, so doing it here again
        // would apply it twice.
        if (depth == 0) {
            Children(n, p, t, clip, depth);
            return;
        }
        // An inner drawing: its own viewport (percentages of the outer one), its viewBox mapped
        // into it, and everything clipped to it unless its overflow is visible.
        double x = Attr(n, "x", Axis::X, 0, p), y = Attr(n, "y", Axis::Y, 0, p);
        double w = Attr(n, "width", Axis::X, viewportWidth_, p), h = Attr(n, "height", Axis::Y, viewportHeight_, p);
        if (!(w > 0 && h > 0)) return;
        t = t * Affine::Translate(x, y);
        std::string_view overflow = Trim(n.attribute("overflow").value());
        if (overflow != "visible" && overflow != "auto") {
            // The rectangle uses t as it is before the viewBox mapping, because w and h are in the
            // outer units. It nests in the existing clip, so both apply.
            auto region = std::make_shared<ClipRegion>();
            region->parent = std::move(clip);
            ClipRegion::Item item;
            using K = PathCommand::Kind;
            item.path = {{K::Move, {{0, 0}}}, {K::Line, {{w, 0}}}, {K::Line, {{w, h}}}, {K::Line, {{0, h}}},
                         {K::Close, {{0, 0}}}};
            item.transform = t;
            region->items.push_back(std::move(item));
            clip = std::move(region);
        }
        std::vector<double> box;
        const bool hasBox = NumberList(n.attribute("viewBox").value(), box) && box.size() == 4 && box[2] > 0 &&
                            box[3] > 0;
        t = t * ViewBoxTransform(n, w, h);
        // Swapped only now, as x, y, width and height above are percentages of the outer viewport.
        // Inside, percentages refer to the viewBox when there is one: with viewBox "0 0 50 50",
        // "10%" across is 5, whatever the width.
        const double outerWidth = viewportWidth_, outerHeight = viewportHeight_;
        viewportWidth_ = hasBox ? box[2] : w;
        viewportHeight_ = hasBox ? box[3] : h;
        Children(n, p, t, clip, depth);
        // Siblings that follow measure their percentages against the outer viewport again.
        viewportWidth_ = outerWidth;
        viewportHeight_ = outerHeight;
    } else if (name == "g" || name == "a") {
        Children(n, p, t, clip, depth);
    } else if (name == "switch") {
        // The first child that asks for nothing we lack (exported files put a foreignObject
        // for other programs first and the drawing after it).
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            // requiredFeatures is always met (SVG 2 dropped it, and browsers say yes to every
            // feature string); an extension we would have to know is never.
            if (c.type() != pugi::node_element || Local(c.name()) == "foreignObject" ||
                !Trim(c.attribute("requiredExtensions").value()).empty())
                continue;
            std::string_view language = c.attribute("systemLanguage").value();
            if (!language.empty() && language.substr(0, 2) != "en") continue;
            Walk(c, p, t, clip, depth + 1);
            // Ends after the first acceptable child, even if that child turns out to draw nothing.
            break;
        }
    } else if (name == "use") {
        pugi::xml_node target = Target(n);
        if (!target || int(uses_.size()) >= MaxUseDepth) return;
        for (pugi::xml_node u = n; u; u = u.parent()) // the target holds this use: a cycle
            if (u == target) return;
        // Catches loops that run through several elements: a use of g whose content uses h, which
        // uses g again, finds g on the stack. The ancestor check above catches a use placed inside
        // its own target.
        if (std::find(uses_.begin(), uses_.end(), target) != uses_.end()) return;
        t = t * Affine::Translate(Attr(n, "x", Axis::X, 0, p), Attr(n, "y", Axis::Y, 0, p));
        // The target is pushed, not the use element. Nothing may return between here and the pop,
        // or the entry would stay and block later uses of the same target.
        uses_.push_back(target);
        std::string_view kind = Local(target.name());
        // Walk skips symbols, so one that is used is opened here: its style, viewBox and clip are
        // applied by hand and its children are walked directly. Any other target goes through Walk
        // like an ordinary child, with the use element's style as its parent.
        if (kind == "symbol") {
            if (++elements_ <= MaxElements) {
                Props sp = Compute(target, p);
                if (sp.display) {
                    double w = Attr(n, "width", Axis::X, viewportWidth_, p);
                    double h = Attr(n, "height", Axis::Y, viewportHeight_, p);
                    Affine st = t * ViewBoxTransform(target, w, h);
                    Children(target, sp, st, ClipFor(sp, target, st, clip), depth + 1);
                }
            }
        } else {
            Walk(target, p, t, clip, depth + 1);
        }
        uses_.pop_back();
    } else {
        Shape shape;
        if (!p.visible || !BuildPath(n, name, p, shape.path)) return;
        // Counted before the paints are resolved, so outlines that end up unpainted use the budget
        // too.
        commands_ += shape.path.size();
        if (commands_ >= MaxPathCommands) {
            tooComplex_ = true;
            return;
        }
        // The path stays in its own coordinates and the transform travels beside it, so the stroke
        // width can be transformed together with the outline.
        shape.transform = t;
        // Opacity is folded into the paints because the scene is a flat list of shapes and has no
        // groups to carry it.
        shape.fill = ResolvePaint(p.fill, p, p.fillOpacity * p.groupOpacity);
        shape.fillRule = p.fillRule;
        shape.stroke = ResolvePaint(p.stroke, p, p.strokeOpacity * p.groupOpacity);
        shape.strokeStyle = p.strokeStyle;
        shape.strokeFirst = p.strokeFirst;
        shape.clip = std::move(clip);
        if (shape.fill.kind == Paint::Kind::None && shape.stroke.kind == Paint::Kind::None) return;
        scene_.shapes.push_back(std::move(shape));
    }
}

// Parses the text, collects ids and rules, settles the canvas and walks the tree, in that order.
// On false, error says why and the scene holds no shapes.
bool Importer::Run(std::string_view svg, std::string& error) {
    if (svg.size() > MaxTextBytes) {
        error = "the SVG text is larger than 8 MB";
        return false;
    }
    // pugixml reads no DTD and expands no entity beyond the five predefined and character
    // references, so nothing outside the text can be reached.
    const unsigned flags = pugi::parse_default & ~pugi::parse_doctype;
    // load_buffer copies the text into the document, so svg need not outlive the call. Naming
    // UTF-8 makes pugixml disregard the encoding in the XML declaration.
    pugi::xml_parse_result result = doc_.load_buffer(svg.data(), svg.size(), flags, pugi::encoding_utf8);
    if (!result) {
        error = std::string("the SVG text does not parse: ") + result.description();
        return false;
    }
    pugi::xml_node root = doc_.document_element();
    if (!root || Local(root.name()) != "svg") {
        error = "the file is not an SVG drawing";
        return false;
    }
    CollectDocument(root);

    // The canvas is the root's viewport, width by height, with the viewBox mapped into it by
    // preserveAspectRatio. Without a width and a height the viewBox gives both; with one of them,
    // the viewBox's proportions give the other. Percentages need a window, and there is none.
    auto absolute = [&](const char* attr) {
        std::string_view v = Trim(root.attribute(attr).value());
        if (v.empty() || v.back() == '%') return 0.0;
        // Negative sizes become 0, which the code below treats like a missing size.
        return std::max(0.0, Length(v, Axis::Other, 0));
    };
    double w = absolute("width"), h = absolute("height");
    std::vector<double> box;
    Affine rootTransform;
    if (NumberList(root.attribute("viewBox").value(), box) && box.size() == 4 && box[2] > 0 && box[3] > 0 &&
        std::all_of(box.begin(), box.end(), [](double v) { return std::abs(v) <= MaxCoordinate; })) {
        // A width of 200 with viewBox "0 0 100 50" gives a height of 200 * 50 / 100 = 100.
        if (w > 0 && !(h > 0)) h = w * box[3] / box[2];
        if (h > 0 && !(w > 0)) w = h * box[2] / box[3];
        if (w > 0 && h > 0) {
            scene_.viewport = {0, 0, float(w), float(h)};
            rootTransform = ViewBoxTransform(root, w, h);
        } else {
            // With neither size given, the canvas is the viewBox itself, including its corner, and
            // rootTransform stays at its default since there is nothing to map.
            scene_.viewport = {float(box[0]), float(box[1]), float(box[2]), float(box[3])};
        }
        // Percentages inside the drawing are in viewBox units, whichever canvas size was chosen
        // above.
        viewportWidth_ = box[2];
        viewportHeight_ = box[3];
    } else if (w > 0 && h > 0) {
        scene_.viewport = {0, 0, float(w), float(h)};
        viewportWidth_ = w;
        viewportHeight_ = h;
    }
    Walk(root, Props{}, rootTransform, nullptr, 0);
    if (cancelled_) {
        error = "cancelled";
        // Stopping midway leaves the shapes found so far, and clearing them keeps a caller from
        // showing part of a drawing.
        scene_.shapes.clear();
        return false;
    }
    if (tooComplex_) {
        error = "the drawing is too complex";
        scene_.shapes.clear();
        return false;
    }
    return true;
}

} // namespace

// Empties out first, so nothing of an earlier scene survives a failure. The importer and its
// document end with this call, while gradients and clip regions live on through the shapes' shared
// pointers.
bool Import(std::string_view svg, const ImportOptions& options, Scene& out, std::string& error) {
    out = {};
    Importer importer(options, out);
    return importer.Run(svg, error);
}

// Boxes the points of each path after its transform, including control points, so a curve lies
// inside although the box may be larger than it. Clips are not considered.
Rect Bounds(const Scene& scene) {
    DVec2 lo(1e300), hi(-1e300);
    for (const Shape& s : scene.shapes) {
        // Half the stroke lies on either side of the outline. A line from (0, 0) to (10, 0) with a
        // width of 2 gives a box from (-1, -1) to (11, 1).
        const double pad = s.stroke.kind != Paint::Kind::None ? s.strokeStyle.width / 2 : 0;
        for (const auto& c : s.path) {
            for (int i = 0; i < (c.kind == PathCommand::Kind::Cubic ? 3 : 1); ++i) {
                for (double dx : {-pad, pad})
                    for (double dy : {-pad, pad}) {
                        // The padding is added before the transform and at all four corners, so a
                        // scale widens it and a rotation cannot turn the outermost corner out of
                        // the box.
                        DVec2 q = s.transform.Apply(c.p[i] + DVec2(dx, dy));
                        lo = glm::min(lo, q);
                        hi = glm::max(hi, q);
                    }
            }
        }
    }
    // The corners start inverted, so a scene without any points fails this test and gives an empty
    // Rect.
    if (!(hi.x >= lo.x && hi.y >= lo.y)) return {};
    return {float(lo.x), float(lo.y), float(hi.x - lo.x), float(hi.y - lo.y)};
}

} // namespace engine::vector
