// Opening the drivers, HWD_Init, pins, converter, SPI and the flash check.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "HardwareTestSupport.h"
#include "hardware/Ddc.h"

namespace {

using hardware_testing::HardwareTest;
using sim_board::BoardConfig;

using HwdInitTest = HardwareTest;

TEST_F(HwdInitTest, HealthyBoardInitialisesAndStartsTheMainboardSensor) {
    Change([](BoardConfig& c) { c.mainboardTemp.celsius = 27.25; });
    ASSERT_EQ(HWD_Init(), RET_OK);
    // The knob driver ROT1 has no handle in this list, so its open shows only in the request log
    // below.
    for (HANDLE h : {g_hFpga, g_hDdc, g_hPmi, g_hPwm, g_hGpio, g_hSpi, g_ahI2c[0], g_ahI2c[1], g_ahI2c[2]}) {
        EXPECT_TRUE(HWD_IsOpen(h));
    }
    EXPECT_EQ(Requests("ROT1"), (std::vector<std::string>{"open", "configure 180"}));
    // These buses carry further transfers after the set-up, so only the first two requests are
    // compared. Should there be fewer, resize fills up with empty strings and the comparison fails
    // without reading past the end.
    auto firstTwo = [this](const std::string& driver) {
        std::vector<std::string> requests = Requests(driver);
        requests.resize(2);
        return requests;
    };
    EXPECT_EQ(firstTwo("I2C3"), (std::vector<std::string>{"open", "set clock 300000 Hz"}));
    EXPECT_EQ(firstTwo("I2C1"), (std::vector<std::string>{"open", "set clock 100000 Hz"}));
    // Then the RF board comes up, the DDC takes configuration 1 and the bridge is reset.
    EXPECT_EQ(m_board->Snapshot().rfBand, 2);
    EXPECT_EQ(Requests("DDC1").size(), 2u + DDC_TABLE_RECORDS);  // open, initialise, the table
    // Index 2 is the first transfer after the open and the clock setting, so this also fixes that
    // nothing else on the bus comes before the bridge reset.
    EXPECT_EQ(Requests("I2C1")[2], "0x4D write [70 08]");
    // 12-bit resolution, continuous conversion.
    EXPECT_EQ(Messages(2, 0x4F).back().bytes, std::vector<BYTE>{0x51});
    float celsius = 0;
    ASSERT_EQ(DS1631_TempGet(sMainboardTemp, &celsius), RET_OK);
    EXPECT_FLOAT_EQ(celsius, 27.25f);
}

TEST_F(HwdInitTest, OneMissingOrFailingPartFailsInitButEverythingElseOpens) {
    struct Case {
        const char* name;
        std::function<void(BoardConfig&)> fault;
        eReturnCode result;
        // Compared by address and not by value, because the handles change with each open while
        // the global variables stay where they are.
        HANDLE* unopened;  // the handle that stays closed, or null
    };
    // A driver that is not present cannot be opened and leaves its handle closed. One that merely
    // fails still opens, so HWD_Init reports the error while all nine handles are usable. ROT1 has
    // no handle in the list, hence the null in its row.
    const Case cases[] = {
        {"PWM1 missing", [](BoardConfig& c) { c.pwm.present = false; }, RET_FAILED, &g_hPwm},
        {"FPG1 missing", [](BoardConfig& c) { c.fpga.driver.present = false; }, RET_FAILED, &g_hFpga},
        {"I2C3 missing", [](BoardConfig& c) { c.i2c[2].driver.present = false; }, RET_FAILED, &g_ahI2c[2]},
        {"ROT1 missing", [](BoardConfig& c) { c.rot.present = false; }, RET_FAILED, nullptr},
        {"DDC1 initialise fails", [](BoardConfig& c) { c.ddc.driver.fails = true; }, RET_FAILED, nullptr},
        {"GIO1 initialise fails", [](BoardConfig& c) { c.gpio.driver.fails = true; }, RET_FAILED, nullptr},
        {"I2C2 clock fails", [](BoardConfig& c) { c.i2c[1].driver.fails = true; }, RET_FAILED, nullptr},
        {"mainboard sensor silent", [](BoardConfig& c) { c.mainboardTemp.chip.present = false; }, RET_FAILED, nullptr},
        // The knob's answer to its configure call does not count.
        {"ROT1 call fails", [](BoardConfig& c) { c.rot.fails = true; }, RET_OK, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_config = BoardConfig{};
        c.fault(m_config);
        Rebuild();
        EXPECT_EQ(HWD_Init(), c.result);
        for (HANDLE* h : {&g_hFpga, &g_hDdc, &g_hPmi, &g_hPwm, &g_hGpio, &g_hSpi, &g_ahI2c[0], &g_ahI2c[1], &g_ahI2c[2]}) {
            // With a null in unopened the right side is true for every handle, so all must be
            // open; otherwise exactly the named one must be closed.
            EXPECT_EQ(HWD_IsOpen(*h), h != c.unopened);
        }
    }
}

TEST_F(HwdInitTest, FunctionsOfDriversThatAreNotOpenFail) {
    // The 7 is a marker: a failed conversion must leave the caller's variable as it was.
    unsigned short digits = 7;
    EXPECT_EQ(PMI_AdcDigitGet(ADC_V_BATT, &digits), RET_FAILED);
    EXPECT_EQ(digits, 7);
    EXPECT_EQ(GPIODEF_PinSet(&sLED_SG), RET_FAILED);
    EXPECT_EQ(SPI_Write24(0x123456), RET_FAILED);
    EXPECT_EQ(I2C_SetFrequency(2, 100000), RET_FAILED);
    LONG result = 0;
    BYTE data = 0;
    EXPECT_EQ(I2C_Write(2, 0x4F, 1, &data, &result), RET_FAILED);
    // Bus numbers run from 1 to 3. A transfer on bus 4 reports the same RET_FAILED as one on a
    // closed bus, while I2C_Init tells a bad number apart with RET_OUT_OF_RANGE.
    EXPECT_EQ(I2C_Write(4, 0x4F, 1, &data, &result), RET_FAILED);
    EXPECT_EQ(I2C_Init(0), RET_OUT_OF_RANGE);
    EXPECT_EQ(I2C_Init(4), RET_OUT_OF_RANGE);
    // An open that fails later leaves the handle unusable.
    Change([](BoardConfig& c) { c.converter.driver.present = false; });
    EXPECT_EQ(PMI_Open(), RET_FAILED);
    EXPECT_EQ(PMI_AdcDigitGet(ADC_V_BATT, &digits), RET_FAILED);
}

using PinTest = HardwareTest;

TEST_F(PinTest, PinsWriteTheRecordLevelAndReadIntoTheRecord) {
    ASSERT_EQ(GPIO_Open(), RET_OK);
    // The two LEDs get opposite levels, so a call that mixed up the pins or ignored the record
    // would show in the snapshot.
    sLED_SR.ulLevel = 0;
    sLED_SG.ulLevel = 1;
    ASSERT_EQ(GPIODEF_PinSet(&sLED_SR), RET_OK);
    ASSERT_EQ(GPIODEF_PinSet(&sLED_SG), RET_OK);
    EXPECT_FALSE(m_board->Snapshot().ledRed);
    EXPECT_TRUE(m_board->Snapshot().ledGreen);

    // PWR_EXT: level 1 without external power.
    sPWR_EXT.ulLevel = 5;
    // The 5 set before is a level no pin returns, so reading 1 proves that the record was really
    // written.
    ASSERT_EQ(GPIODEF_PinGet(&sPWR_EXT), RET_OK);
    EXPECT_EQ(sPWR_EXT.ulLevel, 1u);
    Change([](BoardConfig& c) { c.power.externalPower = true; });
    ASSERT_EQ(GPIODEF_PinGet(&sPWR_EXT), RET_OK);
    EXPECT_EQ(sPWR_EXT.ulLevel, 0u);

    // A failed read keeps the previous level.
    Change([](BoardConfig& c) { c.gpio.driver.fails = true; });
    EXPECT_EQ(GPIODEF_PinGet(&sPWR_EXT), RET_FAILED);
    EXPECT_EQ(sPWR_EXT.ulLevel, 0u);
    // The pin records are globals that outlive this test, so the LED levels changed at its start
    // are set again for whatever runs after it.
    sLED_SR.ulLevel = 1;
    sLED_SG.ulLevel = 0;
}

using ConverterTest = HardwareTest;

TEST_F(ConverterTest, ChannelDigitsAndVolts) {
    ASSERT_EQ(PMI_Open(), RET_OK);
    Change([](BoardConfig& c) { c.power.batteryVolts = 7.6; });
    unsigned short digits = 0;
    ASSERT_EQ(PMI_AdcDigitGet(ADC_V_BATT, &digits), RET_OK);
    // 7.6 V divided by 5.36 is 1.418 V at the converter; of the 2.3 V full scale that is 1.418 /
    // 2.3 * 1023 = 630.7, rounded to 631. One digit is worth about 0.012 V of battery voltage,
    // which is why the way back allows 0.02.
    EXPECT_EQ(digits, 631);
    float volts = 0;
    PMI_ADCCalcVolt(digits, &volts);
    EXPECT_NEAR(volts * 5.36f, 7.6f, 0.02f);
    PMI_ADCCalcVolt(1023, &volts);
    EXPECT_NEAR(volts, 2.3f, 1e-6f);
    PMI_ADCCalcVolt(0, &volts);
    EXPECT_EQ(volts, 0.0f);
    EXPECT_EQ(PMI_AdcDigitGet(16, &digits), RET_OUT_OF_RANGE);
    EXPECT_STREQ(PMI_ChannelName(ADC_V_MEAS6), L"ADC_V_MEAS6");
    EXPECT_STREQ(PMI_ChannelName(8), L"ADC_V_BATT");
    EXPECT_EQ(PMI_ChannelName(16), nullptr);
    // Channel 8 is ADC_V_BATT, as the name lookup above shows, so only the battery conversion is
    // made to fail.
    Change([](BoardConfig& c) { c.converter.failingChannels = "8"; });
    digits = 99;
    EXPECT_EQ(PMI_AdcDigitGet(ADC_V_BATT, &digits), RET_FAILED);
    EXPECT_EQ(digits, 99);
}

using SpiTest = HardwareTest;

TEST_F(SpiTest, WordsGoOutOnTheirChannel) {
    ASSERT_EQ(SPI_Open(), RET_OK);
    ASSERT_EQ(SPI_Write24(0x9F8013), RET_OK);
    ASSERT_EQ(SPI_Write32(0x00000208), RET_OK);
    // Both widths reach the driver as one 32-bit word, the 24-bit value with a zero top byte. The
    // list is exact, so neither call may send anything more.
    EXPECT_EQ(Requests("SPI1"), (std::vector<std::string>{"open", "write word 0x009F8013", "write word 0x00000208"}));
    Change([](BoardConfig& c) { c.spi.fails = true; });
    EXPECT_EQ(SPI_Write24(1), RET_FAILED);
}

using FlashTest = HardwareTest;

TEST_F(FlashTest, StoreAndPartitionMustAnswer) {
    EXPECT_EQ(HWD_CheckFlash(), RET_OK);
    Change([](BoardConfig& c) { c.store.partitionPresent = false; });
    EXPECT_EQ(HWD_CheckFlash(), RET_FAILED);
    // Changes add up on the same configuration, so the partition is put back first; otherwise the
    // second failure could still come from the first fault.
    Change([](BoardConfig& c) {
        c.store.partitionPresent = true;
        c.store.storePresent = false;
    });
    EXPECT_EQ(HWD_CheckFlash(), RET_FAILED);
}

}  // namespace

namespace {

using ConcurrencyTest = hardware_testing::HardwareTest;

// The shell's sequence thread and its main thread use the drivers at the same time; the
// board serves them one call at a time and the bridge keeps its transfers apart.
TEST_F(ConcurrencyTest, ThreadsShareTheDriversAndTheBridge) {
    ASSERT_EQ(HWD_Init(), RET_OK);
    // The lock must exist before the threads start, since two of them write bridge registers at
    // the same time.
    ASSERT_EQ(BRIDGE_InitLock(), RET_OK);
    // Worker threads only count their failures here, and the single check is made by the main
    // thread after the joins.
    std::atomic<int> failures{0};
    auto sensor = [&] {
        for (int i = 0; i < 200; ++i) {
            float celsius = 0;
            if (DS1631_TempGet(sMainboardTemp, &celsius) != RET_OK) ++failures;
            unsigned short digits = 0;
            if (PMI_AdcDigitGet(ADC_V_BATT, &digits) != RET_OK) ++failures;
        }
    };
    auto leds = [&] {
        // A private copy of the pin record: the thread changes the level in each round and must
        // not do that in the global that other code shares.
        sGPIO_PIN_DEF led = sLED_SG;
        for (int i = 0; i < 200; ++i) {
            led.ulLevel = static_cast<DWORD>(i & 1);
            if (GPIODEF_PinSet(&led) != RET_OK) ++failures;
            if (BRIDGE_WriteReg(0x07, static_cast<unsigned char>(i)) != RET_OK) ++failures;
        }
    };
    auto settings = [&] {
        for (int i = 0; i < 200; ++i) {
            // The battery voltage moves between 7.0 and 7.9 V while the sensor thread converts
            // that very channel, so configuration changes overlap with driver calls.
            m_board->UpdateConfig([i](sim_board::BoardConfig& c) { c.power.batteryVolts = 7.0 + (i % 10) * 0.1; });
            if (BRIDGE_WriteReg(0x04, 0x00) != RET_OK) ++failures;
            (void)m_board->Snapshot();
        }
    };
    // The lambdas capture locals by reference, so all three threads have to be joined before this
    // function returns.
    std::thread a(sensor), b(leds), c(settings);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
