// The matrix's LED check: the sequence each scenario must show, the sequence a trace shows,
// and the difference a technician reads on a FAIL row.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "MatrixLeds.h"

namespace {

using velto_sim::LedSequence;

const velto_sim::MatrixExpectation& Expect(const std::string& name) {
    for (const velto_sim::MatrixScenario& s : velto_sim::MatrixScenarios()) {
        if (s.name == name) return s.expect;
    }
    ADD_FAILURE() << "no scenario " << name;
    static const velto_sim::MatrixExpectation none;
    return none;
}

std::string Joined(const LedSequence& sequence) {
    std::string text;
    for (const std::string& state : sequence) text += (text.empty() ? "" : " ") + state;
    return text;
}

std::string Repeat(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

TEST(MatrixLeds, EachScenarioExpectsTheSequenceOfItsShellAndFirmware) {
    struct Case {
        const char* scenario;
        bool newLedStatus;
        std::string leds;
    };
    const Case cases[] = {
        // Without the firmware's signalling only the shell's final both-on shows, red first.
        {"healthy", false, "red both"},
        {"pll-band-b", false, "red both"},
        // The shell switches both off, the firmware lights green, then red for a passed test.
        {"healthy", true, "red off green both red both"},
        // Hardware Check blinks 2: three groups of two pulses, the groups' pauses show no change.
        {"pll-band-b", true, "red off green" + Repeat(" both green", 6) + " both"},
        {"qrt-device", true, "red off green" + Repeat(" both green", 3) + " both"},
        {"main-battery-low", true, "red off green" + Repeat(" both green", 18) + " both"},
        // Every start of the firmware signals anew.
        {"firmware-restarts", true, "red off" + Repeat(" green both red both", 3)},
        // Still on when the matrix ends it: no final both-on.
        {"debug-mode", true, "red off"},
        {"debug-mode", false, "red"},
        // Run mode Shell ends before any LED.
        {"shell-activesync", true, "red"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + (c.newLedStatus ? " with" : " without") + " g_bNEW_LED_STATUS");
        EXPECT_EQ(Joined(velto_sim::ExpectedLedSequence(Expect(c.scenario), c.newLedStatus)), c.leds);
    }
}

TEST(MatrixLeds, ATraceReadsFromThePowerUpOnWithRepeatsCollapsed) {
    const std::string trace =
        "100 pid 7 VeltoShell.exe LED_SR=0 -> LED_SR=0 LED_SG=0\n"
        "100 pid 7 VeltoShell.exe LED_SG=0 -> LED_SR=0 LED_SG=0\n"
        "120 pid 8 FirmwareHost.exe LED_SG=1 -> LED_SR=0 LED_SG=1\n"
        "121 pid 8 FirmwareHost.exe LED_SR=1 -> LED_SR=1 LED_SG=1\n";
    LedSequence found;
    std::string error;
    ASSERT_TRUE(velto_sim::ReadLedSequence(trace, &found, &error)) << error;
    EXPECT_EQ(Joined(found), "red off green both");
    ASSERT_TRUE(velto_sim::ReadLedSequence("", &found, &error));
    EXPECT_EQ(Joined(found), "red");

    for (const std::string& bad : {trace + "130 pid 8 cut off LED_SR=", trace + "LED_SR=2 -> LED_SR=2 LED_SG=0\n",
                                   std::string("garbage\n")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(velto_sim::ReadLedSequence(bad, &found, &error));
        EXPECT_NE(error.find("run/leds.log line "), std::string::npos) << error;
    }
}

TEST(MatrixLeds, TheDifferenceNamesTheFirstStateThatParts) {
    const LedSequence expected = velto_sim::ExpectedLedSequence(Expect("pll-band-b"), true);
    EXPECT_EQ(velto_sim::LedDifference(expected, expected), "");

    // One pulse short: the sequence ends two changes early.
    LedSequence shortOne = expected;
    shortOne.erase(shortOne.end() - 3, shortOne.end() - 1);
    const std::string difference = velto_sim::LedDifference(shortOne, expected);
    EXPECT_NE(difference.find("LEDs: state 15 is nothing, expected green"), std::string::npos) << difference;

    LedSequence noBlink = {"red", "off", "green", "both", "red", "both"};
    EXPECT_NE(velto_sim::LedDifference(noBlink, expected).find("state 5 is red, expected green"), std::string::npos)
        << velto_sim::LedDifference(noBlink, expected);
}

}  // namespace
