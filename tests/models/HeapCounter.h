#pragma once
// The heap in use by this test program, counted by its own operator new and delete, so a test
// can tell how much a call needed at its peak.
#include <cstddef>

namespace qmtest {

class HeapPeak {
public:
    // Starts measuring from what is in use now.
    HeapPeak();
    // The most in use at any moment since, above what was in use at the start.
    std::size_t Bytes() const;

private:
    std::size_t base_;
};

} // namespace qmtest
