/*
 * Keeps the threads' shared state in one Database object, which Db() builds on first use, and
 * hands out raw pointers into it. The getters take no lock, so callers bracket their access with
 * the matching lock pair; only the atomic presentation flags do without. Commands end in Record,
 * which appends to the log under a mutex of its own, and the quit command also sets the event that
 * RTDB_WaitForQuit waits on. Two readers bring in outside data, the self-test section from the
 * registry and the battery thresholds from an INI file, and fall back to an empty section or to
 * the defaults.
 */
#include "statelib/Rtdb.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "config/ConfigPaths.h"
#include "config/GlobalParams.h"
#include "config/IniFile.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/time.h"

namespace {

struct Database {
    Database() {
        InitializeCriticalSection(&systemLock);
        InitializeCriticalSection(&commonLock);
        InitializeCriticalSection(&setupLock);
        // Manual reset: one SetEvent releases every waiting thread and lets later waits return at
        // once, until RTDB_ResetForTest.
        quitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Fill();
    }

    // Takes no lock itself: the constructor has no other users yet, and RTDB_ResetForTest holds
    // all three locks. The locks and the event are created outside it because it runs again on
    // every reset.
    void Fill() {
        // Zeroing has to come first, since it would wipe out the defaults set below.
        std::memset(&system, 0, sizeof system);
        std::memset(&common, 0, sizeof common);
        system.sThresholds = RTDB_DEFAULT_THRESHOLDS;
        StringCchCopyW(system.sDeviceSettings.wszBatteryId, DL_DEVICE_SETTINGS_BYTES / 2, DL_DEFAULT_BATTERY_ID);
        common.aucHandleId[0] = common.aucHandleId[1] = 0xFF;  // no handle identified yet
        setup = DL_DefaultDeviceSetup();
        // The flags are atomics, so they are stored one by one instead of being zeroed with
        // memset.
        for (std::atomic<bool>* flag :
             {&presentation.bQuitRequest, &presentation.bChecksSuspended, &presentation.bMeasRoutineRunning,
              &presentation.bTcsRunning, &presentation.bCsRunning, &presentation.bAccessoryDetectSuspended1,
              &presentation.bAccessoryDetectSuspended2, &presentation.bAutoSaveRunning}) {
            flag->store(false);
        }
        // This runs inside the first Db() call, so the reader must work on its argument alone;
        // calling Db() from it would re-enter the unfinished initialisation. On failure the
        // section simply stays empty.
        RTDB_ReadSelfTestSection(&system.sSelfTest);
    }

    CRITICAL_SECTION systemLock;
    CRITICAL_SECTION commonLock;
    CRITICAL_SECTION setupLock;
    HANDLE quitEvent;
    tsSYSTEM_DATA system;
    sCOMMON_DATA common;
    sDEVICE_SETUP setup;
    sPRESENTATION_STATUS presentation;
};

Database& Db() {
    // Never destroyed: module threads may still look at it while the process ends.
    static Database* db = new Database;
    // The initialisation of a local static runs once, even when several threads make the first
    // call together.
    return *db;
}

std::mutex g_logLock;

// Leaves *value alone on failure, so callers set their default beforehand. The cast keeps the
// bits: 0xFFFFFFFF arrives as -1.
bool ReadDword(HKEY key, const wchar_t* name, LONG* value) {
    DWORD data = 0;
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        return false;
    }
    *value = static_cast<LONG>(data);
    return true;
}

// `text` must have room for SELFTEST_TEXT_CHARS characters. A value that is missing, too long or
// of another type gives an empty string.
void ReadText(HKEY key, const wchar_t* name, wchar_t* text) {
    DWORD size = SELFTEST_TEXT_CHARS * sizeof(wchar_t);
    DWORD type = 0;
    text[0] = L'\0';
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        text[0] = L'\0';
    }
    // A registry string need not be stored with its terminating null, so a value that fills the
    // buffer is ended here.
    text[SELFTEST_TEXT_CHARS - 1] = L'\0';
}

// Opens and closes the file for every line, so each command is handed to the system at once and
// survives an abrupt end of the process. If the file cannot be opened the line is dropped and the
// command still takes effect.
void Record(const char* command, const char* argument) {
    if (!platform::IsDeviceAttached()) return;
    std::lock_guard<std::mutex> guard(g_logLock);
    const std::filesystem::path file = platform::DeviceRunDir() / "firmware-commands.log";
    std::FILE* log = std::fopen(file.c_str(), "a");
    if (log == nullptr) return;
    if (argument != nullptr) {
        std::fprintf(log, "%lu %s %s\n", static_cast<unsigned long>(GetTickCount()), command, argument);
    } else {
        std::fprintf(log, "%lu %s\n", static_cast<unsigned long>(GetTickCount()), command);
    }
    std::fclose(log);
}

void Stop(std::atomic<bool>& running, const char* command) {
    running = false;
    Record(command, nullptr);
}

}  // namespace

// RTDB_ResetForTest refills the same object in place, so pointers fetched earlier stay valid.
tsSYSTEM_DATA* RTDB_GetSystemDataPtr() { return &Db().system; }
sCOMMON_DATA* RTDB_GetCommonDataPtr() { return &Db().common; }
sDEVICE_SETUP* RTDB_GetDeviceSetupPtr() { return &Db().setup; }
sPRESENTATION_STATUS* RTDB_GetPresentationStatusPtr() { return &Db().presentation; }

// A thread may enter a critical section it already holds, but each lock call needs its own unlock.
void RTDB_LockSystemData() { EnterCriticalSection(&Db().systemLock); }
void RTDB_UnlockSystemData() { LeaveCriticalSection(&Db().systemLock); }
void RTDB_LockCommonData() { EnterCriticalSection(&Db().commonLock); }
void RTDB_UnlockCommonData() { LeaveCriticalSection(&Db().commonLock); }
void RTDB_LockDeviceSetup() { EnterCriticalSection(&Db().setupLock); }
void RTDB_UnlockDeviceSetup() { LeaveCriticalSection(&Db().setupLock); }

eReturnCode RTDB_ReadSelfTestSection(sSELFTEST_SECTION* section) {
    if (section == nullptr) return RET_OUT_OF_RANGE;
    // Cleared before anything can fail, so every error return below leaves an empty section with
    // nResult 0.
    std::memset(section, 0, sizeof *section);
    const sSELFTEST_REG_DESC& desc = g_sSelfTestRegDesc;
    HKEY key = nullptr;
    if (RegOpenKeyExW(desc.hRoot, desc.wszKey, 0, 0, &key) != ERROR_SUCCESS) return RET_FAILED;
    LONG count = 0;
    const bool counted = ReadDword(key, desc.wszCount, &count);
    RegCloseKey(key);
    if (!counted) return RET_FAILED;
    // The stored count is forced into the array's range: -1 becomes 0, and a count above
    // SELFTEST_ENTRY_COUNT reads only the entries that fit.
    if (count < 0) count = 0;
    if (count > SELFTEST_ENTRY_COUNT) count = SELFTEST_ENTRY_COUNT;
    section->nEntries = count;
    for (LONG n = 0; n < count; ++n) {
        sSELFTEST_ENTRY& entry = section->asEntries[n];
        wchar_t path[160];
        // Numbering starts at Test0. The format adds no separator, so wszKey has to end with a
        // backslash.
        if (FAILED(StringCchPrintfW(path, 160, L"%sTest%ld", desc.wszKey, static_cast<long>(n)))) continue;
        HKEY test = nullptr;
        // The skipped entry stays zeroed but still counts in nEntries, and with ErrorCode 0 it
        // looks like a passed test.
        if (RegOpenKeyExW(desc.hRoot, path, 0, 0, &test) != ERROR_SUCCESS) continue;
        ReadText(test, desc.wszName, entry.Name);
        ReadText(test, desc.wszStep, entry.Step);
        ReadText(test, desc.wszState, entry.State);
        ReadText(test, desc.wszComment, entry.Comment);
        ReadDword(test, desc.wszErrorCode, &entry.ErrorCode);
        ReadDword(test, desc.wszBlinkCode, &entry.BlinkCode);
        RegCloseKey(test);
        // One failed entry is enough, and nothing sets the result back.
        if (entry.ErrorCode != 0) section->nResult = 1;
    }
    return RET_OK;
}

// Returns the values without storing them; putting them into the system data is up to the caller.
sBATTERY_THRESHOLDS RTDB_ReadBatteryThresholds() {
    sBATTERY_THRESHOLDS t = RTDB_DEFAULT_THRESHOLDS;
    wchar_t path[MAX_PATH];
    if (!DL_BuildFilePath(path, g_wstrDL_DEVICE_PATHNAME, nullptr, RTDB_THRESHOLDS_FILE, nullptr)) return t;
    std::unique_ptr<CIniFile> ini = CIniFile::Load(path);
    if (!ini) return t;
    // Each key falls back by itself: a file with only VoltageA = 6.8 changes that value and keeps
    // 6.3 for VoltageC.
    t.fVoltageA = ini->GetFloat(L"Thresholds", L"VoltageA", t.fVoltageA);
    t.fGradientB = ini->GetFloat(L"Thresholds", L"GradientB", t.fGradientB);
    t.ulGradientChannel = ini->GetULong(L"Thresholds", L"GradientChannel", t.ulGradientChannel);
    t.fVoltageC = ini->GetFloat(L"Thresholds", L"VoltageC", t.fVoltageC);
    t.ulTimeD = ini->GetULong(L"Thresholds", L"TimeD", t.ulTimeD);
    return t;
}

// A timeout of 0 only polls. False means that the event was not signalled within the time.
bool RTDB_WaitForQuit(DWORD milliseconds) { return WaitForSingleObject(Db().quitEvent, milliseconds) == WAIT_OBJECT_0; }

void RTDB_ResetForTest() {
    Database& db = Db();
    ResetEvent(db.quitEvent);
    // All three locks are held during the refill, taken as system, common, setup. Code that nests
    // them must keep this order, or two threads can block each other.
    RTDB_LockSystemData();
    RTDB_LockCommonData();
    RTDB_LockDeviceSetup();
    db.Fill();
    RTDB_UnlockDeviceSetup();
    RTDB_UnlockCommonData();
    RTDB_UnlockSystemData();
}

void RTDBSend_CSStop_Cmd() { Stop(Db().presentation.bCsRunning, "RTDBSend_CSStop_Cmd"); }
void RTDBSend_TCSStop_Cmd() { Stop(Db().presentation.bTcsRunning, "RTDBSend_TCSStop_Cmd"); }
void RTDBSend_AutoSaveStop_Cmd() { Stop(Db().presentation.bAutoSaveRunning, "RTDBSend_AutoSaveStop_Cmd"); }
void RTDBSend_MeasRoutineExit_Cmd() { Stop(Db().presentation.bMeasRoutineRunning, "RTDBSend_MeasRoutineExit_Cmd"); }

// Nothing is waited for; the timeout only appears in the log.
eReturnCode RTDBSend_WaitForResponseCmd(DWORD milliseconds) {
    char argument[16];
    std::snprintf(argument, sizeof argument, "%lu", static_cast<unsigned long>(milliseconds));
    Record("RTDBSend_WaitForResponseCmd", argument);
    return RET_OK;
}

void RTDBSend_StartBlock_Cmd() { Record("RTDBSend_StartBlock_Cmd", nullptr); }
void RTDBSend_EndBlock_Cmd() { Record("RTDBSend_EndBlock_Cmd", nullptr); }
void RTDBSend_NewAutoAntenna_Cmd() { Record("RTDBSend_NewAutoAntenna_Cmd", nullptr); }
void RTDBSend_NoAutoAntenna_Cmd() { Record("RTDBSend_NoAutoAntenna_Cmd", nullptr); }
void RTDBSend_NewAutoCable_Cmd() { Record("RTDBSend_NewAutoCable_Cmd", nullptr); }
void RTDBSend_NoAutoCable_Cmd() { Record("RTDBSend_NoAutoCable_Cmd", nullptr); }
void RTDBSend_NewDirAntenna_Cmd() { Record("RTDBSend_NewDirAntenna_Cmd", nullptr); }
void RTDBSend_NewAutoExtDevice_Cmd() { Record("RTDBSend_NewAutoExtDevice_Cmd", nullptr); }
void RTDBSend_NoAutoExtDevice_Cmd() { Record("RTDBSend_NoAutoExtDevice_Cmd", nullptr); }
void RTDBSend_NewAutoActiveAntennaHandle_Cmd() { Record("RTDBSend_NewAutoActiveAntennaHandle_Cmd", nullptr); }
void RTDBSend_NoAutoActiveAntennaHandle_Cmd() { Record("RTDBSend_NoAutoActiveAntennaHandle_Cmd", nullptr); }

void RTDBSend_QuitCmd() {
    Database& db = Db();
    // The flag is set before the event, so a thread woken by the event finds it already true.
    db.presentation.bQuitRequest = true;
    SetEvent(db.quitEvent);
    Record("RTDBSend_QuitCmd", nullptr);
    // Wakes the system checker so that it sees the request at once (when it runs).
    HANDLE checker = CreateEventW(nullptr, FALSE, FALSE, L"SYSCHECKEREVENT");
    // CreateEventW opens the checker's event if it exists; otherwise it makes a new one that
    // disappears again with CloseHandle.
    if (checker != nullptr) {
        SetEvent(checker);
        CloseHandle(checker);
    }
}

void RTDB_RecordCommand(const char* command, const char* argument) {
    if (command != nullptr) Record(command, argument);
}

// The temporary file lies in the same directory, so the rename replaces the old status in one step
// and a reader finds either the old text or the complete new one.
void RTDB_PublishStatus(const char* iniText) {
    if (iniText == nullptr || !platform::IsDeviceAttached()) return;
    const std::filesystem::path dir = platform::DeviceRunDir();
    const std::filesystem::path file = dir / "firmware-status.ini";
    const std::filesystem::path temporary = dir / "firmware-status.ini.new";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) return;
    const bool written = std::fputs(iniText, out) >= 0;
    // Buffered text may reach the disk only in fclose, so its result counts as much as that of
    // fputs. It is called first, which closes the file in either case; after an error the old
    // status stays.
    if (std::fclose(out) != 0 || !written) return;
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
}
