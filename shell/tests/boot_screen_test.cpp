// The boot screen's state machine against the flags the sequence thread leaves, its results,
// its soft keys, and the pictures of each stage.
#include <gtest/gtest.h>

#include <filesystem>

#include "DiagState.h"
#include "config/GlobalParams.h"
#include "diagnostics/Diag.h"
#include "screen_test_support.h"
#include "shell/ScreenLink.h"
#include "shell/Shell.h"
#include "ui/ButtonBar.h"

namespace {

using shell_testing::ScreenFixture;

// The tests play the sequence thread's part: they write its globals by hand, and a Tick then moves
// the screen's state machine on. A passing boot goes through states 0, 1, 2, 3, 7 and 6; a stopped
// one rests in state 5 until Continue.
class BootScreen : public ScreenFixture {};

TEST_F(BootScreen, AtStartShowsDeviceInformationAndPublishesItsSoftkeys) {
    CBootScreen* boot = Boot();
    ASSERT_EQ(g_pCurrentScreen, boot);
    const sSOFTKEY* keys = SHELL_PublishedSoftkeys();
    ASSERT_NE(keys, nullptr);
    EXPECT_NE(keys[0].pImage, nullptr) << "F1 shows the power-off picture";
    EXPECT_EQ(keys[7].text, L"Pause");
    EXPECT_EQ(keys[8].text, L"");
    EXPECT_EQ(keys[10].text, L"Restart");
    // The right bar begins with F7, index 6 of the published keys, so index 10 (F11) is its button
    // 4.
    EXPECT_EQ(SHELL_SoftkeyBar(true)->GetButton(4)->GetText(), L"Restart");
    EXPECT_EQ(boot->PhaseLabel(0)->GetText(), L"Initializing");
    EXPECT_EQ(boot->PhaseLabel(5)->GetText(), L"") << "the battery has no row of its own";
    CheckReference("boot-start");
}

TEST_F(BootScreen, RunsThroughTheSelfTestToTheFirmwareStart) {
    CBootScreen* boot = Boot();
    Tick();  // state 0
    EXPECT_TRUE(g_bProceed) << "the self-test was not let go";
    EXPECT_EQ(g_nScreenState, 1u);
    // Cleared by hand, so that finding it set again later proves the second release, the one for
    // the firmware start.
    g_bProceed = false;

    // The data-logger check rebuilding the data sets.
    g_nProgress = 35;
    // Phase 4 is the work of row 3: that row shows its activity and the step percentage, while row
    // 1, already passed, reads Ready.
    g_nPhase = 4;
    g_nStepPercent = 42;
    Tick();
    EXPECT_EQ(g_nScreenState, 1u);
    EXPECT_EQ(boot->PhaseLabel(3)->GetText(), L"Reorg Data");
    EXPECT_EQ(boot->PhaseLabel(1)->GetText(), L"Ready");
    EXPECT_EQ(boot->CommentLabel(3)->GetText(), L"42 %");
    EXPECT_EQ(boot->Progress()->GetPercent(), 35);
    CheckReference("boot-datalogger-progress");

    g_nStepPercent = 0;
    SetAllPassed();
    // The bar stops at 100, and reaching the end of the self-test takes the screen from state 1 to
    // state 2.
    g_nProgress = 160;  // more than the self-test's share adds up to
    Tick();
    EXPECT_EQ(boot->Progress()->GetPercent(), 100);
    EXPECT_EQ(boot->CommentLabel(3)->GetText(), L"");
    EXPECT_EQ(g_nScreenState, 2u);

    // State 2 evaluates the results. Here g_bFirmwareStarted means that the start is permitted;
    // the message and the release of the sequence follow one tick later.
    Tick();  // results
    EXPECT_TRUE(g_bFirmwareStarted) << "start not permitted although all passed";
    for (int r = 0; r < 5; ++r) EXPECT_TRUE(boot->IconShowsOk(r)) << "row " << r;
    // Row 5 is the battery, which has no icon even when it passes.
    EXPECT_FALSE(boot->IconShowsOk(5));
    EXPECT_EQ(boot->CommentLabel(4)->GetText(), L"Free: 87 %");
    EXPECT_EQ(g_nScreenState, 3u);

    Tick();
    EXPECT_EQ(boot->StartMessage()->GetText(), L"Starting Firmware .....");
    EXPECT_TRUE(g_bProceed) << "the sequence was not let go on to the firmware start";
    EXPECT_EQ(g_nScreenState, 7u);
    CheckReference("boot-all-passed");

    // State 7 hands the display over: holding the screen timer stops the boot screen from painting
    // over the firmware.
    Tick();
    EXPECT_TRUE(g_bScreenTimerHeld) << "the boot screen keeps drawing over the firmware";
    EXPECT_EQ(g_nScreenState, 6u);
}

// One failing self-test: the row it belongs to, the error and step it reports, and the two texts
// expected in that row.
struct FailureCase {
    int test;
    long error;
    long step;
    const wchar_t* phase;
    const wchar_t* comment;
};

TEST_F(BootScreen, FailureStopsAtOnceWithServiceAndContinueStartsTheFirmware) {
    diagnostics_testing::ResetDiagForTest();
    DIAG_Init(L"\\NAND Flash\\", L"LogFiles");
    g_bSTOP_AT_SELFTEST_ERROR = true;
    // The step supplies the phase text: step 2 reads "FPGA Download" and step 11 "GetMemoryState",
    // while step 0 leaves "Ready". Error 419 in row 0 gets a build error comment instead of the
    // call for service, so the comment depends on the row as well as the error.
    const FailureCase cases[] = {
        {1, 419, 2, L"FPGA Download", L"Please contact service"},
        {0, 419, 0, L"Ready", L"Build Error: Common_def"},
        {4, 408, 11, L"GetMemoryState", L"Please contact service"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.test);
        CBootScreen* boot = Boot();
        // The previous case ended in state 7; Restart takes the same screen back to state 0, and
        // ClearResults at the end of the loop removes the old failure.
        boot->Restart();
        Tick();  // state 0
        g_nProgress = 40;  // below 100: the failure alone leaves the progress display
        SetFailed(c.test, c.error, c.step);
        g_bSelfTestFailed = true;
        Tick();
        EXPECT_FALSE(g_bSelfTestFailed) << "the flag is the screen's to clear";
        EXPECT_EQ(g_nScreenState, 2u);
        // With the stop parameter set, evaluating a failure withholds the start permission and
        // offers Service. The Continue key appears only on the next tick.
        Tick();
        EXPECT_FALSE(g_bFirmwareStarted);
        EXPECT_TRUE(boot->IconShowsNotOk(c.test));
        EXPECT_EQ(boot->PhaseLabel(c.test)->GetText(), c.phase);
        EXPECT_EQ(boot->CommentLabel(c.test)->GetText(), c.comment);
        EXPECT_TRUE(boot->g_bServiceAvailable);
        EXPECT_EQ(SoftkeyText(8), L"Service");
        Tick();  // state 4
        EXPECT_EQ(boot->StartMessage()->GetText(), L"Starting stopped by error");
        EXPECT_EQ(SoftkeyText(7), L"Continue");
        EXPECT_FALSE(boot->g_bRunning);
        if (c.test == 1) CheckReference("boot-failure-service");

        // Continue acts within the key press, without a tick: it moves the sequence thread to
        // state 4 and the screen to state 7, and takes the Service key away.
        Press(VK_F8);  // Continue
        EXPECT_EQ(boot->StartMessage()->GetText(), L"Starting Firmware .....");
        EXPECT_EQ(g_nSequenceState, 4u) << "the sequence thread does not go on to the firmware start";
        EXPECT_EQ(g_nScreenState, 7u);
        EXPECT_EQ(SoftkeyText(8), L"");
        ClearResults();
    }
    // The trace must name the step in words, as the row does, for the case with test 1, error 419
    // and step 2.
    const std::string trace = m_device.ReadFile(L"\\NAND Flash\\LogFiles\\Trace.log");
    EXPECT_NE(trace.find("Self Test: Hardware Check:  (Error 419) in Step <FPGA Download>"), std::string::npos)
        << trace;
    diagnostics_testing::ResetDiagForTest();
}

TEST_F(BootScreen, BatteryFailureShowsTheWarningButNoIconAndNoService) {
    CBootScreen* boot = Boot();
    Tick();
    SetAllPassed();
    // Has to follow SetAllPassed, so that the battery is the one test that fails.
    SetFailed(5, 407, 9);
    // The first tick leaves the progress display, the second evaluates the results.
    Tick(2);
    EXPECT_TRUE(IsWindowVisible(boot->BatteryWarning()->GetHandle()));
    EXPECT_EQ(boot->BatteryWarning()->GetText(), SHELL_BATTERY_WARNING_TEXT);
    EXPECT_FALSE(boot->IconShowsOk(5) || boot->IconShowsNotOk(5));
    EXPECT_FALSE(boot->g_bServiceAvailable);
    EXPECT_TRUE(g_bFirmwareStarted) << "without the stop parameter the firmware starts";
    CheckReference("boot-battery-warning");
}

TEST_F(BootScreen, PauseLetsTheTestsFinishThenStopsUntilContinue) {
    CBootScreen* boot = Boot();
    Tick();
    g_nProgress = 20;
    Tick();
    Press(VK_F8);  // Pause
    // Pause only records the request and shows the message. The screen stays in state 1 and the
    // key keeps its text until the results are in.
    EXPECT_TRUE(g_bStopRequested);
    EXPECT_EQ(boot->StartMessage()->GetText(), L"Starting stopped by user");
    EXPECT_EQ(SoftkeyText(8), L"Service");
    EXPECT_EQ(SoftkeyText(7), L"Pause") << "the key turns only when the tests are done";
    Tick();
    EXPECT_EQ(g_nScreenState, 1u) << "pausing must not cut the self-test short";
    SetAllPassed();
    // Three ticks: the end of the progress display, the results, then the stop in state 5, where
    // Pause becomes Continue.
    Tick(3);
    EXPECT_EQ(boot->StartMessage()->GetText(), L"Starting stopped by user");
    EXPECT_EQ(SoftkeyText(7), L"Continue");
    EXPECT_FALSE(boot->g_bRunning);
    EXPECT_EQ(g_nScreenState, 5u);
    CheckReference("boot-stopped-by-user");
    // Further ticks must leave the sequence state at 0; only the key press below may set it to 4.
    Tick(3);
    EXPECT_EQ(g_nSequenceState, 0u) << "nothing starts before Continue";

    Press(VK_F8);
    EXPECT_EQ(g_nSequenceState, 4u);
    EXPECT_EQ(boot->StartMessage()->GetText(), L"Starting Firmware .....");
}

TEST_F(BootScreen, DebugModeNeverOffersTheStart) {
    g_eAppMode = APPMODE_DEBUG;
    CBootScreen* boot = Boot();
    Tick();
    SetAllPassed();
    Tick(3);
    EXPECT_EQ(boot->StartMessage()->GetText(), L"Starting stopped (Debug Mode)");
    // Second half: a failure with the stop parameter would normally give "Starting stopped by
    // error" and a Continue key. Debug mode has to win over both, so the key still reads Pause.
    g_bSTOP_AT_SELFTEST_ERROR = true;
    boot->Restart();
    Tick();
    SetFailed(2, 408, 0);
    g_bSelfTestFailed = true;
    Tick(3);
    EXPECT_EQ(boot->StartMessage()->GetText(), L"Starting stopped (Debug Mode)");
    EXPECT_EQ(SoftkeyText(7), L"Pause");
}

TEST_F(BootScreen, RestartStartsBothSidesAgainAndClearsTheResults) {
    CBootScreen* boot = Boot();
    Tick();
    SetAllPassed();
    SetFailed(2, 408, 0);
    Tick(2);
    ASSERT_TRUE(boot->IconShowsNotOk(2));
    // A value other than 0, so that the reset by F11 can be seen.
    g_nSequenceState = 5;
    Press(VK_F11);
    EXPECT_EQ(g_nSequenceState, 0u);
    EXPECT_EQ(g_nScreenState, 0u);
    // Cleared so that the next tick has to release the self-test anew; the old icon and comment
    // must be gone after that tick.
    g_bProceed = false;
    Tick();
    EXPECT_TRUE(g_bProceed);
    EXPECT_FALSE(boot->IconShowsNotOk(2));
    EXPECT_FALSE(IsWindowVisible(boot->ResultIcon(2)->GetHandle()));
    EXPECT_EQ(boot->CommentLabel(2)->GetText(), L"");
}

}  // namespace
