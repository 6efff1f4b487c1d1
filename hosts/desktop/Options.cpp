/*
 * Turns the launcher's argument list into an Options value, and holds the help text. ParseOptions
 * walks argv once from left to right, and options that take a value also consume the argument
 * after them. The first bad argument ends the walk with a message in error, while the options read
 * before it stay set in o. A repeated option overwrites its earlier value, except --event, whose
 * entries pile up in command-line order. Combinations are not checked here, so --dt without
 * --no-xr parses without complaint.
 */
#include "hosts/desktop/Options.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace host {

namespace {

// Splits at the first colon, so "12:pause" gives frame 12 and Pause, while "12:pause:x" fails
// because "pause:x" matches no kind. The frame is written before the kind is known, so event may
// be half filled when this returns false. A new kind needs a branch here and its name in both
// Usage and the --event error message.
bool ParseFrameEvent(std::string_view text, LifecycleEvent& event) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view frame = text.substr(0, colon), kind = text.substr(colon + 1);
    auto r = std::from_chars(frame.data(), frame.data() + frame.size(), event.frame);
    // from_chars stops at the first character that is not a digit and still reports success, so
    // without the r.ptr test "12x:pause" would count as frame 12. Zero is refused because frames
    // are numbered from 1.
    if (r.ec != std::errc() || r.ptr != frame.data() + frame.size() || event.frame == 0) return false;
    if (kind == "pause")
        event.kind = LifecycleEvent::Kind::Pause;
    else if (kind == "resume")
        event.kind = LifecycleEvent::Kind::Resume;
    else if (kind == "blur")
        event.kind = LifecycleEvent::Kind::FocusLost;
    else if (kind == "focus")
        event.kind = LifecycleEvent::Kind::FocusGained;
    else if (kind == "restore")
        event.kind = LifecycleEvent::Kind::Restore;
    else if (kind == "height-check")
        event.kind = LifecycleEvent::Kind::HeightCheck;
    else if (kind == "align2")
        event.kind = LifecycleEvent::Kind::Align2;
    else if (kind == "align3")
        event.kind = LifecycleEvent::Kind::Align3;
    else if (kind == "measure")
        event.kind = LifecycleEvent::Kind::Measure;
    else
        return false;
    return true;
}

} // namespace

// Returns one string literal, which lives as long as the program and must not be freed.
const char* Usage() {
    return "Usage: quillmaren-sim [options]\n"
           "Runs Quillmaren on the simulated headset (an OpenXR runtime, through the OpenXR loader).\n"
           "  --headless          run without a window\n"
           "  --frames N          run N frames, then end the session and close as the application does\n"
           "                      (headless with a script: by default after the script's last command)\n"
           "  --script FILE       drive the simulated headset from this script\n"
           "  --record FILE       in the simulator's window: write what you do as a script (F2\n"
           "                      stops and starts it); it replays with --script --headless\n"
           "  --eye-size N        each eye's image, and the screenshot, N x N pixels (64 to 2048; default\n"
           "                      512 headless, 1024 in the window)\n"
           "  --no-xr             run the application's frame loop directly, without OpenXR\n"
           "  --test-panel        show a panel with a button, a slider and a handle to point at\n"
           "  --dt SECONDS        fixed frame time with --no-xr (default 1/90 s); on the headset the\n"
           "                      display's clock decides\n"
           "  --data DIR          the private persistent data folder (logs, private projects)\n"
           "  --cache DIR         the temporary cache folder\n"
           "  --shared DIR        the device's shared storage: /sdcard/Download, /sdcard/Documents and\n"
           "                      /sdcard/Pictures become DIR/Download, DIR/Documents and DIR/Pictures\n"
           "                      (default: your own Downloads, Documents and Pictures folders)\n"
           "  --pictures DIR      a folder of your own pictures (and its subfolders) as the device's\n"
           "                      /sdcard/Pictures\n"
           "  --screenshot FILE   write the composed left eye as a PNG when the session ends\n"
           "                      (with --frames N: of frame N, or of the last visible frame when\n"
           "                      the session ends sooner; with --no-xr: the camera's last left\n"
           "                      eye over a room picture)\n"
           "  --event FRAME:KIND  before frame FRAME, raise KIND: pause, resume, blur (focus lost), focus\n"
           "                      or restore (the saved layer places, as Menu > Quick > Restore place);\n"
           "                      height-check starts the height check on the active layer, align2\n"
           "                      and align3 the corner alignment with 2 or 3 corners, measure the\n"
           "                      measure tool, as Menu > Position will\n"
           "  --help              show this text\n";
}

// Parsing goes on after --help, so an unknown option behind it still makes the call fail. The
// caller should use o only when this returns true. error is written only on failure.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Takes the next argument as the current option's value. It moves the loop's own i, so the
        // value is not then read as an option: with "--frames 30 --headless", i goes from 1 to 2
        // here and the loop continues at 3. The value is taken as it stands, even if it starts
        // with dashes.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--frames") {
            if (!value(v)) return false;
            std::uint64_t n = 0;
            auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            // The unsigned parse accepts no sign, so "-5" fails, as do empty text, "30x" and a
            // number too large for 64 bits. Zero passes, and stays distinct from leaving --frames
            // out because o.frames is an optional.
            if (r.ec != std::errc() || r.ptr != v.data() + v.size()) {
                error = "--frames needs a whole number, not " + v;
                return false;
            }
            o.frames = n;
        } else if (arg == "--eye-size") {
            if (!value(v)) return false;
            std::uint32_t n = 0;
            auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            // Both limits are allowed: 64 and 2048 pass, 63 and 2049 do not.
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 64 || n > 2048) {
                error = "--eye-size needs a size from 64 to 2048 pixels, not " + v;
                return false;
            }
            o.eyeSize = n;
        } else if (arg == "--dt") {
            if (!value(v)) return false;
            double dt = 0;
            auto r = std::from_chars(v.data(), v.data() + v.size(), dt);
            // from_chars also reads "nan" and "inf" as doubles. Writing the test as !(dt > 0)
            // rejects NaN, for which every comparison is false, and isfinite rejects infinity.
            // "0.02" and "2e-2" pass, but "1/90" stops at the slash and fails.
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !(dt > 0) || !std::isfinite(dt)) {
                error = "--dt needs a positive number of seconds, not " + v;
                return false;
            }
            o.dt = dt;
        } else if (arg == "--data") {
            if (!value(o.data)) return false;
        } else if (arg == "--cache") {
            if (!value(o.cache)) return false;
        } else if (arg == "--shared") {
            if (!value(o.shared)) return false;
        } else if (arg == "--pictures") {
            if (!value(o.pictures)) return false;
        } else if (arg == "--screenshot") {
            if (!value(o.screenshot)) return false;
        } else if (arg == "--script") {
            if (!value(o.script)) return false;
        } else if (arg == "--record") {
            if (!value(o.record)) return false;
        } else if (arg == "--no-xr") {
            o.noXr = true;
        } else if (arg == "--test-panel") {
            o.testPanel = true;
        } else if (arg == "--event") {
            if (!value(v)) return false;
            LifecycleEvent e{};
            // Parsed into a local first, so a half-filled event never reaches o.events. The
            // entries are not sorted by frame.
            if (!ParseFrameEvent(v, e)) {
                error = "--event needs FRAME:pause|resume|blur|focus|restore|height-check|align2|align3|measure, not " + v;
                return false;
            }
            o.events.push_back(e);
        } else {
            error = "unknown option " + std::string(arg);
            return false;
        }
    }
    return true;
}

} // namespace host
