// What the screens share with the run sequence: the handshake flags and progress words of
// the sequence thread, the self-test tables the boot screen shows, and the power-off
// request. The screens reach the sequence's side only through this header.
#pragma once

#include <string>

#include "shell/SelfTest.h"
#include "shell/Shell.h"

// The handshake flags, progress words and g_hMainWnd are the run sequence's (Shell.h).
namespace shell_link {

constexpr int TEST_COUNT = SHELL_TEST_COUNT;
constexpr int PHASE_COUNT = SHELL_PHASE_COUNT;

// The self-test tables, read once per tick (test 0 ... 5).
bool TestPassed(int test);
LONG TestError(int test);
LONG TestStep(int test);
std::wstring TestComment(int test);
// Caption of a test ("Operating System:"), phase text of a test row, name of a step code;
// an empty text for anything out of range.
const wchar_t* TestCaption(int test);
const wchar_t* PhaseText(int test, int phase);
const wchar_t* StepName(LONG step);
// Wakes the sequence thread when it has suspended itself; nothing otherwise.
void ResumeSequenceThread();

}  // namespace shell_link
