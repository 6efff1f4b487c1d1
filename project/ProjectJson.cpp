/*
 * Converts layers, settings and whole projects to JSON and back, one key at a time. Parse builds
 * the tree but drops keys outside KnownKeys, a set gathered by running Write on a sample project.
 * Read then fills a record through the Get helpers, which leave the target alone when its key is
 * missing or null. A new field therefore needs a line in both Write and Read: a key that is read
 * but written nowhere is gone before Read can see it.
 */
#include "project/ProjectJson.h"

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "project/Project.h"

namespace qm {

using engine::Json;
using engine::JsonIo::Float;

namespace {

// Treating null like a missing key here is what gives the readers their rule of keeping the
// default. The pointer refers into object and is good only while object lives unchanged.
const Json* Find(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Builds the path a log reader needs, for example "project.opacity: expected a number". Being
// noreturn, it lets the callers go on as if the kind had been checked.
[[noreturn]] void Wrong(const std::string& where, const char* key, const char* expected) {
    throw ProjectJson::FormatError(where + "." + key + ": expected " + expected);
}

Json Vec3Json(engine::Vec3 v) {
    Json j = Json::object();
    j["x"] = Float(v.x);
    j["y"] = Float(v.y);
    j["z"] = Float(v.z);
    return j;
}

Json QuatJson(engine::Quat q) {
    Json j = Json::object();
    j["x"] = Float(q.x);
    j["y"] = Float(q.y);
    j["z"] = Float(q.z);
    j["w"] = Float(q.w);
    return j;
}

// Each component is optional by itself: an object holding only x changes v.x and keeps y and z.
// The longer path puts messages in the form "layers[0].placedPosition.x".
void GetVec3(const Json& object, const char* key, engine::Vec3& v, const std::string& where) {
    const Json* j = Find(object, key);
    if (!j) return;
    std::string inner = where + "." + key;
    ProjectJson::RequireObject(*j, inner);
    ProjectJson::Get(*j, "x", v.x, inner);
    ProjectJson::Get(*j, "y", v.y, inner);
    ProjectJson::Get(*j, "z", v.z, inner);
}

// Works like GetVec3. The four parts are taken as they stand, with no check for unit length.
void GetQuat(const Json& object, const char* key, engine::Quat& q, const std::string& where) {
    const Json* j = Find(object, key);
    if (!j) return;
    std::string inner = where + "." + key;
    ProjectJson::RequireObject(*j, inner);
    ProjectJson::Get(*j, "x", q.x, inner);
    ProjectJson::Get(*j, "y", q.y, inner);
    ProjectJson::Get(*j, "z", q.z, inner);
    ProjectJson::Get(*j, "w", q.w, inner);
}

} // namespace

void ProjectJson::RequireObject(const Json& json, const std::string& where) {
    if (!json.is_object()) throw FormatError(where + ": expected an object");
}

// Accepts any JSON number and saturates instead of failing, so 3000000000 reads as 2147483647. A
// missing or null key leaves value as the caller set it.
void ProjectJson::Get(const Json& object, const char* key, int& value, const std::string& where) {
    const Json* j = Find(object, key);
    if (!j) return;
    // is_number_integer is also true for unsigned numbers, hence the second test. The parser
    // stores non-negative whole numbers as unsigned, so this branch mostly sees negative ones.
    if (j->is_number_integer() && !j->is_number_unsigned()) {
        auto n = j->get<std::int64_t>();
        value = static_cast<int>(
            std::clamp<std::int64_t>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    } else if (j->is_number_unsigned()) {
        // Read as unsigned because a number above the signed 64-bit range would turn negative and
        // end up at the wrong limit.
        auto n = j->get<std::uint64_t>();
        value = n > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                    ? std::numeric_limits<int>::max()
                    : static_cast<int>(n);
    } else if (j->is_number_float()) {
        // Whole numbers written as 2.0 by other tools; out-of-range values saturate.
        double d = j->get<double>();
        // Not-a-number has no nearest int, and it would fail both comparisons below and reach the
        // cast.
        if (std::isnan(d)) return;
        // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. The limits are tested
        // before the cast because converting an out-of-range double to int is undefined.
        d = std::trunc(d);
        if (d <= std::numeric_limits<int>::min())
            value = std::numeric_limits<int>::min();
        else if (d >= std::numeric_limits<int>::max())
            value = std::numeric_limits<int>::max();
        else
            value = static_cast<int>(d);
    } else {
        Wrong(where, key, "a number");
    }
}

void ProjectJson::Get(const Json& object, const char* key, float& value, const std::string& where) {
    const Json* j = Find(object, key);
    if (!j) return;
    // Whole numbers are accepted as well, so a width written as 210 is fine.
    if (!j->is_number()) Wrong(where, key, "a number");
    // Taken as a double first so that the range can be examined before narrowing.
    const double d = j->get<double>();
    // What rounds to the largest float is that float (its shortest text, 3.4028235e+38, reads
    // as a double just above it); beyond that is an infinity, which Clamp then limits.
    constexpr float Max = std::numeric_limits<float>::max();
    constexpr float Infinity = std::numeric_limits<float>::infinity();
    // The largest float is (2 - 2^-23) * 2^127, and half a step there is 2^103, which gives this
    // expression. 3.4028235e+38 lies below it and becomes Max; 3.5e+38 lies above it and becomes
    // infinity. The tie itself goes to infinity, as rounding to even would send it.
    const double halfway = std::ldexp(2.0 - std::ldexp(1.0, -24), 127); // FLT_MAX + half a step
    const double magnitude = std::fabs(d);
    if (magnitude >= halfway)
        value = d < 0 ? -Infinity : Infinity;
    else if (magnitude > double(Max))
        value = d < 0 ? -Max : Max;
    else
        value = static_cast<float>(d);
}

void ProjectJson::Get(const Json& object, const char* key, bool& value, const std::string& where) {
    const Json* j = Find(object, key);
    if (!j) return;
    // Numbers do not stand in for booleans: 0 and 1 are refused.
    if (!j->is_boolean()) Wrong(where, key, "true or false");
    value = j->get<bool>();
}

void ProjectJson::Get(const Json& object, const char* key, std::string& value, const std::string& where) {
    const Json* j = Find(object, key);
    if (!j) return;
    if (!j->is_string()) Wrong(where, key, "a text");
    value = j->get<std::string>();
}

// Enumerations are stored by number, so their numbering is part of the file format: renumbering
// members would change what existing files mean. Values are written as found; the Project overload
// passes in a clamped copy.
Json ProjectJson::Write(const LayerData& d) {
    Json j = Json::object();
    j["imageFile"] = d.imageFile;
    j["opacity"] = Float(d.opacity);
    j["tint"] = static_cast<int>(d.tint);
    j["mode"] = static_cast<int>(d.mode);
    j["grid"] = static_cast<int>(d.grid);
    j["gridSquares"] = d.gridSquares;
    j["linkGroup"] = d.linkGroup;
    j["rotation"] = d.rotation;
    j["paper"] = static_cast<int>(d.paper);
    j["lineWidth"] = d.lineWidth;
    j["lineStyle"] = static_cast<int>(d.lineStyle);
    j["detail"] = d.detail;
    j["orientation"] = static_cast<int>(d.orientation);
    j["frame"] = static_cast<int>(d.frame);
    j["mirror"] = d.mirror;
    j["corners"] = d.corners;
    j["visible"] = d.visible;
    j["widthMM"] = Float(d.widthMM);
    j["lastLockedPose"] = d.lastLockedPose;
    j["pdfPage"] = d.pdfPage;
    j["modelLook"] = static_cast<int>(d.modelLook);
    j["sectionHeight"] = Float(d.sectionHeight);
    j["modelUp"] = d.modelUp;
    j["seeThroughWalls"] = d.seeThroughWalls;
    j["hidePins"] = d.hidePins;
    j["scale"] = Float(d.scale);
    j["placed"] = d.placed;
    j["placedPosition"] = Vec3Json(d.placedPosition);
    j["placedRotation"] = QuatJson(d.placedRotation);
    j["placedLocked"] = d.placedLocked;
    return j;
}

Json ProjectJson::Write(const AppSettings& s) {
    Json j = Json::object();
    j["uiSize"] = static_cast<int>(s.uiSize);
    j["menuDistance"] = static_cast<int>(s.menuDistance);
    j["haptics"] = s.haptics;
    j["hints"] = s.hints;
    j["handBarSide"] = static_cast<int>(s.handBarSide);
    j["softColours"] = s.softColours;
    j["tutorialDone"] = s.tutorialDone;
    j["pointerMode"] = static_cast<int>(s.pointerMode);
    j["statusCard"] = static_cast<int>(s.statusCard);
    j["imageBrightness"] = Float(s.imageBrightness);
    j["warmUi"] = s.warmUi;
    j["breakReminders"] = s.breakReminders;
    j["textBrightness"] = Float(s.textBrightness);
    j["orientation"] = static_cast<int>(s.orientation);
    j["refreshRate"] = s.refreshRate;
    j["restHeightMM"] = Float(s.restHeightMM);
    j["heightChecked"] = s.heightChecked;
    j["keepAlignment"] = s.keepAlignment;
    j["snapRotation"] = s.snapRotation;
    j["grabMotion"] = static_cast<int>(s.grabMotion);
    j["globalScale"] = Float(s.globalScale);
    // Built as a list in binding order, and written even when empty.
    Json bindings = Json::array();
    for (const auto& b : s.buttonBindings) {
        Json e = Json::object();
        e["command"] = static_cast<int>(b.command);
        e["button"] = static_cast<int>(b.button);
        bindings.push_back(std::move(e));
    }
    j["buttonBindings"] = std::move(bindings);
    return j;
}

Json ProjectJson::Write(const Project& p) {
    Json j = Json::object();
    j["version"] = p.version;
    Json layers = Json::array();
    // What is saved is what Clamp gives, so an out-of-range value (an infinity, which JSON
    // cannot hold) reads back as its limit, not as the default, and a bad pose as no placement.
    for (const auto& layer : p.layers) {
        // A null keeps its place in the list, so active still points at the same layer after
        // reading, where a null entry becomes a default layer.
        if (!layer) {
            layers.push_back(Json(nullptr));
            continue;
        }
        // Clamps a copy because the record is shared with the views that show it, and saving must
        // not change what they display.
        LayerData clamped = *layer;
        clamped.Clamp();
        layers.push_back(Write(clamped));
    }
    j["layers"] = std::move(layers);
    j["active"] = p.active;
    // Copied for the same reason: p is const and the live settings stay as they are.
    AppSettings settings = p.settings;
    settings.Clamp();
    j["settings"] = Write(settings);
    j["savedUtc"] = p.savedUtc;
    j["name"] = p.name;
    return j;
}

namespace {

// Gathers names from all levels into one flat set, going through lists to reach the records inside
// them. A name such as "x" thus counts as known wherever it appears, and a known key in the wrong
// place is simply not read.
void CollectKeys(const Json& j, std::unordered_set<std::string>& keys) {
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it) {
            keys.insert(it.key());
            CollectKeys(it.value(), keys);
        }
    else if (j.is_array())
        for (const auto& e : j)
            CollectKeys(e, keys);
}

// Every key any record writes (the older layouts' keys are among them). Taken from what Write
// produces, so a new field is known as soon as it is written.
const std::unordered_set<std::string>& KnownKeys() {
    // Filled once, on the first Parse. Keys of the older layouts are covered only because
    // LayerData still writes the same names; renaming one there would make Parse drop it from old
    // files before ReadLegacy looks for it.
    static const std::unordered_set<std::string> keys = [] {
        Project sample;
        sample.layers = {std::make_shared<LayerData>()};
        // A binding the repair keeps, so that its keys are written too.
        sample.settings.buttonBindings = {{InputCommand::PlaceOrLock, ControllerButton::FaceInside}};
        std::unordered_set<std::string> found;
        CollectKeys(ProjectJson::Write(sample), found);
        return found;
    }();
    return keys;
}

} // namespace

Json ProjectJson::Parse(std::string_view text) {
    // Refusing deep nesting as it is read keeps hostile input from building huge trees. Keys no
    // record reads are dropped as they are read: an object keeps its keys in order and finds a
    // key by walking them, so keeping many keys would make parsing quadratic in their number.
    const auto& known = KnownKeys();
    Json::parser_callback_t limit = [&known](int depth, Json::parse_event_t event, Json& parsed) {
        // FormatError is not a Json::exception, so it passes the catch below and reaches the
        // caller with this message unchanged.
        if (depth > MaxDepth) throw FormatError("nesting deeper than " + std::to_string(MaxDepth));
        // Returning false for a key discards its value too.
        if (event == Json::parse_event_t::key) return known.count(parsed.get_ref<const std::string&>()) > 0;
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limit);
    } catch (const Json::exception& e) {
        // Rewraps the library's exceptions so that callers of Parse meet the same error type as
        // callers of Read.
        throw FormatError(e.what());
    }
}

// Fills d in place, so an absent key keeps what d already holds. A wrong kind throws midway with
// the earlier fields already set; FromJson then discards the whole project. GetEnum lets through
// numbers that name no member, which remain until the caller clamps.
void ProjectJson::Read(const Json& j, LayerData& d, const std::string& w) {
    RequireObject(j, w);
    Get(j, "imageFile", d.imageFile, w);
    Get(j, "opacity", d.opacity, w);
    GetEnum(j, "tint", d.tint, w);
    GetEnum(j, "mode", d.mode, w);
    GetEnum(j, "grid", d.grid, w);
    Get(j, "gridSquares", d.gridSquares, w);
    Get(j, "linkGroup", d.linkGroup, w);
    Get(j, "rotation", d.rotation, w);
    GetEnum(j, "paper", d.paper, w);
    Get(j, "lineWidth", d.lineWidth, w);
    GetEnum(j, "lineStyle", d.lineStyle, w);
    Get(j, "detail", d.detail, w);
    GetEnum(j, "orientation", d.orientation, w);
    GetEnum(j, "frame", d.frame, w);
    Get(j, "mirror", d.mirror, w);
    Get(j, "corners", d.corners, w);
    Get(j, "visible", d.visible, w);
    Get(j, "widthMM", d.widthMM, w);
    Get(j, "lastLockedPose", d.lastLockedPose, w);
    Get(j, "pdfPage", d.pdfPage, w);
    GetEnum(j, "modelLook", d.modelLook, w);
    Get(j, "sectionHeight", d.sectionHeight, w);
    Get(j, "modelUp", d.modelUp, w);
    Get(j, "seeThroughWalls", d.seeThroughWalls, w);
    Get(j, "hidePins", d.hidePins, w);
    Get(j, "scale", d.scale, w);
    Get(j, "placed", d.placed, w);
    GetVec3(j, "placedPosition", d.placedPosition, w);
    GetQuat(j, "placedRotation", d.placedRotation, w);
    Get(j, "placedLocked", d.placedLocked, w);
}

void ProjectJson::Read(const Json& j, AppSettings& s, const std::string& w) {
    RequireObject(j, w);
    GetEnum(j, "uiSize", s.uiSize, w);
    GetEnum(j, "menuDistance", s.menuDistance, w);
    Get(j, "haptics", s.haptics, w);
    Get(j, "hints", s.hints, w);
    GetEnum(j, "handBarSide", s.handBarSide, w);
    Get(j, "softColours", s.softColours, w);
    Get(j, "tutorialDone", s.tutorialDone, w);
    GetEnum(j, "pointerMode", s.pointerMode, w);
    GetEnum(j, "statusCard", s.statusCard, w);
    Get(j, "imageBrightness", s.imageBrightness, w);
    Get(j, "warmUi", s.warmUi, w);
    Get(j, "breakReminders", s.breakReminders, w);
    Get(j, "textBrightness", s.textBrightness, w);
    GetEnum(j, "orientation", s.orientation, w);
    Get(j, "refreshRate", s.refreshRate, w);
    Get(j, "restHeightMM", s.restHeightMM, w);
    Get(j, "heightChecked", s.heightChecked, w);
    Get(j, "keepAlignment", s.keepAlignment, w);
    Get(j, "snapRotation", s.snapRotation, w);
    GetEnum(j, "grabMotion", s.grabMotion, w);
    Get(j, "globalScale", s.globalScale, w);
    // Cleared before the key is looked up, so a missing or null list means no bindings, unlike the
    // other fields, which keep their value.
    s.buttonBindings.clear();
    if (const Json* list = Find(j, "buttonBindings")) {
        if (!list->is_array()) Wrong(w, "buttonBindings", "a list");
        std::size_t i = 0;
        for (const auto& e : *list) {
            // The index advances for null entries too, so the message gives the position in the
            // file: the third entry is buttonBindings[2].
            std::string where = w + ".buttonBindings[" + std::to_string(i++) + "]";
            // An empty entry is dropped, as the repair would drop it.
            if (e.is_null()) continue;
            RequireObject(e, where);
            // A key missing from the entry leaves the ButtonBinding default for that half of the
            // pair.
            ButtonBinding b;
            GetEnum(e, "command", b.command, where);
            GetEnum(e, "button", b.button, where);
            s.buttonBindings.push_back(b);
        }
    }
}

void ProjectJson::Read(const Json& j, Project& p, std::size_t maxLayers) {
    RequireObject(j, "project");
    Get(j, "version", p.version, "project");
    if (const Json* list = Find(j, "layers")) {
        if (!list->is_array()) Wrong("project", "layers", "a list");
        // Only a list that is present replaces the layer a new Project starts with. An empty list
        // leaves no layers at all until Normalize adds one.
        p.layers.clear();
        std::size_t i = 0;
        for (const auto& e : *list) {
            // Stops before the entry is looked at, so with a limit of 12 a malformed thirteenth
            // layer raises no error.
            if (i == maxLayers) break;
            auto layer = std::make_shared<LayerData>();
            // A null entry still yields a default layer, which keeps the later indexes in step
            // with active.
            if (!e.is_null()) Read(e, *layer, "layers[" + std::to_string(i) + "]");
            p.layers.push_back(std::move(layer));
            ++i;
        }
    }
    // Not yet checked against the number of layers: 40 stays 40 until Normalize brings it into
    // range.
    Get(j, "active", p.active, "project");
    if (const Json* settings = Find(j, "settings")) Read(*settings, p.settings, "settings");
    Get(j, "savedUtc", p.savedUtc, "project");
    Get(j, "name", p.name, "project");
}

} // namespace qm
