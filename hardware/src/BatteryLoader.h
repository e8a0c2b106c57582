// The battery characteristic file loader over bytes in memory, with the same checks as
// GetBattIniFile, for the fuzz target and tests that hand it texts no file system holds.
#pragma once

#include <string_view>

#include "hardware/Battery.h"

eReturnCode HWD_LoadBatteryText(std::string_view text);
// Returns the table and the filters to their state at process start (no table).
void HWD_ResetBatteryState();
