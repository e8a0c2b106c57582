// Test support of the shell: its globals back to their state at process start.
#pragma once

namespace shell_testing {

// Waits (bounded) for a sequence thread that is still running, closes it and clears every
// shell global, so that tests in one process can run WinMain again.
void ResetShellForTest();
// Only the flags and counters the sequence thread and the boot screen share, for tests that
// drive the screens without running WinMain.
void ResetSequenceFlags();

}  // namespace shell_testing
