// The RF board's module state, shared by the board and synthesizer halves of the module.
#pragma once

#include "hardware/RfBoard.h"

sRF_STATE& RF_MutableState();
// Returns the state to its value at process start (tests use it between cases; nothing in
// the programs does).
void RF_ResetState();
// The last chip of the table in use; 0 before RF_Init has chosen a table.
int RF_LastChip();
bool RF_SecondGeneration();
