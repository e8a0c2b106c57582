// Battery characteristic file, charge state, external power and buffer battery.
#include "hardware/Battery.h"

#include <cmath>
#include <cwchar>

#include "BatteryLoader.h"
#include "NumberText.h"
#include "config/GlobalParams.h"
#include "config/IniFile.h"
#include "hardware/DriverAccess.h"
#include "platform/time.h"

// Index j here belongs to kStepKeys[j] and to afVolt[j] of each row, so all three must keep the
// same falling order.
const float g_afBatterySteps[BATTERY_STEPS] = {100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 5, 0};

namespace {

constexpr const wchar_t* const kStepKeys[BATTERY_STEPS] = {L"100", L"90", L"80", L"70", L"60", L"50",
                                                           L"40",  L"30", L"20", L"10", L"5",  L"0"};
constexpr float kUnsetTemperature = -1000.0f;
constexpr WORD kMaxFilterSize = 10;
constexpr float kMaxHystereseTemp = 3.0f;
constexpr float kMaxHystereseVltge = 0.05f;
// A battery reading that jumps by more than this (a charger plugged in or out) restarts the
// voltage filter.
constexpr float kVoltageJump = 2.0f;
constexpr float kPercentWithoutTable = 33.0f;
// The converter sees the battery voltage divided by this factor: 1.4 V at its input stands for
// about 7.5 V at the battery.
constexpr double kBatteryDivider = 5.36;
constexpr double kBufferBatteryDivider = 2.01;
// The two fallback readings are only reported to the caller; the charge calculation is skipped
// when either measurement fails.
constexpr float kTemperatureUnread = 22.0f;
constexpr float kVoltageUnread = 7.5f;
constexpr DWORD kBufferBatterySettleMs = 500;

// State shared by the whole file: a load replaces the table and, if it succeeds, restarts both
// filters; each GetBatteryState call with a valid table advances them.
sBATTERY_TABLE g_sBatteryTable{};
sBATTERY_FILTER g_sFilterTemp{};
sBATTERY_FILTER g_sFilterVoltage{};

// The loader's place in the file: voltage keys read since the last "Temp" key.
struct LoadState {
    unsigned voltsSinceTemp = 0;
};

// Rows that take part in validation and lookup: the count of "Temp" keys also counts rows
// that are not stored, so it is never used beyond the table.
unsigned UsableRows(const sBATTERY_TABLE& table) {
    return table.usRowCount < BATTERY_ROWS ? table.usRowCount : BATTERY_ROWS;
}

// Receives one key at a time from the INI parser and stores it straight into g_sBatteryTable;
// range checks wait until Load has seen the whole source. Unknown keys are ignored.
int LoadEntry(const wchar_t* section, const wchar_t* key, const wchar_t* value, bool /*quoted*/, void* context) {
    LoadState& state = *static_cast<LoadState*>(context);
    sBATTERY_TABLE& table = g_sBatteryTable;
    // This section and "LowBat" are handled ahead of the full-table test, so they are still read
    // after the last row as long as no further row key comes first.
    if (std::wcscmp(section, L"Filter") == 0) {
        if (std::wcscmp(key, L"FilterSizeTemp") == 0) {
            // The cast keeps the low 16 bits, so -1 becomes 65535, which Load then replaces with
            // the largest window.
            table.usFilterSizeTemp = static_cast<WORD>(hwd_text::TextToInt(value));
        } else if (std::wcscmp(key, L"HystereseTemp") == 0) {
            table.fHystereseTemp = hwd_text::TextToFloat(value);
        } else if (std::wcscmp(key, L"FilterSizeVltge") == 0) {
            table.usFilterSizeVltge = static_cast<WORD>(hwd_text::TextToInt(value));
        } else if (std::wcscmp(key, L"HystereseVltge") == 0) {
            table.fHystereseVltge = hwd_text::TextToFloat(value);
        }
        return 0;
    }
    if (std::wcscmp(section, L"LowBat") == 0) {
        if (std::wcscmp(key, L"Startup") == 0) {
            table.usLowBatStartup = static_cast<WORD>(hwd_text::TextToInt(value));
        } else if (std::wcscmp(key, L"Running") == 0) {
            table.usLowBatRunning = static_cast<WORD>(hwd_text::TextToInt(value));
        }
        return 0;
    }
    // Every other section is a row; a full table ends the file.
    if (table.usRowCount > BATTERY_ROWS - 1 && state.voltsSinceTemp > BATTERY_STEPS - 1) return 1;
    // The section name is the row index. Keys of a row outside the table are not stored but still
    // move both counters.
    const std::int32_t row = hwd_text::TextToInt(section);
    const bool stored = row >= 0 && row < static_cast<std::int32_t>(BATTERY_ROWS);
    if (std::wcscmp(key, L"Temp") == 0) {
        if (stored) table.aRows[row].fTemp = hwd_text::TextToFloat(value);
        // Stops at 65535, because a wrap to 0 would make UsableRows drop the rows already read.
        if (table.usRowCount < 0xFFFF) ++table.usRowCount;
        // The full-table test needs BATTERY_STEPS voltages after the latest "Temp" key, so with
        // that key first in its section the last row is read completely before parsing ends.
        state.voltsSinceTemp = 0;
        return 0;
    }
    for (unsigned step = 0; step < BATTERY_STEPS; ++step) {
        if (std::wcscmp(key, kStepKeys[step]) == 0) {
            if (stored) table.aRows[row].afVolt[step] = hwd_text::TextToFloat(value);
            ++state.voltsSinceTemp;
            break;
        }
    }
    return 0;
}

// Common path for a file and a text: `parse` is given LoadEntry with its state and returns false
// when the source could not be read. The old table is dropped first, so after a failed load
// GetBatteryState has no table to work with. The filters and the global low battery limits change
// only once the new table has passed validation.
template <class Parse>
eReturnCode Load(Parse parse) {
    sBATTERY_TABLE& table = g_sBatteryTable;
    table = sBATTERY_TABLE{};
    for (sBATTERY_ROW& row : table.aRows) row.fTemp = kUnsetTemperature;
    table.bValid = true;
    LoadState state;
    if (!parse(&LoadEntry, &state)) {
        table.bValid = false;
        return RET_CHECK_FAILED;
    }
    // The table starts zeroed, so a step whose key was missing still holds 0 here, and a single
    // one rejects the whole table.
    for (unsigned r = 0; r < UsableRows(table); ++r) {
        for (float volts : table.aRows[r].afVolt) {
            if (volts == 0.0f) table.bValid = false;
        }
    }
    if (!table.bValid) return RET_CHECK_FAILED;

    // A window of 0 would keep the sample count at 0 and make Advance divide by zero, so a missing
    // size becomes 10, as does one that is too large.
    if (table.usFilterSizeTemp == 0 || table.usFilterSizeTemp > kMaxFilterSize) table.usFilterSizeTemp = kMaxFilterSize;
    if (table.usFilterSizeVltge == 0 || table.usFilterSizeVltge > kMaxFilterSize) {
        table.usFilterSizeVltge = kMaxFilterSize;
    }
    if (table.fHystereseTemp == 0.0f || table.fHystereseTemp > kMaxHystereseTemp) table.fHystereseTemp = kMaxHystereseTemp;
    if (table.fHystereseVltge == 0.0f || table.fHystereseVltge > kMaxHystereseVltge) {
        table.fHystereseVltge = kMaxHystereseVltge;
    }
    g_sFilterTemp = sBATTERY_FILTER{0, 0.0f, std::fabs(table.fHystereseTemp)};
    g_sFilterVoltage = sBATTERY_FILTER{0, 0.0f, std::fabs(table.fHystereseVltge)};
    // A limit absent from the file is still 0 here and leaves the global value as it was.
    if (table.usLowBatStartup != 0) g_usLowBatLimit_startup = table.usLowBatStartup;
    if (table.usLowBatRunning != 0) g_usLowBatLimit_running = table.usLowBatRunning;
    return RET_OK;
}

// Moves the mean towards the sample by 1 / count, with the count capped at the window. With a
// window of 2, the samples 7.0, 8.0 and 9.0 give 7.0, 7.5 and 8.25. The window must be at least 1.
void Advance(sBATTERY_FILTER& filter, WORD window, float sample) {
    if (filter.usCount < window) ++filter.usCount;
    filter.fValue += (sample - filter.fValue) / static_cast<float>(filter.usCount);
}

}  // namespace

void HWD_ResetBatteryState() {
    g_sBatteryTable = sBATTERY_TABLE{};
    g_sFilterTemp = sBATTERY_FILTER{};
    g_sFilterVoltage = sBATTERY_FILTER{};
}

const sBATTERY_TABLE& HWD_BatteryTable() { return g_sBatteryTable; }
const sBATTERY_FILTER& HWD_BatteryFilterTemp() { return g_sFilterTemp; }
const sBATTERY_FILTER& HWD_BatteryFilterVoltage() { return g_sFilterVoltage; }

// A null path counts as an unreadable file and therefore also discards the table loaded before.
eReturnCode GetBattIniFile(const wchar_t* path) {
    return Load([path](INI_PARSE_QUOTED_CALLBACK callback, void* context) {
        return path != nullptr && ParseIniFile(path, callback, INI_DEFAULT_LINE_SIZE, context);
    });
}

eReturnCode HWD_LoadBatteryText(std::string_view text) {
    return Load([text](INI_PARSE_QUOTED_CALLBACK callback, void* context) {
        return ParseIniText(text, callback, INI_DEFAULT_LINE_SIZE, context);
    });
}

// Each call counts as one sample for both filters, so the result depends on earlier calls and on
// how often it is called. Without a valid table the filters stay untouched and the fixed
// percentage is returned along with the failure.
eReturnCode GetBatteryState(float volts, float celsius, float* percent) {
    const sBATTERY_TABLE& table = g_sBatteryTable;
    if (!table.bValid) {
        if (percent != nullptr) *percent = kPercentWithoutTable;
        return RET_CHECK_FAILED;
    }
    // The distance is measured from the filtered mean, not from the last sample: a mean of 7.4 V
    // and a reading of 12 V differ by 4.6 V, so the average starts over at 12 V.
    if (std::fabs(g_sFilterVoltage.fValue - volts) > kVoltageJump) g_sFilterVoltage.usCount = 0;
    // The first sample after a restart is taken as it is; once the window is full the filter
    // is an exponential average with weight 1 / window.
    Advance(g_sFilterTemp, table.usFilterSizeTemp, celsius);
    Advance(g_sFilterVoltage, table.usFilterSizeVltge, volts);
    const float temperature = g_sFilterTemp.fValue;
    const float voltage = g_sFilterVoltage.fValue;

    // The row whose temperature is nearest; at a midpoint exactly, the warmer one.
    const int rows = static_cast<int>(UsableRows(table));
    // Relies on rows sorted by rising temperature. With rows at 0, 20 and 40 degrees the midpoints
    // are 10 and 30, so 12 degrees takes the row for 20. Temperatures beyond either end use the
    // end row.
    int i = 0;
    while (i < rows - 1 && temperature >= (table.aRows[i].fTemp + table.aRows[i + 1].fTemp) / 2.0f) ++i;
    const float* steps = table.aRows[i].afVolt;
    // Finds the first step whose voltage is reached, which rounds the charge down: with 8.2 V for
    // 100, 8.0 V for 90 and 7.8 V for 80 percent, 7.9 V gives 80. Below all steps the index stays
    // at the last one, 0 percent.
    unsigned j = 0;
    while (j < BATTERY_STEPS - 1 && voltage < steps[j]) ++j;
    // A flat or rising stretch of the table gives its lowest step.
    while (j < BATTERY_STEPS - 1 && steps[j] <= steps[j + 1]) ++j;
    if (percent != nullptr) *percent = g_afBatterySteps[j];
    return RET_OK;
}

// Voltage and temperature are written even on failure, then with the fallback for what could not
// be read. *percent is written only when both measurements succeeded; without a valid table it
// receives the fixed percentage and the result is still RET_FAILED.
eReturnCode HWD_ReadBatteryState(float* volts, float* celsius, float* percent) {
    float temperature = kTemperatureUnread;
    const bool haveTemperature = DS1631_TempGet(sMainboardTemp, &temperature) == RET_OK;
    unsigned short digits = 0;
    const bool haveVoltage = PMI_AdcDigitGet(ADC_V_BATT, &digits) == RET_OK;
    float voltage = kVoltageUnread;
    if (haveVoltage) {
        PMI_ADCCalcVolt(digits, &voltage);
        voltage = static_cast<float>(voltage * kBatteryDivider);
    }
    bool haveCharge = false;
    if (haveTemperature && haveVoltage) {
        float charge = 0.0f;
        haveCharge = GetBatteryState(voltage, temperature, &charge) == RET_OK;
        if (percent != nullptr) *percent = charge;
    }
    if (volts != nullptr) *volts = voltage;
    if (celsius != nullptr) *celsius = temperature;
    return (haveTemperature && haveVoltage && haveCharge) ? RET_OK : RET_FAILED;
}

// The level is inverted: 1 means no external power, and any other level counts as connected.
bool IsPowerLine() {
    GPIODEF_PinGet(&sPWR_EXT);
    return sPWR_EXT.ulLevel != 1;
}

eReturnCode HWD_ReadLiBattery(float* volts) {
    // The test line is on only for this measurement, and the settling time makes the call block
    // for half a second.
    sLI_TEST.ulLevel = 1;
    eReturnCode r = GPIODEF_PinSet(&sLI_TEST);
    if (r != RET_OK) {
        if (volts != nullptr) *volts = 0.0f;
        return r;
    }
    Sleep(kBufferBatterySettleMs);
    unsigned short digits = 0;
    // Goes on with 0 digits instead of returning, because the test line still has to be switched
    // off below.
    if (PMI_AdcDigitGet(ADC_V_MEAS6, &digits) != RET_OK) digits = 0;
    sLI_TEST.ulLevel = 0;
    r = GPIODEF_PinSet(&sLI_TEST);
    if (r != RET_OK) {
        if (volts != nullptr) *volts = 0.0f;
        return r;
    }
    float measured = 0.0f;
    PMI_ADCCalcVolt(digits, &measured);
    if (volts != nullptr) *volts = static_cast<float>(measured * kBufferBatteryDivider);
    return RET_OK;
}
