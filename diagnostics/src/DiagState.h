// Test support of the diagnostics module.
#pragma once

namespace diagnostics_testing {

// Returns the module to its state before DIAG_Init (all three global logs destroyed), so
// that tests running in one process can call DIAG_Init again.
void ResetDiagForTest();

}  // namespace diagnostics_testing
