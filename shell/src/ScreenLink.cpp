// The screens' view of the run sequence's state.
#include "shell/ScreenLink.h"

#include "platform/thread.h"

namespace shell_link {

namespace {
bool InRange(int test) { return test >= 0 && test < TEST_COUNT; }
}  // namespace

// A test outside the tables counts as passed: there is nothing to show for it.
bool TestPassed(int test) { return !InRange(test) || g_abTestPassed[test].load(); }
LONG TestError(int test) { return InRange(test) ? g_anTestError[test].load() : 0; }
LONG TestStep(int test) { return InRange(test) ? g_anTestStep[test].load() : 0; }
std::wstring TestComment(int test) {
    if (!InRange(test)) return std::wstring();
    const wchar_t* comment = g_awstrTestComment[test];
    std::size_t length = 0;
    while (length < SHELL_TEST_COMMENT_CHARS && comment[length] != L'\0') ++length;
    return std::wstring(comment, length);
}
const wchar_t* TestCaption(int test) { return SHELL_TestCaption(test); }
const wchar_t* PhaseText(int test, int phase) { return SHELL_PhaseText(test, phase); }
const wchar_t* StepName(LONG step) { return SHELL_StepName(static_cast<int>(step)); }
void ResumeSequenceThread() {
    if (g_hSequenceThread != nullptr) ResumeThread(g_hSequenceThread);
}

}  // namespace shell_link
