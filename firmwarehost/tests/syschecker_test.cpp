// The system checker's jobs on a simulated board: battery supervision and its grace period,
// accessories and the antenna handle, the compass heading, and the rhythm of the job table
// while the tick changes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "CheckerTestSupport.h"
#include "config/GlobalParams.h"
#include "diagnostics/Diag.h"
#include "firmwarehost/Host.h"
#include "firmwarehost/SysChecker.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "statelib/Rtdb.h"

namespace {

using firmware_testing::CheckerTest;
using Strings = std::vector<std::string>;

// Copies the whole record under the lock, so the caller gets values that belong together even
// while the supervision runs on another thread.
sBATTERY_RECORD Battery() {
    RTDB_LockSystemData();
    const sBATTERY_RECORD record = RTDB_GetSystemDataPtr()->sBattery;
    RTDB_UnlockSystemData();
    return record;
}


TEST(HeadingTest, DeclinationIsAddedAndWrappedByOneTurn) {
    // The sum is brought into the range from 0 up to but not including 360: 350 + 20 = 370 becomes
    // 10, -5 + 2 = -3 becomes 357, and 340 + 20 = 360 becomes 0. Sums already in range stay as
    // they are.
    const struct {
        float heading;
        double declination;
        float expected;
    } cases[] = {{350.0f, 20.0, 10.0f}, {-5.0f, 2.0, 357.0f}, {10.0f, -20.0, 350.0f},
                 {359.5f, 0.0, 359.5f}, {340.0f, 20.0, 0.0f},  {123.4f, 0.0, 123.4f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(HOST_AddDeclination(c.heading, c.declination), c.expected, 1e-3)
            << c.heading << " + " << c.declination;
    }
}

TEST_F(CheckerTest, CompassJobStoresTheHeadingWithTheDeviceDeclination) {
    Board([](sim_board::BoardConfig& c) { c.compass.headingDegrees = 350.0; });
    RTDB_LockDeviceSetup();
    RTDB_GetDeviceSetupPtr()->rdMagneticDeclination = 20.0;
    RTDB_UnlockDeviceSetup();
    HOST_JobCompassHeading();
    RTDB_LockSystemData();
    const float heading = RTDB_GetSystemDataPtr()->fCompassHeading;
    RTDB_UnlockSystemData();
    // 350 from the compass plus 20 of declination is 370, one turn too many, so 10 is stored.
    EXPECT_NEAR(heading, 10.0f, 0.05f);
}

TEST_F(CheckerTest, AnInvalidParameterIsReportedOnTheTraceLog) {
    // The trace log needs its directory first; the two arguments together give the folder in which
    // Trace.log is read below.
    DIAG_Init(L"\\NAND Flash\\", L"LogFiles");
    HOST_InvalidParameterHandler(L"buffer != NULL", L"wcscpy_s", L"x.c", 12, 0);
    const std::string trace = m_device.ReadFile(L"\\NAND Flash\\LogFiles\\Trace.log");
    EXPECT_NE(trace.find(": Error invalid_parameter_handler_Velto\r\n"), std::string::npos) << trace;
}

// ---- Battery -------------------------------------------------------------------------------

class BatterySupervisionTest : public CheckerTest {
protected:
    void SetUp() override {
        // The base class comes first, because it installs the board and resets the shared data
        // that the checker then starts from.
        CheckerTest::SetUp();
        HOST_InitSysChecker();
    }
    void Volts(double volts) {
        Board([volts](sim_board::BoardConfig& c) { c.power.batteryVolts = volts; });
    }
    // Runs the supervision on its own thread while `during` watches the grace period.
    void SuperviseWhile(const std::function<void()>& during) {
        // The supervision job does not return until its grace period is over, so it needs a thread
        // of its own if the test is to change something meanwhile. Call this when the next run of
        // the job will open a grace period: the loop below waits for bShutdownPending, which must
        // still be false at the start.
        std::thread supervision([] { HOST_JobBatterySupervision(); });
        while (!Battery().bShutdownPending) Sleep(1);
        during();
        // Joining here means the job has finished before the caller checks its results.
        supervision.join();
    }
};

TEST_F(BatterySupervisionTest, TwoLowReadingsStopTheSweepAndQuitAfterTheGracePeriod) {
    // A running sweep is what makes the stop command appear ahead of the quit; the other battery
    // tests leave this false and get no stop.
    RTDB_GetPresentationStatusPtr()->bCsRunning = true;
    Volts(6.5);  // between the limit C (6.3 V) and the critical voltage A (6.6 V)
    HOST_JobBatterySupervision();
    EXPECT_FALSE(Battery().bCritical) << "one low reading is not critical";
    EXPECT_TRUE(Commands().empty());

    // The second low reading makes the battery critical. Nothing changes during the grace period,
    // so the call waits it out on this thread and sends the quit before it returns.
    HOST_JobBatterySupervision();
    const sBATTERY_RECORD battery = Battery();
    EXPECT_TRUE(battery.bCritical);
    EXPECT_TRUE(battery.bShutdownNeeded);
    EXPECT_TRUE(battery.bShutdownPending);
    EXPECT_EQ(Commands(), (Strings{"RTDBSend_CSStop_Cmd", "RTDBSend_QuitCmd"}));
    EXPECT_TRUE(RTDB_GetPresentationStatusPtr()->bQuitRequest);
    EXPECT_FALSE(RTDB_GetPresentationStatusPtr()->bCsRunning);
}

TEST_F(BatterySupervisionTest, ExternalPowerDuringTheGracePeriodCancelsTheShutdown) {
    Volts(6.5);
    // This is the first of the two low readings; the second comes inside SuperviseWhile and opens
    // the grace period there.
    HOST_JobBatterySupervision();
    SuperviseWhile([this] { Board([](sim_board::BoardConfig& c) { c.power.externalPower = true; }); });
    const sBATTERY_RECORD battery = Battery();
    EXPECT_FALSE(battery.bShutdownNeeded);
    EXPECT_FALSE(battery.bShutdownPending);
    EXPECT_TRUE(battery.bPowerLine);
    EXPECT_TRUE(Commands().empty());
    EXPECT_FALSE(RTDB_GetPresentationStatusPtr()->bQuitRequest);
}

TEST_F(BatterySupervisionTest, BelowTheLimitPastTimeDQuitsUnlessTheBatteryRecovers) {
    RTDB_LockSystemData();
    // With a time of 0 the first reading below C already exceeds the limit, so SuperviseWhile
    // needs no earlier low reading here.
    RTDB_GetSystemDataPtr()->sThresholds.ulTimeD = 0;
    RTDB_UnlockSystemData();
    Volts(6.0);  // below C
    // 7.6 V is above both C (6.3 V) and A (6.6 V), so the battery counts as recovered when the job
    // measures again within the grace period.
    SuperviseWhile([this] { Volts(7.6); });
    EXPECT_FALSE(Battery().bShutdownNeeded) << "a recovered battery cancels the shutdown";
    EXPECT_TRUE(Commands().empty());

    Volts(6.0);
    HOST_JobBatterySupervision();  // no recovery: 11 turns, then the quit
    EXPECT_TRUE(Battery().bTimeExceeded);
    EXPECT_EQ(Commands(), (Strings{"RTDBSend_QuitCmd"}));
}

TEST_F(BatterySupervisionTest, ShutdownDoneOrAbortSetElsewhereIsKept) {
    Volts(6.5);
    HOST_JobBatterySupervision();
    // The flag is set from this thread while the job is in its grace period. The job must not
    // overwrite it with an older copy of the record, and must take it as a reason not to quit.
    SuperviseWhile([] {
        RTDB_LockSystemData();
        RTDB_GetSystemDataPtr()->sBattery.bShutdownAbort = true;
        RTDB_UnlockSystemData();
    });
    EXPECT_TRUE(Battery().bShutdownAbort);
    EXPECT_TRUE(Commands().empty()) << "an aborted shutdown sends no quit";
}

// ---- Accessories and the handle ------------------------------------------------------------

TEST_F(CheckerTest, AccessoryChangesBecomeOneCommandBlockAfterTheSweepStopped) {
    g_bANTENNA_DISABLE = false;
    g_bCABLE_DISABLE = false;
    HOST_InitSysChecker();
    HOST_JobAccessoryDetection();
    EXPECT_TRUE(Commands().empty()) << "nothing attached, nothing changed";

    // With a sweep running, the stop and the wait for its response have to come before the block,
    // so that the accessories do not change under a measurement.
    RTDB_GetPresentationStatusPtr()->bCsRunning = true;
    Board([](sim_board::BoardConfig& c) {
        c.accessories.antenna = 0x1234ABCD;
        c.accessories.cable = 0x55;
    });
    HOST_JobAccessoryDetection();
    // Both changes were found in one pass and share one block instead of getting one each.
    EXPECT_EQ(Commands(), (Strings{"RTDBSend_CSStop_Cmd", "RTDBSend_WaitForResponseCmd 5000", "RTDBSend_StartBlock_Cmd",
                                   "RTDBSend_NewAutoAntenna_Cmd", "RTDBSend_NewAutoCable_Cmd",
                                   "RTDBSend_EndBlock_Cmd"}));
    RTDB_LockCommonData();
    EXPECT_EQ(RTDB_GetCommonDataPtr()->ulAutoAntennaChecksum, 0x1234ABCDu);
    RTDB_UnlockCommonData();

    HOST_JobAccessoryDetection();
    EXPECT_EQ(Commands().size(), 6u) << "unchanged accessories send nothing";

    Board([](sim_board::BoardConfig& c) { c.accessories.antenna = 0; });
    HOST_JobAccessoryDetection();
    const Strings all = Commands();
    // Commands returns everything since the test began, so the six commands checked above are
    // skipped. The sweep is stopped by now, and the new block comes without the stop and the wait.
    EXPECT_EQ(Strings(all.begin() + 6, all.end()),
              (Strings{"RTDBSend_StartBlock_Cmd", "RTDBSend_NoAutoAntenna_Cmd", "RTDBSend_EndBlock_Cmd"}));
}

int g_nLostHandleCalls = 0;
// A plain counter is enough, as the polls that lead here are called directly on the test's thread.
void CountLostHandle() { ++g_nLostHandleCalls; }

TEST_F(CheckerTest, HandlePollTurnsButtonsIntoKeysAnd33SilentCompassReadsLoseTheHandle) {
    g_bACTIVE_ANTENNA_HANDLE_DISABLE = false;
    Board([](sim_board::BoardConfig& c) {
        c.accessories.activeAntennaHandle = 0x77;
        c.accessories.handleId = 0x0102;
        // The value is a bit mask: 2 is bit 1, which appears as index 1 in aucHandleButtons and as
        // key 7F.
        c.accessories.handleButtons = 2;  // the second button
        c.accessories.handleHeading = 350.0;
    });
    HOST_InitSysChecker();
    // The result tells what changed: 1 for a handle newly found, 0 for no change, -1 for a handle
    // lost. A found handle also requests the faster tick of 100 ms, and its loss the slower one of
    // 500 ms.
    EXPECT_EQ(HOST_HandleDetection(false), 1);
    EXPECT_EQ(g_nSysCheckTickRequest, 100);
    EXPECT_EQ(HOST_HandleDetection(false), 0) << "the same handle again";
    RTDB_LockDeviceSetup();
    RTDB_GetDeviceSetupPtr()->rdMagneticDeclination = 20.0;
    RTDB_UnlockDeviceSetup();

    HOST_JobAntennaHandlePoll();
    const std::string keys = Keys();
    EXPECT_NE(keys.find("7F down silent"), std::string::npos) << keys;
    EXPECT_NE(keys.find("7F up silent"), std::string::npos) << keys;
    EXPECT_EQ(keys.find(" 7E "), std::string::npos) << "the first button is not pressed";
    RTDB_LockSystemData();
    // The handle's own compass gets the same declination: 350 + 20 wraps to 10.
    EXPECT_NEAR(RTDB_GetSystemDataPtr()->afHandleCompass[0], 10.0f, 0.05f);
    EXPECT_EQ(RTDB_GetSystemDataPtr()->aucHandleButtons[1], 1);
    RTDB_GetSystemDataPtr()->pfnLostHandle = &CountLostHandle;
    RTDB_UnlockSystemData();

    g_nLostHandleCalls = 0;
    Board([](sim_board::BoardConfig& c) { c.accessories.handleAnswers = false; });
    // 32 failures are one short of the limit. With the good read between them, the two series make
    // 64 failures but never 33 in a row, so the callback must not have run yet.
    for (int i = 0; i < 32; ++i) HOST_JobAntennaHandlePoll();
    Board([](sim_board::BoardConfig& c) { c.accessories.handleAnswers = true; });
    HOST_JobAntennaHandlePoll();  // one good read starts the count anew
    Board([](sim_board::BoardConfig& c) { c.accessories.handleAnswers = false; });
    for (int i = 0; i < 32; ++i) HOST_JobAntennaHandlePoll();
    EXPECT_EQ(g_nLostHandleCalls, 0);
    HOST_JobAntennaHandlePoll();
    EXPECT_EQ(g_nLostHandleCalls, 1) << "the 33rd failure in a row";
    // The count starts from zero again after the callback, so another 33 failures bring exactly
    // one more call.
    for (int i = 0; i < 33; ++i) HOST_JobAntennaHandlePoll();
    EXPECT_EQ(g_nLostHandleCalls, 2);

    Board([](sim_board::BoardConfig& c) { c.accessories.activeAntennaHandle = 0; });
    EXPECT_EQ(HOST_HandleDetection(false), -1);
    EXPECT_EQ(g_nSysCheckTickRequest, 500);
}

// ---- The loop ------------------------------------------------------------------------------

struct JobRun {
    ULONG elapsed;
    // The tick in force when the job ran, noted next to the elapsed time to show that the rhythm
    // does not depend on it.
    LONG tick;
};
// Guards the three lists while the checker's thread fills them. The test reads them without the
// lock, but only after that thread has ended.
std::mutex g_runsLock;
std::vector<JobRun> g_runs1000, g_runs2500, g_runs5000;
// Job table entries are plain function pointers and cannot capture the fixture, so the board is
// reached through this pointer. The fixture keeps ownership.
sim_board::SimulatedBoard* g_pBoard = nullptr;

void Note(std::vector<JobRun>& runs) {
    std::lock_guard<std::mutex> guard(g_runsLock);
    runs.push_back({HOST_SysCheckElapsedMs(), g_nSysCheckTickMs});
}
// Stands in for the countdown job and also drives the test: it notes the run first, then moves the
// handle or asks for the end, so the noted tick is the one from before the change.
void Countdown1000() {
    Note(g_runs1000);
    // At 3 s the handle is pulled off, at 6 s it is plugged in again.
    if (HOST_SysCheckElapsedMs() == 3000) {
        g_pBoard->UpdateConfig([](sim_board::BoardConfig& c) { c.accessories.activeAntennaHandle = 0; });
    }
    if (HOST_SysCheckElapsedMs() == 6000) {
        g_pBoard->UpdateConfig([](sim_board::BoardConfig& c) { c.accessories.activeAntennaHandle = 0x77; });
    }
    // The quit is requested in the pass at 10 s, in which the 2500 and 5000 ms jobs are due too
    // and still run.
    if (HOST_SysCheckElapsedMs() >= 10000) RTDBSend_QuitCmd();
}
void Every2500() { Note(g_runs2500); }
void Every5000() { Note(g_runs5000); }

TEST_F(CheckerTest, TickFollowsTheHandleWhileTheJobsKeepTheirRhythm) {
    g_bACTIVE_ANTENNA_HANDLE_DISABLE = false;
    Board([](sim_board::BoardConfig& c) {
        c.accessories.activeAntennaHandle = 0x77;
        c.accessories.handleId = 0x0102;
    });
    g_pBoard = m_board.get();
    g_runs1000.clear();
    g_runs2500.clear();
    g_runs5000.clear();
    HOST_InitSysChecker();
    // The jobs are exchanged before the thread starts, so the table is not altered under the
    // running loop.
    for (int i = 0; i < g_nSysCheckJobCount; ++i) {
        sSYSCHECK_JOB& job = g_asSysCheckJobs[i];
        // Just the countdown's own slot is exchanged; further jobs in the same entry stay, whereas
        // the 2500 and 5000 ms entries below are replaced whole.
        if (job.apfnJobs[0] == &HOST_JobCountdown) job.apfnJobs[0] = &Countdown1000;
        if (job.ulPeriodMs == 2500) job = sSYSCHECK_JOB{{&Every2500}, 2500, 0};
        if (job.ulPeriodMs == 5000) job = sSYSCHECK_JOB{{&Every5000}, 5000, 0};
    }
    HANDLE thread = CreateThread(nullptr, 0, &HOST_SysCheckerThread, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Waiting with a limit turns a checker that does not stop into a failure instead of a hang.
    ASSERT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    CloseHandle(thread);

    // Every whole second, every 2.5 s and every 5 s, none left out, whatever the tick.
    ASSERT_GE(g_runs1000.size(), 10u);
    for (std::size_t i = 0; i < g_runs1000.size(); ++i) EXPECT_EQ(g_runs1000[i].elapsed, 1000 * (i + 1));
    // Up to 10 s the job is due at 2500, 5000, 7500 and 10000 ms; the 5000 ms job is due twice.
    ASSERT_EQ(g_runs2500.size(), 4u);
    for (std::size_t i = 0; i < g_runs2500.size(); ++i) EXPECT_EQ(g_runs2500[i].elapsed, 2500 * (i + 1));
    ASSERT_EQ(g_runs5000.size(), 2u);
    EXPECT_EQ(g_runs5000[1].elapsed, 10000u);
    // The handle is found by the accessory detection at 1 s, lost at 3 s and found again at
    // 6 s (the countdown runs before the detection in the table, so it sees the tick the
    // previous second set).
    EXPECT_EQ(g_runs1000[1].tick, 100);
    // Index i is the run at i + 1 seconds. At 3 s the handle is pulled off after the tick was
    // noted, so 100 still stands here and 500 first shows at 4 s; in the same way the run at 6 s
    // still shows 500 and the one at 7 s shows 100.
    EXPECT_EQ(g_runs1000[2].tick, 100);
    EXPECT_EQ(g_runs1000[3].tick, 500);
    EXPECT_EQ(g_runs1000[5].tick, 500);
    EXPECT_EQ(g_runs1000[6].tick, 100) << "back to 100 ms with the handle";
    EXPECT_EQ(g_runs1000.back().tick, 100);
    EXPECT_EQ(g_nSysCheckTickMs, 100);
    // Entry 0 holds the poll while a handle is attached, so finding the handle again at 6 s must
    // have put it back.
    EXPECT_EQ(g_asSysCheckJobs[0].apfnJobs[0], &HOST_JobAntennaHandlePoll) << "the poll is back in its entry";
    EXPECT_FALSE(RTDB_GetPresentationStatusPtr()->bQuitRequest) << "the checker clears the request on its way out";
}

}  // namespace
