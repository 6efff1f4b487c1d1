#pragma once
// The command line of quillmaren-sim. The options are kept stable: tests and scripts use them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct LifecycleEvent {
    std::uint64_t frame; // the event happens before this frame (1 = before the first frame)
    // Restore: what the menu's "Restore place" does (the saved places shown again).
    // HeightCheck, Align2, Align3, Measure: what the menu's Position > Height check, "2 points",
    // "3 points" and Measure do, until the menu has that page.
    enum class Kind { Pause, Resume, FocusLost, FocusGained, Restore, HeightCheck, Align2, Align3, Measure } kind;
};

struct Options {
    bool headless = false;
    std::optional<std::uint64_t> frames;
    std::optional<double> dt;
    // Each eye's size on the simulated headset (its screenshots too); default: the runtime's.
    std::optional<std::uint32_t> eyeSize;
    std::string data, cache, shared;
    // A folder of the user's own pictures, seen as the device's Pictures folder.
    std::string pictures;
    std::string screenshot;
    std::string script;
    // Where the simulator's window writes what the person does, as a script.
    std::string record;
    // Runs the frame loop directly, without OpenXR (tests that need no headset).
    bool noXr = false;
    // A panel with a button, a slider and a handle that the lasers can point at.
    bool testPanel = false;
    std::vector<LifecycleEvent> events;
    bool help = false;
};

// Parses argv; on failure returns false with a message for the user.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
const char* Usage();

} // namespace host
