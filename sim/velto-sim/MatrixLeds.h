// The status LEDs of one matrix boot: the sequence run/leds.log shows, the sequence the
// scenario must show, and the first place where they part.
//
// A sequence is the LEDs' state ("off", "red", "green", "both") from the power-up on, one
// entry per change: the trace has a line per write, so even the shortest pulse is in it, and
// writes that leave the state as it was collapse. Nothing else is left to timing: the shell
// and the firmware never drive the LEDs at once, and a blink code is a fixed three groups.
#pragma once

#include <string>
#include <vector>

#include "MatrixScenarios.h"

namespace velto_sim {

using LedSequence = std::vector<std::string>;

// The sequence of a trace's text (what this boot added to run/leds.log). False, with the
// line in *error, when a line is not an LED line.
bool ReadLedSequence(const std::string& trace, LedSequence* sequence, std::string* error);

// What the scenario's boot must show, with or without the firmware's self-test signalling
// (g_bNEW_LED_STATUS of the product).
LedSequence ExpectedLedSequence(const MatrixExpectation& expect, bool newLedStatus);

// "" when equal; otherwise the first difference, with the states around it.
std::string LedDifference(const LedSequence& found, const LedSequence& expected);

// The blink code of a failed test by its name ("Hardware Check:" 2); 0 for an unknown name.
int MatrixBlinkCode(const std::string& testName);

}  // namespace velto_sim
