// Main battery charge, external power and the buffer battery.
//
// The charge comes from the product's battery characteristic file (".bci"), which maps
// voltage and temperature to per-cent steps, and from two running-average filters that
// smooth voltage and temperature between calls. The table and the filters live for the
// process; GetBattIniFile replaces the table and restarts the filters.
#pragma once

#include "config/ReturnCode.h"
#include "platform/windef.h"

constexpr unsigned BATTERY_ROWS = 20;
constexpr unsigned BATTERY_STEPS = 12;
// The charge of each step of a row, in per cent: 100, 90, ... 10, 5, 0.
extern const float g_afBatterySteps[BATTERY_STEPS];

struct sBATTERY_ROW {
    float fTemp;                  // degrees Celsius; -1000.0 until set
    float afVolt[BATTERY_STEPS];  // battery voltage at each step
};

struct sBATTERY_TABLE {
    WORD usLowBatStartup;  // "LowBat" "Startup", 0 when absent
    WORD usLowBatRunning;  // "LowBat" "Running", 0 when absent
    WORD usFilterSizeTemp;   // 1 to 10 after loading
    WORD usFilterSizeVltge;  // 1 to 10 after loading
    float fHystereseTemp;
    float fHystereseVltge;
    bool bValid;
    // Number of "Temp" keys read. It counts the keys of rows that are not stored too; only
    // the first BATTERY_ROWS rows ever take part in the lookup.
    WORD usRowCount;
    sBATTERY_ROW aRows[BATTERY_ROWS];
};

// One running-average filter.
struct sBATTERY_FILTER {
    WORD usCount;
    float fValue;
    float fHysterese;  // kept; the charge computation does not use it
};

// The state of the battery module, for tools and tests to look at.
const sBATTERY_TABLE& HWD_BatteryTable();
const sBATTERY_FILTER& HWD_BatteryFilterTemp();
const sBATTERY_FILTER& HWD_BatteryFilterVoltage();

// Loads the battery characteristic file at CE path `path` and restarts the filters: 0, or
// 407 when the file cannot be read or a stored row lacks a voltage (the table then stays
// invalid). Non-zero "LowBat" values replace g_usLowBatLimit_startup / _running.
eReturnCode GetBattIniFile(const wchar_t* path);
// One filter step and the lookup: 0 with the charge in *percent, or 407 with 33 per cent
// while no table is loaded.
eReturnCode GetBatteryState(float volts, float celsius, float* percent);
// Measures the battery (channel 8 through its 5.36 divider) and the mainboard temperature
// and calls GetBatteryState: 0, or 408 when a reading or the lookup failed (a failed
// reading shows as 7.5 V or 22.0 degrees; *percent is written only after both readings).
eReturnCode HWD_ReadBatteryState(float* volts, float* celsius, float* percent);
// True when external power is connected (PWR_EXT does not read 1).
bool IsPowerLine();
// Switches the buffer battery onto channel 11 for 500 ms and measures it (2.01 divider).
eReturnCode HWD_ReadLiBattery(float* volts);
