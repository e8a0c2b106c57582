/*
 * Provides small board services: an audio flag that needs the PWM driver, a check for a pending
 * firmware update, the FPGA configuration status, and operating time counters kept in the
 * mainboard EEPROM. Each counter refresh holds one lock while it reads the stored record, adds the
 * whole minutes since the previous refresh and writes the record back if it changed. The first
 * refresh after a start or a clock reset adds nothing and only starts the clock.
 */
#include "hardware/BoardServices.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "DriverHandles.h"
#include "TraceLog.h"
#include "driverapi/BoardDrivers.h"
#include "hardware/Battery.h"
#include "hardware/DriverAccess.h"
#include "platform/driver.h"
#include "platform/file.h"
#include "platform/time.h"

namespace {

std::atomic<bool> g_bAudioOn{false};

struct OperationClock {
    std::mutex lock;
    bool started = false;
    DWORD lastTick = 0;
    DWORD carryMs = 0;
};
OperationClock& Clock() {
    static OperationClock clock;
    return clock;
}

// Least significant byte first, the order GetWord reads back, whatever the byte order of the
// processor.
void PutWord(BYTE* out, ULONG value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}
ULONG GetWord(const BYTE* in) {
    return static_cast<ULONG>(in[0]) | static_cast<ULONG>(in[1]) << 8 | static_cast<ULONG>(in[2]) << 16 |
           static_cast<ULONG>(in[3]) << 24;
}

}  // namespace

eReturnCode HWD_AudioInit() {
    // Opens the driver only when it is not open yet, so repeated calls are harmless; if opening
    // fails, the flag keeps its value.
    if (!HWD_IsOpen(g_hPwm) && PWM_Open() != RET_OK) return RET_FAILED;
    g_bAudioOn = true;
    return RET_OK;
}

eReturnCode HWD_AudioDeinit() {
    g_bAudioOn = false;
    return RET_OK;
}

bool HWD_IsAudioOn() { return g_bAudioOn; }

eReturnCode HWD_Deinit() {
    g_bAudioOn = false;
    return RET_OK;
}

eReturnCode HWD_CheckFWUpdate() {
    if (GetFileAttributesW(HWD_FIRMWARE_UPDATE_FILE) == INVALID_FILE_ATTRIBUTES) return RET_OK;
    HWD_TraceLine(L"Firmware update %s found: this board cannot be flashed, the update stays pending",
                  HWD_FIRMWARE_UPDATE_FILE);
    return RET_CHECK_FAILED;
}

eReturnCode FPGA_IsProgDownloadOK(bool* ok) {
    if (ok != nullptr) *ok = false;
    if (!HWD_IsOpen(g_hFpga)) return RET_FAILED;
    sFPGA_OUT out{};
    DWORD returned = 0;
    if (!DeviceIoControl(g_hFpga, IOCTL_FPGA_CONFIG_STATUS, nullptr, 0, &out, sizeof out, &returned, nullptr)) {
        return RET_FAILED;
    }
    // The result tells whether the driver answered, *ok whether it reported status 1; on failure
    // *ok is already false.
    if (ok != nullptr) *ok = out.usStatus == 1;
    return RET_OK;
}

eReturnCode HWD_RefreshOperationHours(ULONG* total, ULONG* onBattery) {
    if (total == nullptr || onBattery == nullptr) return RET_OUT_OF_RANGE;
    OperationClock& clock = Clock();
    std::lock_guard<std::mutex> guard(clock.lock);

    BYTE stored[12] = {};
    const bool read =
        EEPROM_Read(sMainboardEeprom, HWD_OPERATION_HOURS_ADDRESS, sizeof stored, stored, sizeof stored) == RET_OK;
    if (read) {
        const ULONG a = GetWord(stored);
        const ULONG b = GetWord(stored + 4);
        // The third word is the complement of the sum: 100 and 40 are stored with ~140. A record
        // of all FF or all zero bytes fails this test, and the caller's own values then serve as
        // the starting point.
        if (GetWord(stored + 8) == ~(a + b)) {
            *total = a;
            *onBattery = b;
        }
    }

    const DWORD now = GetTickCount();
    if (clock.started) {
        const DWORD elapsed = now - clock.lastTick + clock.carryMs;  // wraps with the tick count
        const ULONG minutes = elapsed / 60000;
        // The rest of a minute is kept for the next refresh: 90000 ms adds one minute and carries
        // 30000, so another 30000 ms completes the second.
        clock.carryMs = elapsed % 60000;
        *total += minutes;
        // The supply state at this moment decides for the whole interval since the last refresh.
        if (!IsPowerLine()) *onBattery += minutes;
    }
    clock.started = true;
    clock.lastTick = now;

    BYTE record[sizeof stored];
    PutWord(record, *total);
    PutWord(record + 4, *onBattery);
    PutWord(record + 8, ~(*total + *onBattery));
    // A record the chip already holds is left alone: the firmware refreshes at its start and
    // its end, mostly within the same minute, and each page write costs the chip's write
    // cycle (5 ms) and wears it.
    if (read && std::memcmp(stored, record, sizeof record) == 0) return RET_OK;
    return EEPROM_Write(sMainboardEeprom, HWD_OPERATION_HOURS_ADDRESS, record, sizeof record);
}

void HWD_ResetOperationHoursClock() {
    OperationClock& clock = Clock();
    std::lock_guard<std::mutex> guard(clock.lock);
    clock.started = false;
    clock.carryMs = 0;
}
