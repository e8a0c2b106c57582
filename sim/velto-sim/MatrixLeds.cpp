/*
 * Brings a trace and a scenario's expectation into the same form, so that checking a boot is an
 * entry-by-entry walk. One side is parsed from the trace lines, the other is replayed write by
 * write on an LedModel. Both begin with red alone and drop repeated states, which keeps their
 * entries aligned.
 */
#include "MatrixLeds.h"

#include <cstdio>
#include <cstring>

namespace velto_sim {
namespace {

const char* StateName(bool red, bool green) { return red ? (green ? "both" : "red") : (green ? "green" : "off"); }

// The LEDs as the programs drive them, pin by pin, from the power-up (red on, green off).
class LedModel {
public:
    LedModel() { m_sequence.push_back(StateName(m_red, m_green)); }
    void Red(bool level) {
        m_red = level;
        Note();
    }
    void Green(bool level) {
        m_green = level;
        Note();
    }
    // Red first, as every program drives the pair.
    void Both(bool red, bool green) {
        // Each pin is noted on its own, so changing both leaves an entry in between: from green,
        // Both(true, false) adds "both" and then "red".
        Red(red);
        Green(green);
    }
    LedSequence Sequence() const { return m_sequence; }

private:
    void Note() {
        const char* state = StateName(m_red, m_green);
        // The constructor's first entry guarantees that back() exists.
        if (m_sequence.back() != state) m_sequence.push_back(state);
    }
    bool m_red = true;
    bool m_green = false;
    LedSequence m_sequence;
};

// Shows up to three entries before the difference and three after it: with at = 5 of 12, entries 2
// to 8 between dots. When at equals the size, only the entries before it remain.
std::string Excerpt(const LedSequence& sequence, std::size_t at) {
    const std::size_t from = at > 3 ? at - 3 : 0;
    const std::size_t to = std::min(sequence.size(), at + 4);
    std::string text = from > 0 ? "... " : "";
    for (std::size_t i = from; i < to; ++i) text += sequence[i] + (i + 1 < to ? " " : "");
    if (to < sequence.size()) text += " ...";
    return text;
}

}  // namespace

int MatrixBlinkCode(const std::string& testName) {
    // The shell's tests in their order; a failed entry blinks its position.
    static const char* const kTests[] = {"Operating System:", "Hardware Check:", "Memory Check:",
                                         "Data Logger:",      "Flash Check:",    "Battery:"};
    for (int i = 0; i < 6; ++i) {
        if (testName == kTests[i]) return i + 1;
    }
    return 0;
}

bool ReadLedSequence(const std::string& trace, LedSequence* sequence, std::string* error) {
    sequence->assign(1, StateName(true, false));
    std::size_t start = 0;
    for (int number = 1; start < trace.size(); ++number) {
        std::size_t end = trace.find('\n', start);
        if (end == std::string::npos) end = trace.size();
        const std::string line = trace.substr(start, end - start);
        start = end + 1;
        const std::size_t at = line.find("-> LED_SR=");
        // The %c must stay unread: anything after the green digit, even a second digit, raises the
        // count to 3 and rejects the line. An empty line inside the trace is rejected too.
        unsigned red = 2, green = 2;
        char rest = 0;
        if (at == std::string::npos ||
            std::sscanf(line.c_str() + at, "-> LED_SR=%1u LED_SG=%1u%c", &red, &green, &rest) != 2 || red > 1 ||
            green > 1) {
            *error = "run/leds.log line " + std::to_string(number) + " is no LED line: \"" + line.substr(0, 80) + "\"";
            return false;
        }
        const char* state = StateName(red != 0, green != 0);
        if (sequence->back() != state) sequence->push_back(state);
    }
    return true;
}

LedSequence ExpectedLedSequence(const MatrixExpectation& e, bool newLedStatus) {
    LedModel leds;
    if (e.shellLeds == MatrixShellLeds::None) return leds.Sequence();
    if (newLedStatus) leds.Both(false, false);
    if (newLedStatus) {
        // A start without failures goes green, both, red, both. The "both" in the middle comes
        // from red being written before green.
        for (int start = 0; start < e.firmwareStarts; ++start) {
            leds.Both(false, true);
            if (e.failed.empty()) {
                leds.Both(true, false);
            }
            for (const MatrixFailure& f : e.failed) {
                // Three groups of n pulses: both LEDs, then green alone.
                for (int group = 0; group < 3; ++group) {
                    // For "Hardware Check:" this makes 3 x 2 = 6 pulses, each adding "both" and
                    // "green". The groups leave no mark between them, and an unknown name gives no
                    // pulse.
                    for (int pulse = 0; pulse < MatrixBlinkCode(f.name); ++pulse) {
                        leds.Both(true, true);
                        leds.Both(false, true);
                    }
                }
            }
            leds.Both(true, true);
        }
    }
    // Adds nothing when a firmware start above already left both LEDs on.
    if (e.shellLeds == MatrixShellLeds::StartAndEnd) leds.Both(true, true);
    return leds.Sequence();
}

std::string LedDifference(const LedSequence& found, const LedSequence& expected) {
    std::size_t at = 0;
    while (at < found.size() && at < expected.size() && found[at] == expected[at]) ++at;
    // Equal only if both lists ran out together. If one is a prefix of the other, the shorter side
    // reads "nothing" at the next state, counted from 1.
    if (at == found.size() && at == expected.size()) return "";
    const std::string was = at < found.size() ? found[at] : "nothing";
    const std::string want = at < expected.size() ? expected[at] : "nothing";
    return "LEDs: state " + std::to_string(at + 1) + " is " + was + ", expected " + want + " (run/leds.log: " +
           Excerpt(found, at) + "; expected: " + Excerpt(expected, at) + ")";
}

}  // namespace velto_sim
