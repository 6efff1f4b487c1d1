// Script text into the parser; a script that parses runs every command against the runtime's
// own instance (no session), as xrCreateInstance and the frames would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "simulator/Runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    simulator::Script script;
    std::string error;
    if (!simulator::Script::Parse(text, script, error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    simulator::Instance instance;
    for (uint64_t frame = 0; frame < 4; ++frame) {
        script.RunDue(frame, instance);
        instance.AdvanceFrame();
    }
    script.RunDue(UINT64_MAX, instance);
    // The clock and the head stay well defined whatever the script said.
    if (instance.Period() <= 0) std::abort();
    (void)instance.head.PoseAt(instance.displayTime);
    return 0;
}
