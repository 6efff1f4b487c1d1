#pragma once
// The platform console (standard output and standard error on a PC, logcat on the headset).
// Tests may redirect it to capture what was written.
#include <functional>
#include <string>
#include <string_view>

namespace engine::Console {

enum class Level { Info, Error };
using Sink = std::function<void(Level, std::string_view)>;

void Info(std::string_view line);
void Error(std::string_view line);
// Replaces the sink; an empty sink restores the default. Returns the previous one.
Sink SetSink(Sink sink);

} // namespace engine::Console
