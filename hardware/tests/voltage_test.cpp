// Supply voltage limits text and the voltage test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HardwareTestSupport.h"
#include "config/GlobalParams.h"
#include "hardware/Voltage.h"
#include "platform/text.h"

namespace {

using hardware_testing::LoggedHardwareTest;
using sim_board::BoardConfig;

// The five measured supplies, entries ended by ";" and separated by tabs.
const wchar_t* const kFiveSupplies =
    L"5, V_MEAS1,  1.64, 0.05;\t6, V_MEAS2,  1.45, 0.03;\t7, V_MEAS3,  1.46, 0.05;\t9, V_MEAS4,  1.50, "
    L"0.04;\t10, V_MEAS5, 1.73, 0.06;";

// The return value and the four fields HWD_GetVoltageLimit should leave in the entry. Failing
// lookups are checked too, because the function fills in defaults even when it returns 0.
struct Expected {
    int result;
    int channel;
    std::wstring name;
    float nominal;
    float tolerance;
};

// Looks up one entry and compares the result and every field, so a row of a table also pins down
// what a partly read entry looks like.
void ExpectEntry(const wchar_t* text, unsigned index, const Expected& e) {
    sVOLTAGE_LIMIT entry{};
    // No row expects -1, so a lookup that leaves the nominal value untouched fails the comparison,
    // and the 5.0 expected after a failure must have been written by the call.
    entry.fNominal = -1;
    EXPECT_EQ(HWD_GetVoltageLimit(text, index, &entry), e.result);
    EXPECT_EQ(entry.ucChannel, e.channel);
    EXPECT_EQ(std::wstring(entry.wszName), e.name);
    EXPECT_FLOAT_EQ(entry.fNominal, e.nominal);
    EXPECT_FLOAT_EQ(entry.fTolerance, e.tolerance);
}

TEST(VoltageLimits, EntriesOfTheFiveSupplies) {
    const Expected expected[] = {
        {1, 5, L"V_MEAS1", 1.64f, 0.05f}, {1, 6, L"V_MEAS2", 1.45f, 0.03f}, {1, 7, L"V_MEAS3", 1.46f, 0.05f},
        {1, 9, L"V_MEAS4", 1.50f, 0.04f}, {1, 10, L"V_MEAS5", 1.73f, 0.06f}, {0, 0, L"", 5.0f, 10.0f},
    };
    // Index 5 is one past the last supply. It must give result 0 with the defaults: channel 0, no
    // name, 5.0 nominal and 10.0 tolerance.
    for (unsigned i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ExpectEntry(kFiveSupplies, i, expected[i]);
    }
}

TEST(VoltageLimits, EntryParsing) {
    struct Case {
        const wchar_t* text;
        unsigned index;
        Expected expected;
    };
    // One unreadable number makes the result 0, but the other fields are still filled: "5, V, abc,
    // 1" keeps channel 5 and tolerance 1 while the nominal value falls back to 5.0. Too few fields
    // give the defaults throughout. The two rows with eight entries show the limit on the list:
    // index 6 is found, index 7 is not, although the text has an entry there.
    const Case cases[] = {
        {L";; 5 ,V1,\t1.5 , 0.1 ;;", 0, {1, 5, L"V1", 1.5f, 0.1f}},           // empty entries, blanks
        {L"1,a,1,1;  ;2,b,2,2", 1, {1, 2, L"b", 2.0f, 2.0f}},               // a blank entry is empty
        {L"5, V_MEAS1, 1.64", 0, {0, 0, L"", 5.0f, 10.0f}},                 // three fields
        {L"5,,V,1,2", 0, {1, 5, L"V", 1.0f, 2.0f}},                         // empty field skipped
        {L"5, V, 1, 2, 9", 0, {1, 5, L"V", 1.0f, 2.0f}},                    // a fifth field is ignored
        {L"5, ABCDEFGHIJKLMNOPQ, 1, 1", 0, {1, 5, L"ABCDEFGHIJKLMN", 1.0f, 1.0f}},  // name cut to 14
        {L"x, V, 1, 1", 0, {0, 0, L"V", 1.0f, 1.0f}},                       // channel not a number
        {L"5, V, abc, 1", 0, {0, 5, L"V", 5.0f, 1.0f}},                     // nominal not a number
        {L"5, V, +1.5E0, -1e-1", 0, {1, 5, L"V", 1.5f, -0.1f}},
        {L"261, V, 1, 1", 0, {1, VOLTAGE_LIMIT_NO_CHANNEL, L"V", 1.0f, 1.0f}},  // never wraps to channel 5
        {L"-1, V, 1, 1", 0, {1, VOLTAGE_LIMIT_NO_CHANNEL, L"V", 1.0f, 1.0f}},
        {L"1,a,1,1;2,a,1,1;3,a,1,1;4,a,1,1;5,a,1,1;6,a,1,1;7,a,1,1;8,a,1,1", 6, {1, 7, L"a", 1.0f, 1.0f}},
        {L"1,a,1,1;2,a,1,1;3,a,1,1;4,a,1,1;5,a,1,1;6,a,1,1;7,a,1,1;8,a,1,1", 7, {0, 0, L"", 5.0f, 10.0f}},
        {L"", 0, {0, 0, L"", 5.0f, 10.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PLAT_WideToUtf8(c.text));
        ExpectEntry(c.text, c.index, c.expected);
    }
}

// Fixture that opens the PMI and lets each test rewrite the global limits text and the simulated
// converter inputs. The limits text is process-wide, so it is saved before and put back after each
// test.
class VoltageTest : public LoggedHardwareTest {
protected:
    void SetUp() override {
        LoggedHardwareTest::SetUp();
        ASSERT_EQ(PMI_Open(), RET_OK);
        StringCchCopyW(m_saved, 260, g_wstrHWTestVoltage_Limits);
        // Comes after PMI_Open so that the counts taken from Requests hold only calls made by the
        // test itself.
        ClearCalls();
    }
    void TearDown() override {
        StringCchCopyW(g_wstrHWTestVoltage_Limits, 260, m_saved);
        LoggedHardwareTest::TearDown();
    }
    // Replaces the text HWD_VoltageTest works from. The buffer holds 259 characters and a
    // terminator; longer text would be cut.
    void Limits(const std::wstring& text) { StringCchCopyW(g_wstrHWTestVoltage_Limits, 260, text.c_str()); }
    // What the converter reads on channel 5 for `volts` at its input.
    float Reading(double volts) {
        // The voltage stays set after the call, so a following HWD_VoltageTest measures the same
        // input. The result has passed through converter digits and can differ slightly from
        // `volts`, which is why tests compare against the reading and not the voltage they asked
        // for.
        Change([&](BoardConfig& b) { b.converter.volts[5] = volts; });
        unsigned short digits = 0;
        EXPECT_EQ(PMI_AdcDigitGet(5, &digits), RET_OK);
        float reading = 0;
        PMI_ADCCalcVolt(digits, &reading);
        return reading;
    }
    // Three decimals, the form in which the trace lines show voltages.
    static std::string Volts(float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
        return text;
    }
    // Nine significant digits are enough for a float to survive the trip through text unchanged,
    // which the tests with a limit exactly on the reading depend on.
    static std::wstring Exact(float v) { return PLAT_FormatStringW(L"%.9g", static_cast<double>(v)); }
    wchar_t m_saved[260] = {};
};

TEST_F(VoltageTest, TheDemoBoardPassesTheFiveSupplies) {
    Limits(kFiveSupplies);
    EXPECT_EQ(HWD_VoltageTest(), RET_OK);
    EXPECT_TRUE(TraceLines().empty());
    // One converter request for each of the five entries.
    EXPECT_EQ(Requests("PMI1").size(), 5u);
}

TEST_F(VoltageTest, BothBoundsBelongToTheFailure) {
    // Limits placed exactly on a reading (the sums stay exact within one binade).
    const float r = Reading(1.59);
    struct Case {
        const char* name;
        std::wstring limits;
        double volts;
        eReturnCode result;
        std::string line;
    };
    // With 1.64 and 0.05 the allowed band runs from about 1.59 to 1.69, so 1.55 is too low, 1.60
    // passes and 1.75 is too high. The last two rows build the band around the reading r, about
    // 1.59: a nominal value of r + 0.25 puts the low bound on r, and r - 0.25 puts the high bound
    // there.
    const Case cases[] = {
        {"below low", L"5, V_MEAS1, 1.64, 0.05", 1.55, RET_OUT_OF_LIMITS, "too low"},
        {"passes", L"5, V_MEAS1, 1.64, 0.05", 1.60, RET_OK, ""},
        {"above high", L"5, V_MEAS1, 1.64, 0.05", 1.75, RET_OUT_OF_LIMITS, "too high"},
        {"equal to low", L"5, V_MEAS1, " + Exact(r + 0.25f) + L", 0.25", 1.59, RET_OUT_OF_LIMITS, "too low"},
        {"equal to high", L"5, V_MEAS1, " + Exact(r - 0.25f) + L", 0.25", 1.59, RET_OUT_OF_LIMITS, "too high"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Limits(c.limits);
        // Must run before HWD_VoltageTest, since it also puts this case's voltage on the board.
        const float reading = Reading(c.volts);
        sVOLTAGE_LIMIT entry{};
        ASSERT_EQ(HWD_GetVoltageLimit(c.limits.c_str(), 0, &entry), 1);
        // Only the two rows on a bound use 1.59, and the same literal compares equal exactly.
        if (c.volts == 1.59) {
            // The reading sits exactly on the bound.
            EXPECT_TRUE(entry.fNominal - entry.fTolerance == reading || entry.fNominal + entry.fTolerance == reading);
        }
        ClearTrace();
        EXPECT_EQ(HWD_VoltageTest(), c.result);
        std::vector<std::string> expected;
        // The expected line is built from the parsed entry and the real reading, so rounding
        // matches the code under test. With an empty `line` the list stays empty, and any trace
        // output fails the case.
        if (c.line == "too low") {
            expected.push_back("Voltage [V_MEAS1] too low  " + Volts(reading) + "V <= " +
                               Volts(entry.fNominal - entry.fTolerance) + "V");
        } else if (c.line == "too high") {
            expected.push_back("Voltage [V_MEAS1] too high  " + Volts(reading) + "V >= " +
                               Volts(entry.fNominal + entry.fTolerance) + "V");
        }
        EXPECT_EQ(TraceLines(), expected);
    }
}

TEST_F(VoltageTest, EveryEntryIsCheckedAndTheLastFailureCounts) {
    // A later good reading does not clear an earlier failure, but a later failure replaces it: a
    // failed reading followed by 1.45 against a high bound of 1.1 gives RET_OUT_OF_LIMITS, and the
    // reverse order gives RET_FAILED. In the three-field case, entry A would fail at 9.0, so
    // RET_OK with one reading shows it was never reached.
    struct Case {
        const char* name;
        const wchar_t* limits;
        std::string failingChannels;
        eReturnCode result;
        // A reading that fails still counts as a call; channel 261 is turned down before the
        // converter is asked.
        std::size_t readings;  // converter calls
    };
    // The board reads about 1.64, 1.45 and 1.46 V on channels 5, 6 and 7.
    const Case cases[] = {
        {"empty text reads nothing", L"", "", RET_OK, 0},
        {"first too low, second fine", L"5, A, 2.0, 0.1; 6, B, 1.45, 0.03", "", RET_OUT_OF_LIMITS, 2},
        {"a three-field entry ends the list", L"6, B, 1.45, 0.03; 7, C, 1.46; 5, A, 9.0, 0.1", "", RET_OK, 1},
        {"failed reading, then too high", L"5, A, 1.64, 0.05; 6, B, 1.0, 0.1", "5", RET_OUT_OF_LIMITS, 2},
        {"too high, then failed reading", L"6, B, 1.0, 0.1; 5, A, 1.64, 0.05", "5", RET_FAILED, 2},
        {"no converter channel", L"261, A, 1.64, 0.05", "", RET_FAILED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every case, also to the empty text, so that a failing channel does not carry
        // over into the next one.
        Change([&](BoardConfig& b) { b.converter.failingChannels = c.failingChannels; });
        Limits(c.limits);
        ClearCalls();
        EXPECT_EQ(HWD_VoltageTest(), c.result);
        EXPECT_EQ(Requests("PMI1").size(), c.readings);
    }
}

}  // namespace
