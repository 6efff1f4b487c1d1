/*
 * Sends each line to the installed sink, or to the standard streams when there is none. One mutex
 * covers writing and sink replacement, so lines do not interleave.
 */
#include "engine/os/Console.h"

#include <cstdio>
#include <mutex>

namespace engine::Console {

namespace {
std::mutex mutex;
Sink sink;

void Emit(Level level, std::string_view line) {
    std::lock_guard lock(mutex);
    if (sink) {
        // Called with the mutex held, so a sink must not log or replace the sink itself.
        sink(level, line);
        return;
    }
    FILE* out = level == Level::Error ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}
} // namespace

void Info(std::string_view line) {
    Emit(Level::Info, line);
}
void Error(std::string_view line) {
    Emit(Level::Error, line);
}

Sink SetSink(Sink newSink) {
    std::lock_guard lock(mutex);
    Sink old = std::move(sink);
    sink = std::move(newSink);
    return old;
}

} // namespace engine::Console
