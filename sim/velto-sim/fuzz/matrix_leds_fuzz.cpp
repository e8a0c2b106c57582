// Fuzz target: run/leds.log as the matrix reads it, whatever a crashed or foreign writer left.
// A trace that reads gives a sequence from the power-up on without repeats, of the four
// states only, and equal to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MatrixLeds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string trace(reinterpret_cast<const char*>(data), size);
    velto_sim::LedSequence sequence;
    std::string error;
    if (!velto_sim::ReadLedSequence(trace, &sequence, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (sequence.empty() || sequence.front() != "red") std::abort();
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const std::string& s = sequence[i];
        if (s != "off" && s != "red" && s != "green" && s != "both") std::abort();
        if (i > 0 && sequence[i - 1] == s) std::abort();
    }
    if (!velto_sim::LedDifference(sequence, sequence).empty()) std::abort();
    return 0;
}
