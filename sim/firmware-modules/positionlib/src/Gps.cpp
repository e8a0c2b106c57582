/*
 * Answers position queries from the board file, read afresh each time, two GPIO pins and a started
 * flag. GPS_Start needs both pins high, and Running checks them again on later queries, so cutting
 * the supply stops positions without GPS_Stop and restoring it resumes them. Logging takes two
 * steps: GPS_LogGpsFileCheck stores the path and GPS_LogGpsStateSet switches it on, after which
 * GPS_GetLocationData appends its successful reads.
 */
#include "positionlib/Gps.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "config/GlobalParams.h"
#include "hardware/DriverAccess.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/text.h"
#include "sim_board/BoardConfig.h"

namespace {

std::atomic<bool> g_bLogOn{false};
std::atomic<bool> g_bStarted{false};
// Guards the log path and keeps appended lines whole; the two flags are atomic and are also read
// without it.
std::mutex g_logLock;
wchar_t g_wszLogPath[MAX_PATH] = L"";


// The receiver as board.ini describes it now.
bool ReadReceiver(sim_board::PositioningConfig* receiver) {
    if (!platform::IsDeviceAttached()) return false;
    sim_board::BoardConfig config;
    std::string error;
    // Loads into a local, so *receiver is untouched on failure.
    if (!sim_board::LoadBoardConfig(platform::DeviceRoot() / "board.ini", &config, &error)) return false;
    *receiver = config.positioning;
    return true;
}

bool Running() { return g_bStarted && GPS_DetectPin() && GPS_IsPowerOn(); }

void AppendLog(const sDL_GPS& record) {
    std::lock_guard<std::mutex> guard(g_logLock);
    if (!g_bLogOn || g_wszLogPath[0] == L'\0') return;
    // Opened without sharing: if the file cannot be opened, this line is skipped and the position
    // query still succeeds.
    HANDLE file = CreateFileW(g_wszLogPath, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    SetFilePointer(file, 0, nullptr, FILE_END);
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u %s %.6f %.6f %.1f %lu\r\n",
                                     record.sTime.wYear, record.sTime.wMonth, record.sTime.wDay, record.sTime.wHour,
                                     record.sTime.wMinute, record.sTime.wSecond, record.bValid ? "fix" : "nofix",
                                     record.rdLatitude, record.rdLongitude, record.rdAltitude,
                                     static_cast<unsigned long>(record.ulSatellites));
    DWORD written = 0;
    // snprintf returns the length it needed, which can exceed the buffer; the cap of 159 leaves
    // out the terminating zero.
    if (length > 0) WriteFile(file, line, static_cast<DWORD>(std::min<int>(length, sizeof line - 1)), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

bool GPS_LogGpsFileCheck(const wchar_t* name) {
    if (name == nullptr) return false;
    wchar_t root[MAX_PATH];
    COMMON_GetRootPath(root, MAX_PATH);
    wchar_t path[MAX_PATH];
    // The root brings its own trailing backslash. A path that does not fit is refused, not
    // shortened.
    if (root[0] == L'\0' || FAILED(StringCchPrintfW(path, MAX_PATH, L"%s%s", root, name))) return false;
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return false;
    std::lock_guard<std::mutex> guard(g_logLock);
    StringCchCopyW(g_wszLogPath, MAX_PATH, path);
    return true;
}

void GPS_LogGpsStateSet(bool on) { g_bLogOn = on; }
bool GPS_LogGpsState() { return g_bLogOn; }
void GPS_LogGpsDeinit() { g_bLogOn = false; }

bool GPS_DetectPin() {
    sGPIO_PIN_DEF pin = sGPS_DETECT;
    // A pin that cannot be read counts as low.
    return GPIODEF_PinGet(&pin) == RET_OK && pin.ulLevel == 1;
}

bool GPS_IsPowerOn() {
    sGPIO_PIN_DEF pin = sGPS_PWR;
    return GPIODEF_PinGet(&pin) == RET_OK && pin.ulLevel == 1;
}

void GPS_PowerOn(bool on) {
    sGPIO_PIN_DEF pin = sGPS_PWR;
    pin.ulLevel = on ? 1 : 0;
    GPIODEF_PinSet(&pin);
}

eReturnCode GPS_Start() {
    if (!GPS_DetectPin() || !GPS_IsPowerOn()) return RET_FAILED;
    g_bStarted = true;
    return RET_OK;
}

eReturnCode GPS_Stop() {
    g_bStarted = false;
    return RET_OK;
}

eReturnCode GPS_DetectChip(wchar_t* text, int size) {
    if (text == nullptr || size <= 0) return RET_OUT_OF_RANGE;
    text[0] = L'\0';
    sim_board::PositioningConfig receiver;
    if (!Running() || !ReadReceiver(&receiver) || !receiver.present) return RET_FAILED;
    const std::wstring name = PLAT_Utf8ToWide(receiver.chipName);
    // A name that does not fit is emptied, not cut, and the call still returns RET_OK.
    if (FAILED(StringCchCopyW(text, static_cast<std::size_t>(size), name.c_str()))) text[0] = L'\0';
    return RET_OK;
}

eReturnCode GPS_GetLocationData(sDL_GPS* record, int /*flags*/) {
    if (record == nullptr) return RET_OUT_OF_RANGE;
    sim_board::PositioningConfig receiver;
    if (!Running() || !ReadReceiver(&receiver) || !receiver.present) {
        record->bValid = false;
        return RET_FAILED;
    }
    record->bValid = receiver.fix;
    if (receiver.fix) {
        record->rdLatitude = receiver.latitude;
        record->rdLongitude = receiver.longitude;
        record->rdAltitude = receiver.altitude;
        record->ulSatellites = receiver.satellites;
    } else {
        // Without a fix the coordinates keep the caller's earlier values, so bValid must be tested
        // first.
        record->ulSatellites = 0;
    }
    GetSystemTime(&record->sTime);
    AppendLog(*record);
    return RET_OK;
}
