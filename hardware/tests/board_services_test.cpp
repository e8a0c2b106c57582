// What only the firmware asks of the board: accessories and the antenna handle, the RF
// temperature and the compass, the FPGA's configuration status, the operation hours and the
// battery voltage gradient.
#include <gtest/gtest.h>

#include <cstring>

#include "HardwareTestSupport.h"
#include "hardware/Accessories.h"
#include "hardware/BoardServices.h"
#include "hardware/Gradient.h"
#include "hardware/Sensors.h"

namespace {

using hardware_testing::HardwareTest;

// The board with its buses open and the operation hours clock reset, since that clock belongs to
// the process and would carry over from the test before.
class BoardServicesTest : public HardwareTest {
protected:
    void SetUp() override {
        // Set before the base class builds the board from m_config, so EEPROM writes finish
        // without a write cycle to wait for.
        m_config.mainboardEeprom.writeCycleMs = 0;
        HardwareTest::SetUp();
        OpenBuses();
        HWD_ResetOperationHoursClock();
    }
};

TEST_F(BoardServicesTest, AccessoriesReadTheirChecksumOnlyWhileAttached) {
    // Nothing is attached to a fresh board, and a checksum of 0 says so.
    EXPECT_EQ(NDEV_GetAutoAntennaChecksum(), 0u);
    Change([](sim_board::BoardConfig& c) {
        c.accessories.antenna = 0xDEADBEEF;
        c.accessories.cable = 0x12;
        c.accessories.extDevice = 0x3456;
        c.accessories.activeAntennaHandle = 0x789A;
    });
    EXPECT_EQ(NDEV_GetAutoAntennaChecksum(), 0xDEADBEEFu);
    EXPECT_EQ(NDEV_GetAutoCableChecksum(), 0x12u);
    EXPECT_EQ(NDEV_GetAutoExtDeviceChecksum(), 0x3456u);
    EXPECT_EQ(NDEV_GetAutoActiveAntennaHandleChecksum(), 0x789Au);
    // The accessories are still attached here; only their EEPROM fails.
    Change([](sim_board::BoardConfig& c) { c.accessoryEeprom.chip.fails = true; });
    EXPECT_EQ(NDEV_GetAutoAntennaChecksum(), 0u) << "an EEPROM that cannot be read names nothing";
}

TEST_F(BoardServicesTest, AntennaHandleAnswersIdButtonsAndCompassOr407) {
    // Presets that no handle in this test delivers, so an untouched output can be told from a
    // written one.
    BYTE id[2] = {0xFF, 0xFF};
    BYTE buttons[3] = {9, 9, 9};
    sANTHANDLE_COMPASS compass{};
    // Without a handle the two calls fail differently: the ID and buttons with RET_FAILED, the
    // compass with RET_CHECK_FAILED.
    EXPECT_EQ(ANTHANDLE_GetAntID_ButtonData(id, buttons), RET_FAILED);
    EXPECT_EQ(id[0], 0xFF) << "a failed read leaves the caller's preset";
    EXPECT_EQ(ANTHANDLE_GetCompassData(&compass), RET_CHECK_FAILED) << "no handle answers";

    Change([](sim_board::BoardConfig& c) {
        c.accessories.activeAntennaHandle = 1;
        c.accessories.handleId = 0xA1B2;
        // One bit per button, lowest first: 5 is binary 101, so the buttons array reads 1, 0, 1.
        c.accessories.handleButtons = 5;  // buttons 1 and 3
        c.accessories.handleHeading = 271.3;
        c.accessories.handlePitch = -12.5;
    });
    ASSERT_EQ(ANTHANDLE_GetAntID_ButtonData(id, buttons), RET_OK);
    // The ID arrives high byte first: 0xA1B2 gives 0xA1, then 0xB2.
    EXPECT_EQ(id[0], 0xA1);
    EXPECT_EQ(id[1], 0xB2);
    EXPECT_EQ(buttons[0], 1);
    EXPECT_EQ(buttons[1], 0);
    EXPECT_EQ(buttons[2], 1);
    ASSERT_EQ(ANTHANDLE_GetCompassData(&compass), RET_OK);
    EXPECT_NEAR(compass.fHeading, 271.3f, 0.01f);
    EXPECT_NEAR(compass.fPitch, -12.5f, 0.01f);

    // The handle stays attached but does not answer, which must look the same as no handle at all.
    Change([](sim_board::BoardConfig& c) { c.accessories.handleAnswers = false; });
    EXPECT_EQ(ANTHANDLE_GetCompassData(&compass), RET_CHECK_FAILED);
    Change([](sim_board::BoardConfig& c) { c.i2c[0].driver.fails = true; });
    EXPECT_EQ(ANTHANDLE_GetCompassData(&compass), RET_FAILED) << "a failing bus is no silent handle";
}

TEST_F(BoardServicesTest, SensorsKeepTheCallersValueOnFailure) {
    Change([](sim_board::BoardConfig& c) {
        c.rfTemp.celsius = 41.5;
        // The highest heading HMC6352_Data accepts: 3599 tenths, while 3600 would be refused.
        c.compass.headingDegrees = 359.9;
    });
    ASSERT_EQ(HWD_Init(), RET_OK);  // starts the sensors' conversions
    float celsius = 22.0f;
    EXPECT_EQ(RF_TempGet(&celsius), RET_OK);
    EXPECT_NEAR(celsius, 41.5f, 0.01f);
    float heading = 0.0f;
    EXPECT_EQ(HMC6352_Data(&heading), RET_OK);
    EXPECT_NEAR(heading, 359.9f, 0.01f);
    Change([](sim_board::BoardConfig& c) {
        c.rfTemp.chip.present = false;
        c.compass.chip.present = false;
    });
    // Fresh presets, because both variables still hold the good readings from above.
    celsius = 22.0f;
    heading = 7.0f;
    EXPECT_EQ(RF_TempGet(&celsius), RET_FAILED);
    EXPECT_EQ(HMC6352_Data(&heading), RET_FAILED);
    // Compared exactly, since an untouched float must still equal its preset.
    EXPECT_EQ(celsius, 22.0f);
    EXPECT_EQ(heading, 7.0f);
}

TEST_F(BoardServicesTest, FpgaStatusFollowsTheBoardsConfiguration) {
    // Starts as true so that the check below proves the failed call wrote false.
    bool ok = true;
    EXPECT_EQ(FPGA_IsProgDownloadOK(&ok), RET_FAILED) << "driver not open";
    EXPECT_FALSE(ok);
    ASSERT_EQ(FPGA_Open(), RET_OK);
    EXPECT_EQ(FPGA_IsProgDownloadOK(&ok), RET_OK);
    EXPECT_FALSE(ok) << "a fresh board runs no configuration";
    // The next boot, after the shell configured the FPGA.
    std::filesystem::create_directories(m_device.Root() / "board-state");
    // The file must exist before Rebuild, which makes a new board on the same device directory.
    std::FILE* state = std::fopen((m_device.Root() / "board-state" / "fpga-configured").c_str(), "w");
    ASSERT_NE(state, nullptr);
    std::fputs("configured\n", state);
    std::fclose(state);
    Rebuild();
    // Rebuild closed all driver handles, so the FPGA driver has to be opened again.
    ASSERT_EQ(FPGA_Open(), RET_OK);
    EXPECT_EQ(FPGA_IsProgDownloadOK(&ok), RET_OK);
    EXPECT_TRUE(ok);
}

TEST_F(BoardServicesTest, OperationHoursLiveInTheMainboardEepromAndSurviveARestart) {
    ULONG total = 0, onBattery = 0;
    ASSERT_EQ(HWD_RefreshOperationHours(&total, &onBattery), RET_OK);
    EXPECT_EQ(total, 0u) << "the first refresh of a process adds nothing";
    // Counters of an earlier life, written as the record is kept.
    BYTE record[12] = {100, 0, 0, 0, 40, 0, 0, 0};
    const ULONG check = ~(100u + 40u);
    for (int i = 0; i < 4; ++i) record[8 + i] = static_cast<BYTE>(check >> (8 * i));
    ASSERT_EQ(EEPROM_Write(sMainboardEeprom, HWD_OPERATION_HOURS_ADDRESS, record, sizeof record), RET_OK);
    // Makes the next refresh count as the first of a process, so no running time is added and the
    // stored counters come back exactly.
    HWD_ResetOperationHoursClock();
    // The presets of 7 must be replaced by the stored counters.
    total = onBattery = 7;
    ASSERT_EQ(HWD_RefreshOperationHours(&total, &onBattery), RET_OK);
    EXPECT_EQ(total, 100u);
    EXPECT_EQ(onBattery, 40u);

    // The sum is now 141, but the check word still belongs to 140.
    record[0] = 101;  // the check word no longer fits: the caller's counters stand
    ASSERT_EQ(EEPROM_Write(sMainboardEeprom, HWD_OPERATION_HOURS_ADDRESS, record, sizeof record), RET_OK);
    total = 5;
    onBattery = 3;
    ASSERT_EQ(HWD_RefreshOperationHours(&total, &onBattery), RET_OK);
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(onBattery, 3u);
}

TEST_F(BoardServicesTest, OperationHoursAreWrittenOnlyWhenTheRecordChanges) {
    const tsI2C_DEVICES chip = sMainboardEeprom;
    // Counts page writes on the chip itself, so a rewrite with identical bytes would show as well.
    auto pageWrites = [&] { return m_board->EepromPageWrites(chip.ucBus, chip.ucAddress); };
    ULONG total = 0, onBattery = 0;
    // An erased chip gets its first record.
    ASSERT_EQ(HWD_RefreshOperationHours(&total, &onBattery), RET_OK);
    EXPECT_EQ(pageWrites(), 1u);
    BYTE stored[12] = {};
    ASSERT_EQ(EEPROM_Read(sMainboardEeprom, HWD_OPERATION_HOURS_ADDRESS, sizeof stored, stored, sizeof stored), RET_OK);
    // Two zero counters have the check word ~0, so a valid first record differs from an erased
    // chip only in its first eight bytes.
    const BYTE zeroRecord[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(stored, zeroRecord, sizeof stored), 0);

    // Within the same minute nothing changes, so nothing is written.
    ASSERT_EQ(HWD_RefreshOperationHours(&total, &onBattery), RET_OK);
    HWD_ResetOperationHoursClock();
    ASSERT_EQ(HWD_RefreshOperationHours(&total, &onBattery), RET_OK);
    // Neither the second refresh nor the one after the clock reset has written.
    EXPECT_EQ(pageWrites(), 1u);
    EXPECT_EQ(total, 0u);

    // A damaged record is replaced by the caller's counters.
    const BYTE damaged[12] = {9, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(EEPROM_Write(sMainboardEeprom, HWD_OPERATION_HOURS_ADDRESS, damaged, sizeof damaged), RET_OK);
    total = 3;
    onBattery = 1;
    ASSERT_EQ(HWD_RefreshOperationHours(&total, &onBattery), RET_OK);
    // One write for the first record, one by the test for the damaged record and one for the
    // repair.
    EXPECT_EQ(pageWrites(), 3u);
    ASSERT_EQ(EEPROM_Read(sMainboardEeprom, HWD_OPERATION_HOURS_ADDRESS, sizeof stored, stored, sizeof stored), RET_OK);
    // The caller's 3 and 1 sum to 4, whose complement is 0xFFFFFFFB.
    const BYTE repaired[12] = {3, 0, 0, 0, 1, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(stored, repaired, sizeof stored), 0);

    // A chip that cannot be read is no chip that holds the record: the failure is reported.
    Change([](sim_board::BoardConfig& c) { c.mainboardEeprom.chip.fails = true; });
    EXPECT_NE(HWD_RefreshOperationHours(&total, &onBattery), RET_OK);
}

TEST(GradientTest, ValidOnceTheWindowIsFullAndFallingVoltsGiveANegativeGradient) {
    ResetAvgGradient(GRADIENT_CHANNEL_BATTERY);
    float average = 0, gradient = 0, value = 0;
    WORD count = 0;
    float volts = 7.6f;
    // Stops one reading short of a full window: each of these calls returns false but already
    // counts its reading.
    for (WORD i = 1; i < GRADIENT_WINDOW; ++i) {
        EXPECT_FALSE(CalcAvgGradient(volts, &average, &gradient, &value, &count));
        EXPECT_EQ(count, i);
        volts -= 0.1f;
    }
    EXPECT_TRUE(CalcAvgGradient(volts, &average, &gradient, &value, &count));
    EXPECT_NEAR(value, volts, 1e-6);
    // The readings fall by 0.1 V each; the bound checks the sign and a rough size, not the exact
    // slope.
    EXPECT_LT(gradient, -0.04f);
    EXPECT_GT(average, volts) << "the mean lags behind a falling voltage";
    // Enough steady readings to push the falling ones out, so the mean settles at 7.0 V and the
    // gradient near 0.
    for (int i = 0; i < 30; ++i) CalcAvgGradient(7.0f, &average, &gradient, &value, &count);
    EXPECT_NEAR(average, 7.0f, 0.01f);
    EXPECT_NEAR(gradient, 0.0f, 0.01f) << "a steady voltage";
    EXPECT_FALSE(ResetAvgGradient(3)) << "the board has one channel";
    EXPECT_TRUE(ResetAvgGradient(GRADIENT_CHANNEL_BATTERY));
    // The outputs other than the count may be null. The count of 1 shows that the reset emptied
    // the window.
    EXPECT_FALSE(CalcAvgGradient(7.0f, nullptr, nullptr, nullptr, &count));
    EXPECT_EQ(count, 1);
}

}  // namespace
