// Numbers, paths, transforms and colours of SVG attribute values.
#include "engine/vector/Grammar.h"

#include <charconv>
#include <cmath>
#include <numbers>

#include "engine/vector/Svg.h"

namespace engine::vector {

namespace grammar {

// Starts at i and, on success, moves i just past the number. The test at j looks beyond a sign for
// a digit or a point, so "+-5" and "-x" fail before any conversion. Reading stops at the first
// character that cannot continue the number: "10-5" gives 10 and then -5, "1.5.5" gives 1.5 and
// then .5, and "5em" gives 5 with "em" left for the caller.
bool Scanner::Number(double& out) {
    std::size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    // from_chars also reads "inf", "nan" and hex; SVG numbers start with a digit or a point.
    if (j >= s.size() || !((s[j] >= '0' && s[j] <= '9') || s[j] == '.')) return false;
    // from_chars accepts a leading minus but no plus, so a plus is stepped over here.
    const char* first = s.data() + (s[i] == '+' ? i + 1 : i);
    const char* last = s.data() + s.size();
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Keep the cursor moving; the caller rejects the value by its size.
        value = (*first == '-') ? -HUGE_VAL : HUGE_VAL;
    } else if (ec != std::errc()) {
        return false;
    }
    out = value;
    i = std::size_t(end - s.data());
    return true;
}

// Takes exactly one character, so "0110" after an arc's angle reads as flag 0, flag 1 and then the
// number 10, where Number would swallow all four digits. Peek gives a null character at the end of
// the text, which fails the test, so s[i] is in range below it.
bool Scanner::Flag(bool& out) {
    if (Peek() != '0' && Peek() != '1') return false;
    out = s[i] == '1';
    ++i;
    return true;
}

// The result views the same characters as s and must not outlive them. Text of nothing but white
// space gives an empty view.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Folds A to Z byte by byte; bytes outside ASCII have to match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Appends to out without clearing it, and numbers read before a bad token stay there when the
// result is false. Empty text gives true and no numbers, so a caller that needs a certain count
// has to check it.
bool NumberList(std::string_view text, std::vector<double>& out) {
    Scanner sc{text};
    sc.SkipSpace();
    while (!sc.End()) {
        double v;
        if (!sc.Number(v)) return false;
        out.push_back(v);
        sc.SkipSeparator();
    }
    return true;
}

} // namespace grammar

using grammar::Scanner;

// ---------------------------------------------------------------------------------------------
// Paths

namespace {

// Comparing with <= also fails for NaN, so this one test rejects NaN, infinities and values beyond
// the limit.
bool Finite(DVec2 p) {
    return std::abs(p.x) <= MaxCoordinate && std::abs(p.y) <= MaxCoordinate;
}

// The elliptical arc from p0 to p1 as cubic curves (at most a quarter turn each).
void ArcToCubics(DVec2 p0, double rx, double ry, double angleDeg, bool largeArc, bool sweep, DVec2 p1,
                 Path& out) {
    // An arc whose ends coincide draws nothing; it would leave no chord to find a centre from.
    if (p0 == p1) return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    // A zero radius means a straight line, and leaving here keeps the divisions by rx and ry below
    // away from zero.
    if (rx == 0 || ry == 0) {
        out.push_back({PathCommand::Kind::Line, {p1}});
        return;
    }
    const double phi = angleDeg * std::numbers::pi / 180.0;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Half the chord, turned by -phi, moves the problem into a frame where the ellipse's axes lie
    // along x and y and the chord's midpoint is the origin.
    const double dx = (p0.x - p1.x) / 2, dy = (p0.y - p1.y) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
    // A lambda above 1 means the radii are too short to span the chord, and scaling both by its
    // root makes them just reach. From (0,0) to (4,0) with both radii 1, x1 is -2, lambda is 4 and
    // the radii become 2.
    double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double rx2 = rx * rx, ry2 = ry * ry;
    double num = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
    double den = rx2 * y1 * y1 + ry2 * x1 * x1;
    // After that scaling num should be zero, but rounding can leave it slightly negative, hence
    // the clamp before the root. Two ellipses pass through both ends; the sign of k picks one
    // centre, and equal flags take the negative sign.
    double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    if (largeArc == sweep) k = -k;
    const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (p0.x + p1.x) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (p0.y + p1.y) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    // From (1,0) to (0,1) with radii 1, no rotation, large arc off and sweep on, k is 1, the
    // centre is (0,0), theta1 is 0 and delta is a quarter turn.
    const double theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // atan2 gives a turn between -pi and pi. When its sign disagrees with sweep, a full turn is
    // added or taken off, which selects the other way round the ellipse.
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;
    // Extreme radii can overflow the products above; the arc then becomes a straight line to p1.
    if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)) {
        out.push_back({PathCommand::Kind::Line, {p1}});
        return;
    }
    // The 1e-9 keeps a quarter turn that rounding made a hair too long from being split in two.
    const int pieces = std::max(1, int(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
    const double step = delta / pieces;
    // Handle length as a factor on the derivative by angle, about 0.5523 for a quarter turn. It
    // has the sign of step, so an arc that runs backwards gets handles that point backwards.
    const double t = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double a) {
        double x = rx * std::cos(a), y = ry * std::sin(a);
        return DVec2(cosPhi * x - sinPhi * y + cx, sinPhi * x + cosPhi * y + cy);
    };
    auto derivative = [&](double a) {
        double x = -rx * std::sin(a), y = ry * std::cos(a);
        return DVec2(cosPhi * x - sinPhi * y, sinPhi * x + cosPhi * y);
    };
    double a = theta1;
    DVec2 from = p0;
    for (int i = 0; i < pieces; ++i) {
        double b = a + step;
        // The last piece ends on p1 itself and not on the computed point, so rounding leaves no
        // gap before the next command.
        DVec2 to = i + 1 == pieces ? p1 : point(b);
        out.push_back({PathCommand::Kind::Cubic, {from + t * derivative(a), to - t * derivative(b), to}});
        from = to;
        a = b;
    }
}

bool IsCommand(char c) {
    switch (c) {
    case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v': case 'C': case 'c':
    case 'S': case 's': case 'Q': case 'q': case 'T': case 't': case 'A': case 'a': case 'Z': case 'z':
        return true;
    default:
        return false;
    }
}

} // namespace

// Each turn of the loop reads one command with its arguments; the letter may be left out when a
// command repeats. Points are stored in absolute coordinates, and quadratics and arcs are turned
// into cubics. On false, the commands read before the error stay in out.
bool ParsePath(std::string_view d, Path& out) {
    Scanner sc{d};
    DVec2 current{0, 0}, start{0, 0};
    DVec2 lastControl{0, 0}; // reflected by S and T
    char previous = 0;
    char command = 0;
    sc.SkipSpace();
    while (true) {
        sc.SkipSpace();
        if (sc.End()) return true;
        char c = sc.Peek();
        if (IsCommand(c)) {
            command = c;
            ++sc.i;
            sc.SkipSpace();
        } else if (command == 0 || command == 'Z' || command == 'z') {
            return false; // numbers without a command
        } else if (command == 'M') {
            command = 'L'; // further pairs after a move are lines
        } else if (command == 'm') {
            command = 'l';
        }
        if (out.size() >= MaxPathCommands) return false;
        // Lower-case letters come after upper-case ones in ASCII. base is fixed for the whole
        // command, so all points of one relative curve are measured from where that curve starts.
        const bool relative = command >= 'a';
        const DVec2 base = relative ? current : DVec2(0, 0);
        auto num = [&](double& v) {
            sc.SkipSeparator();
            return sc.Number(v) && std::abs(v) <= MaxCoordinate;
        };
        auto pt = [&](DVec2& p) {
            double x, y;
            if (!num(x) || !num(y)) return false;
            p = base + DVec2(x, y);
            return Finite(p);
        };
        // A path must start with a move.
        if (previous == 0 && command != 'M' && command != 'm') return false;
        switch (command) {
        case 'M': case 'm': {
            DVec2 p;
            if (!pt(p)) return false;
            out.push_back({PathCommand::Kind::Move, {p}});
            // start changes with a move alone. Z returns to it, and a command that follows Z
            // without a new move goes on from there.
            current = start = lastControl = p;
            break;
        }
        case 'L': case 'l': {
            DVec2 p;
            if (!pt(p)) return false;
            out.push_back({PathCommand::Kind::Line, {p}});
            current = lastControl = p;
            break;
        }
        case 'H': case 'h': case 'V': case 'v': {
            double v;
            if (!num(v)) return false;
            DVec2 p = current;
            if (command == 'H') p.x = v;
            else if (command == 'h') p.x += v;
            else if (command == 'V') p.y = v;
            else p.y += v;
            if (!Finite(p)) return false;
            out.push_back({PathCommand::Kind::Line, {p}});
            current = lastControl = p;
            break;
        }
        case 'C': case 'c': {
            DVec2 a, b, p;
            if (!pt(a) || !pt(b) || !pt(p)) return false;
            out.push_back({PathCommand::Kind::Cubic, {a, b, p}});
            lastControl = b;
            current = p;
            break;
        }
        case 'S': case 's': {
            DVec2 b, p;
            if (!pt(b) || !pt(p)) return false;
            // Setting bit 0x20 lower-cases an ASCII letter. The previous handle is mirrored after
            // C or S; after other commands the first control point is the current point. With
            // current (10,0) and lastControl (8,3), a is (12,-3).
            char u = char(previous | 0x20);
            DVec2 a = (u == 'c' || u == 's') ? 2.0 * current - lastControl : current;
            out.push_back({PathCommand::Kind::Cubic, {a, b, p}});
            lastControl = b;
            current = p;
            break;
        }
        case 'Q': case 'q': case 'T': case 't': {
            DVec2 q, p;
            char u = char(command | 0x20);
            if (u == 'q') {
                if (!pt(q) || !pt(p)) return false;
            } else {
                if (!pt(p)) return false;
                char v = char(previous | 0x20);
                q = (v == 'q' || v == 't') ? 2.0 * current - lastControl : current;
            }
            // The cubic equal to a quadratic has its handles two thirds of the way from each end
            // to q. From (0,0) with q (3,3) to (6,0) they are (2,2) and (4,2).
            out.push_back({PathCommand::Kind::Cubic,
                           {current + 2.0 / 3.0 * (q - current), p + 2.0 / 3.0 * (q - p), p}});
            // A following T mirrors the quadratic's own control point, so q is kept and not a
            // handle of the cubic.
            lastControl = q;
            current = p;
            break;
        }
        case 'A': case 'a': {
            double rx, ry, angle;
            bool large, sweep;
            DVec2 p;
            if (!num(rx) || !num(ry) || !num(angle)) return false;
            sc.SkipSeparator();
            if (!sc.Flag(large)) return false;
            sc.SkipSeparator();
            if (!sc.Flag(sweep)) return false;
            if (!pt(p)) return false;
            ArcToCubics(current, rx, ry, angle, large, sweep, p, out);
            current = lastControl = p;
            break;
        }
        case 'Z': case 'z':
            out.push_back({PathCommand::Kind::Close, {start}});
            current = lastControl = start;
            break;
        }
        previous = command;
        sc.SkipSeparator();
    }
}

// ---------------------------------------------------------------------------------------------
// Transforms

Affine Affine::operator*(const Affine& o) const {
    // The product applies o first and then this. Translating by (10,0) times scaling by 2 keeps e
    // at 10, while the opposite order gives e = 2 * 10 = 20.
    return {a * o.a + c * o.b,     b * o.a + d * o.b,     a * o.c + c * o.d,
            b * o.c + d * o.d,     a * o.e + c * o.f + e, b * o.e + d * o.f + f};
}

double Affine::MaxScale() const {
    // The larger singular value of the 2x2 part.
    const double p = a * a + b * b + c * c + d * d;
    // p is the sum of the two squared singular values and det their product up to sign, so the
    // larger square is p/2 + disc. For a = 3, d = 4, p is 25, det 12 and disc 3.5, which gives the
    // root of 16, so 4. The clamp covers rounding when both values are equal.
    const double det = a * d - b * c;
    const double disc = std::sqrt(std::max(0.0, p * p / 4 - det * det));
    return std::sqrt(std::max(0.0, p / 2 + disc));
}

// Reads a list of functions such as "translate(10 20) rotate(45)". An unknown name, a wrong
// argument count or a bad number fails the whole list, and out is written at the very end, so it
// keeps its old value on failure. Names are case-sensitive.
bool ParseTransform(std::string_view text, Affine& out) {
    Scanner sc{text};
    Affine result;
    sc.SkipSpace();
    while (!sc.End()) {
        std::size_t nameStart = sc.i;
        while (!sc.End() && ((sc.Peek() >= 'a' && sc.Peek() <= 'z') || (sc.Peek() >= 'A' && sc.Peek() <= 'Z')))
            ++sc.i;
        std::string_view name = text.substr(nameStart, sc.i - nameStart);
        sc.SkipSpace();
        if (sc.Peek() != '(') return false;
        ++sc.i;
        double v[6];
        int n = 0;
        sc.SkipSpace();
        while (sc.Peek() != ')') {
            // Testing n == 6 first stops a seventh argument before it is written past v. A missing
            // ")" ends here too, since Number fails at the end of the text.
            if (n == 6 || !sc.Number(v[n]) || !std::isfinite(v[n])) return false;
            ++n;
            sc.SkipSeparator();
        }
        ++sc.i;
        Affine m;
        constexpr double toRad = std::numbers::pi / 180.0;
        if (name == "matrix" && n == 6) {
            m = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (name == "translate" && (n == 1 || n == 2)) {
            m = Affine::Translate(v[0], n == 2 ? v[1] : 0);
        } else if (name == "scale" && (n == 1 || n == 2)) {
            m = Affine::Scale(v[0], n == 2 ? v[1] : v[0]);
        } else if (name == "rotate" && (n == 1 || n == 3)) {
            const double r = v[0] * toRad;
            Affine rot{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
            // Moves the pivot to the origin, turns, and moves back. With rotate(90 10 0), the
            // point (20,0) goes to (10,0), (0,10) and finally (10,10).
            m = n == 3 ? Affine::Translate(v[1], v[2]) * rot * Affine::Translate(-v[1], -v[2]) : rot;
        } else if (name == "skewX" && n == 1) {
            m = {1, 0, std::tan(v[0] * toRad), 1, 0, 0};
        } else if (name == "skewY" && n == 1) {
            m = {1, std::tan(v[0] * toRad), 0, 1, 0, 0};
        } else {
            return false;
        }
        // Multiplying on the right makes the last function in the list the first to act on a
        // point, as nested groups would.
        result = result * m;
        sc.SkipSeparator();
    }
    out = result;
    return true;
}

} // namespace engine::vector
