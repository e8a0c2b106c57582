// Battery characteristic file, charge state lookup and filters, power line, buffer battery.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "HardwareTestSupport.h"
#include "config/GlobalParams.h"
#include "hardware/Battery.h"

namespace {

using hardware_testing::HardwareTest;
using sim_board::BoardConfig;
using Volts = std::array<float, BATTERY_STEPS>;

// The keys of a row's voltages in the file, from full to empty. Volts uses the same order, so
// index 3 is the 70 per cent step and index 11 the 0 per cent step.
const char* const kStepNames[BATTERY_STEPS] = {"100", "90", "80", "70", "60", "50",
                                               "40",  "30", "20", "10", "5",  "0"};
// The two curves differ enough for a result to show which row was used: 7.55 V is 70 per cent on
// the cold row and 30 on the warm one.
const Volts kCold = {8.0f, 7.8f, 7.6f, 7.5f, 7.4f, 7.3f, 7.2f, 7.1f, 7.0f, 6.8f, 6.6f, 6.2f};
// The 90 and the 80 step share 8.2 V on purpose of the flat stretch case below.
const Volts kWarm = {8.4f, 8.2f, 8.2f, 8.0f, 7.8f, 7.7f, 7.6f, 7.5f, 7.4f, 7.2f, 7.0f, 6.5f};

// Builds one complete row section: its number as the section name, the temperature, then all
// twelve voltages.
std::string Row(int number, float temp, const Volts& volts) {
    char line[64];
    std::snprintf(line, sizeof line, "[%d]\nTemp=%g\n", number, static_cast<double>(temp));
    std::string text = line;
    for (unsigned i = 0; i < BATTERY_STEPS; ++i) {
        std::snprintf(line, sizeof line, "%s=%g\n", kStepNames[i], static_cast<double>(volts[i]));
        text += line;
    }
    return text;
}

// Builds the filter section. Values are printed unchecked, so tests can also pass sizes and
// hystereses that the loader replaces.
std::string Filter(int sizeTemp, double hystTemp, int sizeVoltage, double hystVoltage) {
    char text[160];
    std::snprintf(text, sizeof text, "[Filter]\nFilterSizeTemp=%d\nHystereseTemp=%g\nFilterSizeVltge=%d\nHystereseVltge=%g\n",
                  sizeTemp, hystTemp, sizeVoltage, hystVoltage);
    return text;
}

// Rows 0 (-10 degrees) and 1 (20 degrees), filter windows 4.
std::string TwoRows(int windows = 4) { return Filter(windows, 1.0, windows, 0.02) + Row(0, -10, kCold) + Row(1, 20, kWarm); }

// The battery table, the filters and the two low battery limits are global state. Each test starts
// with the first two reset, and the limits a loaded file may have changed are put back afterwards.
class BatteryTest : public ::testing::Test {
protected:
    void SetUp() override {
        HWD_ResetBatteryState();
        m_startup = g_usLowBatLimit_startup;
        m_running = g_usLowBatLimit_running;
    }
    void TearDown() override {
        g_usLowBatLimit_startup = m_startup;
        g_usLowBatLimit_running = m_running;
        HWD_ResetBatteryState();
    }
    // Looks up the charge and checks the return code on the way. The preset of -1 is no valid
    // charge, so it shows when the lookup wrote nothing. Each call also feeds both filters, so
    // earlier readings influence later ones until a table is loaded again.
    static float State(float volts, float celsius, eReturnCode expected = RET_OK) {
        float percent = -1;
        EXPECT_EQ(GetBatteryState(volts, celsius, &percent), expected);
        return percent;
    }
    WORD m_startup = 0;
    WORD m_running = 0;
};

TEST_F(BatteryTest, WithoutATableTheChargeIsThirtyThreePercent) {
    EXPECT_FLOAT_EQ(State(8.0f, 20.0f, RET_CHECK_FAILED), 33.0f);
    ASSERT_EQ(HWD_LoadBatteryText(TwoRows()), RET_OK);
    // At 20 degrees the warm row applies, and 8.0 V is exactly its 70 per cent voltage.
    EXPECT_FLOAT_EQ(State(8.0f, 20.0f), 70.0f);
    // A failed load leaves no table behind.
    ASSERT_EQ(HWD_LoadBatteryText(Row(0, 0, {8, 7, 6, 5, 4, 3, 2, 1, 0.5f, 0.4f, 0.3f, 0})), RET_CHECK_FAILED);
    EXPECT_FALSE(HWD_BatteryTable().bValid);
    EXPECT_FLOAT_EQ(State(8.0f, 20.0f, RET_CHECK_FAILED), 33.0f);
}

TEST_F(BatteryTest, LoadingBoundsTheFilterAndTakesTheLimits) {
    struct Case {
        std::string filter;
        WORD sizeTemp;
        float hystTemp;
        WORD sizeVoltage;
        float hystVoltage;
    };
    // Window sizes of 0, -2, 11 and 12 all become 10. A hysteresis of 0 or above the default
    // becomes the default, 3 degrees or 0.05 V, while a negative one is kept in the table. A
    // missing section gives the defaults too.
    const Case cases[] = {
        {Filter(4, 1.0, 6, 0.02), 4, 1.0f, 6, 0.02f},
        {Filter(0, 0, 0, 0), 10, 3.0f, 10, 0.05f},
        {Filter(11, 3.5, 12, 0.06), 10, 3.0f, 10, 0.05f},
        {"", 10, 3.0f, 10, 0.05f},
        {Filter(-2, -1.0, 3, -0.01), 10, -1.0f, 3, -0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ASSERT_EQ(HWD_LoadBatteryText(c.filter + Row(0, 20, kWarm)), RET_OK);
        const sBATTERY_TABLE& t = HWD_BatteryTable();
        EXPECT_EQ(t.usFilterSizeTemp, c.sizeTemp);
        EXPECT_FLOAT_EQ(t.fHystereseTemp, c.hystTemp);
        EXPECT_EQ(t.usFilterSizeVltge, c.sizeVoltage);
        EXPECT_FLOAT_EQ(t.fHystereseVltge, c.hystVoltage);
        // The filters keep the hysteresis as a magnitude.
        EXPECT_FLOAT_EQ(HWD_BatteryFilterTemp().fHysterese, std::fabs(c.hystTemp));
        EXPECT_FLOAT_EQ(HWD_BatteryFilterVoltage().fHysterese, std::fabs(c.hystVoltage));
    }

    ASSERT_EQ(HWD_LoadBatteryText("[LowBat]\nStartup=0\nRunning=7\n" + Row(0, 20, kWarm)), RET_OK);
    // This expects the limit to be 10 when the test starts, which is why the fixture restores it
    // after every test.
    EXPECT_EQ(g_usLowBatLimit_startup, 10);  // 0 keeps the limit
    EXPECT_EQ(g_usLowBatLimit_running, 7);
    ASSERT_EQ(HWD_LoadBatteryText("[LowBat]\nStartup=15\n" + Row(0, 20, kWarm)), RET_OK);
    EXPECT_EQ(g_usLowBatLimit_startup, 15);
    // A limit the file does not name keeps its value from the load before, here 7.
    EXPECT_EQ(g_usLowBatLimit_running, 7);
    // Names are compared exactly: "lowbat" is a row section (row 0) and changes no limit.
    ASSERT_EQ(HWD_LoadBatteryText("[lowbat]\nStartup=30\n" + Row(0, 20, kWarm)), RET_OK);
    EXPECT_EQ(g_usLowBatLimit_startup, 15);
}

TEST_F(BatteryTest, RowsAndTheirVoltages) {
    ASSERT_EQ(HWD_LoadBatteryText(TwoRows()), RET_OK);
    const sBATTERY_TABLE& t = HWD_BatteryTable();
    EXPECT_EQ(t.usRowCount, 2);
    EXPECT_FLOAT_EQ(t.aRows[0].fTemp, -10.0f);
    EXPECT_FLOAT_EQ(t.aRows[1].afVolt[11], 6.5f);
    // A row the file did not fill holds -1000 degrees.
    EXPECT_FLOAT_EQ(t.aRows[2].fTemp, -1000.0f);

    // A row without one of its voltages makes the file unusable.
    std::string missing = TwoRows();
    // rfind picks the last "50=", which belongs to the warm row; the erased length covers the
    // whole line with its line end.
    missing.erase(missing.rfind("50="), std::string("50=7.7\n").size());
    EXPECT_EQ(HWD_LoadBatteryText(missing), RET_CHECK_FAILED);
    // A section "[25]" stores nothing.
    ASSERT_EQ(HWD_LoadBatteryText(TwoRows() + "[25]\n100=9.9\n"), RET_OK);
    for (const sBATTERY_ROW& row : t.aRows) EXPECT_NE(row.afVolt[0], 9.9f);
    // A temperature without any voltages is no usable row either.
    EXPECT_EQ(HWD_LoadBatteryText("[0]\nTemp=1\n"), RET_CHECK_FAILED);
}

TEST_F(BatteryTest, RowCountBeyondTheTableNeverIndexesPastIt) {
    // Nineteen rows, a "Temp" of a row that is not stored, then row 19: 21 "Temp" keys.
    std::string text = Filter(1, 1, 1, 0.01);
    for (int r = 0; r < 19; ++r) text += Row(r, static_cast<float>(r * 5), kCold);
    // Section 25 lies outside the table, yet its "Temp" key is still counted, which makes the row
    // count larger than the number of stored rows.
    text += "[25]\nTemp=200\n";
    text += Row(19, 95, kWarm);
    ASSERT_EQ(HWD_LoadBatteryText(text), RET_OK);
    // 19 rows, the key in section 25 and row 19 make 21, one more than the table's 20 rows.
    EXPECT_EQ(HWD_BatteryTable().usRowCount, 21);
    // Far above every row the last stored row (19) is used, never one beyond the table.
    EXPECT_FLOAT_EQ(State(8.1f, 500.0f), 70.0f);
}

TEST_F(BatteryTest, AFullTableEndsTheFile) {
    std::string text;
    for (int r = 0; r < 20; ++r) text += Row(r, static_cast<float>(r), kWarm);
    // Entries after the twentieth complete row are not read any more.
    text += "[0]\nTemp=77\n[LowBat]\nStartup=44\n";
    ASSERT_EQ(HWD_LoadBatteryText(text), RET_OK);
    EXPECT_EQ(HWD_BatteryTable().usRowCount, 20);
    // Row 0 keeps its own 0 degrees instead of 77, and the limit below is not set to 44, so
    // neither late section was read.
    EXPECT_FLOAT_EQ(HWD_BatteryTable().aRows[0].fTemp, 0.0f);
    EXPECT_EQ(g_usLowBatLimit_startup, m_startup);
}

TEST_F(BatteryTest, NearestRowAndChargeSteps) {
    struct Case {
        const char* name;
        float volts;
        float celsius;
        float percent;
    };
    // The row nearest in temperature is used, and on it the highest step whose voltage the reading
    // reaches. Between -10 and 20 degrees the midpoint is 5. On the warm row 8.3 V is below the
    // 8.4 V of the 100 step but above the 8.2 V shared by 90 and 80, and the lower of these two is
    // given.
    const Case cases[] = {
        {"4.9 degrees: the cold row", 7.55f, 4.9f, 70.0f},
        {"5.0 degrees, the midpoint: the warm row", 7.55f, 5.0f, 30.0f},
        {"flat stretch gives its lower step", 8.3f, 20.0f, 80.0f},
        {"equal to a step voltage", 8.0f, 20.0f, 70.0f},
        {"above the 100 voltage", 9.0f, 20.0f, 100.0f},
        {"below the 0 voltage", 6.0f, 20.0f, 0.0f},
        {"between the 10 and the 5 voltage", 7.1f, 20.0f, 5.0f},
        {"between the 5 and the 0 voltage", 6.8f, 20.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reload, the readings of the case before would be averaged into this one.
        ASSERT_EQ(HWD_LoadBatteryText(TwoRows()), RET_OK);  // fresh filters
        EXPECT_FLOAT_EQ(State(c.volts, c.celsius), c.percent);
    }
}

TEST_F(BatteryTest, FiltersAverageAndRestartOnAJump) {
    ASSERT_EQ(HWD_LoadBatteryText(TwoRows(4)), RET_OK);
    // Four equal readings fill the window, so the average stands at exactly 8.0 V before the
    // fifth.
    for (int i = 0; i < 4; ++i) State(8.0f, 20.0f);
    // Window 4: the fifth reading moves the average by a quarter.
    EXPECT_FLOAT_EQ(State(9.0f, 20.0f), 80.0f);
    // 8.0 + (9.0 - 8.0) / 4 = 8.25 V, which lies on the flat stretch and so gives 80 per cent
    // above. The count stays at the window size.
    EXPECT_FLOAT_EQ(HWD_BatteryFilterVoltage().fValue, 8.25f);
    EXPECT_EQ(HWD_BatteryFilterVoltage().usCount, 4);

    // A charger plugged in: a jump of more than 2 V restarts the filter with the new reading.
    ASSERT_EQ(HWD_LoadBatteryText(TwoRows(4)), RET_OK);
    // From 6.9 V to 9.4 V is a jump of 2.5 V. Averaged in, it would give only 7.525 V and 30 per
    // cent; after the restart the full 9.4 V counts and the charge is 100.
    for (int i = 0; i < 4; ++i) State(6.9f, 20.0f);
    EXPECT_FLOAT_EQ(State(9.4f, 20.0f), 100.0f);
    EXPECT_FLOAT_EQ(HWD_BatteryFilterVoltage().fValue, 9.4f);
    EXPECT_EQ(HWD_BatteryFilterVoltage().usCount, 1);

    // The temperature filter averages over its window too (no restart).
    ASSERT_EQ(HWD_LoadBatteryText(TwoRows(2)), RET_OK);
    // With a window of 2 each reading moves the value halfway: 0, then 5, then 7.5, then 7.5 + (30
    // - 7.5) / 2 = 18.75. The last step shows that even a jump of 22.5 degrees is averaged.
    const float temps[] = {0.0f, 10.0f, 10.0f, 30.0f};
    const float filtered[] = {0.0f, 5.0f, 7.5f, 18.75f};
    for (int i = 0; i < 4; ++i) {
        State(8.0f, temps[i]);
        EXPECT_FLOAT_EQ(HWD_BatteryFilterTemp().fValue, filtered[i]);
    }
}

// Runs the battery functions against the simulated board, with the buses, the converter and the
// GPIO driver open.
class BatteryBoardTest : public HardwareTest {
protected:
    void SetUp() override {
        HardwareTest::SetUp();
        // Waits in the code under test take no time; TearDown sets the scale back, since it
        // outlives the fixture.
        platform::SetTimeScale(0);
        OpenBuses();
        ASSERT_EQ(PMI_Open(), RET_OK);
        ASSERT_EQ(GPIO_Open(), RET_OK);
        // The sensor is reached over I2C, so its conversions can only be started once the buses
        // are open.
        ASSERT_EQ(DS1631_Command(sMainboardTemp, DS1631_START_CONVERT), RET_OK);
    }
    void TearDown() override {
        platform::SetTimeScale(1);
        HardwareTest::TearDown();
    }
};

TEST_F(BatteryBoardTest, ReadBatteryStateMeasuresAndLooksUp) {
    m_device.WriteFile(L"\\NAND Flash\\test.bci", TwoRows());
    ASSERT_EQ(GetBattIniFile(L"\\NAND Flash\\test.bci"), RET_OK);
    EXPECT_EQ(GetBattIniFile(L"\\NAND Flash\\missing.bci"), RET_CHECK_FAILED);
    // Loads the good file again after the failed attempt with the missing one.
    ASSERT_EQ(GetBattIniFile(L"\\NAND Flash\\test.bci"), RET_OK);

    struct Case {
        const char* name;
        std::function<void(BoardConfig&)> board;
        eReturnCode result;
        float volts;
        float celsius;
        float percent;  // -1: not written
    };
    // 7.6 V reads 631 digits, which is 7.6055 V through the divider.
    const float measured = static_cast<float>(631 * 2.3 * 0.0009775171 * 5.36);
    // The healthy case uses the warm row, where the measured voltage lies between 7.7 V and 7.6 V
    // and gives 40 per cent. When one of the two readings fails, the call fails and the charge is
    // not written, but both other outputs are: 22 degrees stands in for the silent sensor and 7.5
    // V for the failing channel.
    const Case cases[] = {
        {"healthy", [](BoardConfig& b) { b.mainboardTemp.celsius = 21.0; }, RET_OK, measured, 21.0f, 40.0f},
        {"sensor silent", [](BoardConfig& b) { b.mainboardTemp.chip.present = false; }, RET_FAILED, measured, 22.0f, -1},
        {"battery channel fails", [](BoardConfig& b) { b.converter.failingChannels = "8"; }, RET_FAILED, 7.5f, 31.5f,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(GetBattIniFile(L"\\NAND Flash\\test.bci"), RET_OK);
        // Back to a default board first, so the fault of the case before does not carry over.
        Change([](BoardConfig& b) { b = BoardConfig{}; });
        Change(c.board);
        float volts = 0, celsius = 0, percent = -1;
        EXPECT_EQ(HWD_ReadBatteryState(&volts, &celsius, &percent), c.result);
        EXPECT_FLOAT_EQ(volts, c.volts);
        EXPECT_FLOAT_EQ(celsius, c.celsius);
        EXPECT_FLOAT_EQ(percent, c.percent);
    }
    // Both readings fine, but no table: the lookup's 33 per cent and 408.
    HWD_ResetBatteryState();
    // The last case left the converter channel failing, so the board is made healthy again; only
    // the table is absent now.
    Change([](BoardConfig& b) { b = BoardConfig{}; });
    float volts = 0, celsius = 0, percent = -1;
    // The lookup's own code is not passed on: the call returns RET_FAILED, though the 33 per cent
    // is still written.
    EXPECT_EQ(HWD_ReadBatteryState(&volts, &celsius, &percent), RET_FAILED);
    EXPECT_FLOAT_EQ(percent, 33.0f);
}

TEST_F(BatteryBoardTest, PowerLineFollowsPwrExt) {
    Change([](BoardConfig& b) { b.power.externalPower = true; });
    EXPECT_TRUE(IsPowerLine());
    Change([](BoardConfig& b) { b.power.externalPower = false; });
    EXPECT_FALSE(IsPowerLine());
    // A failed read keeps the level read before.
    Change([](BoardConfig& b) { b.gpio.driver.fails = true; b.power.externalPower = true; });
    EXPECT_FALSE(IsPowerLine());
}

TEST_F(BatteryBoardTest, BufferBatteryIsSwitchedOnForTheReading) {
    Change([](BoardConfig& b) { b.power.bufferBatteryVolts = 3.1; });
    // Drops the calls recorded during SetUp, so the sequence below holds only those of the
    // reading.
    ClearCalls();
    float volts = 0;
    ASSERT_EQ(HWD_ReadLiBattery(&volts), RET_OK);
    EXPECT_NEAR(volts, 3.1f, 0.005f);
    std::vector<std::string> sequence;
    // Keeps the GPIO and converter requests in one list, because their order relative to each
    // other is what is checked.
    for (const auto& call : m_calls) {
        if (call.driver == "GIO1" || call.driver == "PMI1") sequence.push_back(call.request);
    }
    // The test pin must be set before the conversion and cleared after it.
    EXPECT_EQ(sequence, (std::vector<std::string>{"set port 3 pin 31 (LI_TEST) = 1", "converter reading of channel 11",
                                                  "set port 3 pin 31 (LI_TEST) = 0"}));

    // A failed reading counts as 0 digits; a pin that cannot be set fails with 0 V.
    Change([](BoardConfig& b) { b.converter.failingChannels = "11"; });
    EXPECT_EQ(HWD_ReadLiBattery(&volts), RET_OK);
    EXPECT_FLOAT_EQ(volts, 0.0f);
    // The converter works again here, so the failure comes from the pin alone.
    Change([](BoardConfig& b) { b.converter.failingChannels = ""; b.gpio.driver.fails = true; });
    // The preset of 9 shows that 0 V is really written on failure.
    volts = 9;
    EXPECT_EQ(HWD_ReadLiBattery(&volts), RET_FAILED);
    EXPECT_FLOAT_EQ(volts, 0.0f);
}

}  // namespace
