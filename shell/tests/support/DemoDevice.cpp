/*
 * Builds a whole device in a temporary folder from a template, lets a test change its parameters,
 * board, registry, stores or firmware plan, and boots the shell on it within the test process.
 * Changes are made before Boot(), which resets the shell's globals and reads a fresh board from
 * the folder. Afterwards the readers take the outcome from the log files, the registry and the
 * stores. The constructor and destructor also reset the shared globals, since many devices follow
 * one another in one process.
 */
#include "DemoDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "DiagState.h"
#include "DriverHandles.h"
#include "RfState.h"
#include "ShellTesting.h"
#include "config/DataLoggerInit.h"
#include "config/GlobalParams.h"
#include "datastore/StoreFill.h"
#include "hardware/DriverAccess.h"
#include "platform/device.h"
#include "platform/driver.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/time.h"
#include "shell/Shell.h"

namespace shell_tests {
namespace {

namespace fs = std::filesystem;

// A boot captures standard output, and with it the messages of assertions that fail while it
// runs (a test thread waiting beside the boot): each failure is also told on standard error.
class FailuresOnStandardError : public testing::EmptyTestEventListener {
    // SUCCEED() is reported here as well as failures, hence the early return. The file name is
    // null when the place of a failure is unknown.
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (!result.failed()) return;
        std::fprintf(stderr, "%s:%d: failure\n%s\n", result.file_name() != nullptr ? result.file_name() : "?",
                     result.line_number(), result.message());
    }
};

// The initialiser runs before main, so the listener is in place for every test. The listener list
// owns the object and deletes it.
[[maybe_unused]] const bool g_failuresOnStandardError = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FailuresOnStandardError);
    return true;
}();

// Without VELTO_BUILD_DIR the helper programs are expected beside the running test executable.
fs::path BinDir() {
    if (const char* build = std::getenv("VELTO_BUILD_DIR")) return fs::path(build) / "bin";
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// Every global parameter back to its built-in default: the parameter files only set what
// they name, and the tests boot many devices in one process.
void ResetParameters() {
// The parameter list is expanded with one macro per kind of entry. The first four kinds are plain
// assignments and share RESET_VALUE, strings are copied into their fixed buffers, and a version
// entry with 1, 2, 3 becomes sINI_TRIPLE{{1, 2, 3}}. g_eDeviceType is reset separately after the
// list.
#define RESET_VALUE(name, value) name = value;
#define RESET_STRING(name, size, value) StringCchCopyW(name, size, value);
#define RESET_VERSION(name, a, b, c) name = sINI_TRIPLE{{a, b, c}};
    VELTO_GLOBAL_PARAMETERS(RESET_VALUE, RESET_VALUE, RESET_VALUE, RESET_VALUE, RESET_STRING, RESET_VERSION)
#undef RESET_VALUE
#undef RESET_STRING
#undef RESET_VERSION
    g_eDeviceType = DEVICE_TYPE_UNKNOWN;
}

// A file that can't be opened gives an empty string, so a count taken from a log that was never
// written is 0.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each store some sets and marks a few of them, so that a boot's clean-up has work to do:
// the data logger gets 6 sets, with 1 and 4 marked. A driver backend must be installed before the
// call. A failing ASSERT leaves only this function, and the constructor carries on.
void FillStores() {
    struct Demo {
        eDL_STORE store;
        unsigned sets;
        std::vector<unsigned> marked;
    };
    const Demo demos[] = {{DL_STORE_DATALOGGER, 6, {1, 4}}, {DL_STORE_SCREENSHOTS, 5, {2}}, {DL_STORE_DEMODWAVE, 4, {0}}};
    I2C_Init(2);
    for (const Demo& demo : demos) {
        wchar_t root[MAX_PATH];
        DL_GetStoreRoot(demo.store, root);
        CStoreData store(root, DL_GetStoreDesc(demo.store).pwszExtension, DL_GetStoreCallbacks(demo.store));
        std::vector<unsigned> written;
        std::vector<unsigned> unknown;
        ASSERT_EQ(datastore::FillStore(store, demo.sets, 1, 7, &written), RET_OK);
        ASSERT_EQ(datastore::MarkSets(store, demo.marked, &unknown), RET_OK);
        store.Close();
    }
}

}  // namespace

DemoDevice::DemoDevice(bool fillStores) {
    const fs::path source = VELTO_DEVICE_TEMPLATE_DIR;
    // The template goes in first, because SetParameter() extends a file from it. The links below
    // need names that the template doesn't use: create_symlink throws if the name exists.
    fs::copy(source, m_device.Root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(m_device.Run());
    fs::create_symlink(BinDir() / "TestFirmware", m_device.Host(L"\\NAND Flash\\TestFirmware.exe"));
    fs::create_symlink(BinDir() / "explorer", m_device.Host(L"\\Windows\\explorer.exe"));
    m_device.WriteFile(L"\\Windows\\startup.txt", "\\NAND Flash\\TestFirmware.exe\r\n");
    // These boots go the console way; the window's boot has tests of its own.
    SetParameter("g_bVELTOSHELL_GUI_ON=false");
    platform::SetCurrentProgramPath(L"\\NAND Flash\\VeltoShell.exe");
    platform::SetTimeScale(0);
    ResetParameters();
    if (fillStores) {
        std::string error;
        m_board = sim_board::SimulatedBoard::FromDevice(m_device.Root(), &error);
        platform::InstallDriverBackend(m_board.get());
        FillStores();
        // Boot() replaces this board, so no handle to it may stay open.
        HWD_CloseAllDrivers();
    }
}

// The handles are closed before the backend goes, and the backend goes before m_board is destroyed
// with the members.
DemoDevice::~DemoDevice() {
    shell_testing::ResetShellForTest();
    HWD_CloseAllDrivers();
    platform::InstallDriverBackend(nullptr);
    diagnostics_testing::ResetDiagForTest();
    ResetParameters();
}

// Sets one key in board.ini, replacing its line within the section or adding one. A section that
// isn't found fails the test and leaves the file as it was.
void DemoDevice::SetBoard(const std::string& section, const std::string& key, const std::string& value) {
    const fs::path file = m_device.Root() / "board.ini";
    std::string text = ReadText(file);
    // Comments name sections too; the header begins a line.
    const std::size_t at = text.find("\n[" + section + "]");
    ASSERT_NE(at, std::string::npos) << section;
    // The trailing space keeps LockBand2 from matching a longer key such as LockBand20, so keys
    // must be written as "key = value".
    std::size_t line = text.find("\n" + key + " ", at);
    const std::size_t next = text.find("\n[", at + 1);
    // A hit beyond the next header belongs to another section and counts as not found.
    if (line == std::string::npos || (next != std::string::npos && line > next)) {
        // The 3 covers the newline and both brackets: for FPG1 the new line goes in 7 characters
        // after the match, right behind the "]".
        text.insert(at + section.size() + 3, "\n" + key + " = " + value);
    } else {
        // The replacement stops at a semicolon, so a comment on the line survives: "LockBand2 = 00
        // ; x" becomes "LockBand2 = 07 ; x". On a last line without a newline, the range is cut at
        // the end of the text.
        const std::size_t end = text.find_first_of(";\n", line + 1);
        text.replace(line + 1, end - line - 1, key + " = " + value + " ");
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Appends without looking for an earlier entry. The window tests rely on the later line winning,
// as the constructor has already set g_bVELTOSHELL_GUI_ON to false.
void DemoDevice::SetParameter(const std::string& line) {
    const std::string text = m_device.ReadFile(L"\\NAND Flash\\VMX3000.ini");
    m_device.WriteFile(L"\\NAND Flash\\VMX3000.ini", text + line + "\n");
}

// The key must already exist, as opening doesn't create it. The size is in bytes and includes the
// terminating null.
void DemoDevice::SetRegistryText(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &handle), ERROR_SUCCESS);
    RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

// The plan holds one word per firmware start: "33 0" restarts once and then ends. Before a second
// plan in the same device, the restart test removes firmware-starts and firmware.log.
void DemoDevice::SetFirmwarePlan(const std::string& plan) {
    std::ofstream(m_device.Run() / "firmware-exit.txt", std::ios::binary | std::ios::trunc) << plan << "\n";
}

// Everything tied to the previous boot is dropped before m_board is replaced, so the backend never
// points to a destroyed board. The console text kept is that of the latest boot only.
int DemoDevice::Boot() {
    shell_testing::ResetShellForTest();
    HWD_CloseAllDrivers();
    platform::InstallDriverBackend(nullptr);
    RF_ResetState();
    diagnostics_testing::ResetDiagForTest();
    ResetParameters();
    std::string error;
    m_board = sim_board::SimulatedBoard::FromDevice(m_device.Root(), &error);
    // ASSERT can't be used in a function that returns a value, so a board that fails to load is
    // reported and the boot still runs.
    EXPECT_NE(m_board, nullptr) << error;
    platform::InstallDriverBackend(m_board.get());
    testing::internal::CaptureStdout();
    const int exitCode = WinMain(nullptr, nullptr, const_cast<wchar_t*>(L""), 1);
    m_console = testing::internal::GetCapturedStdout();
    return exitCode;
}

std::string DemoDevice::Trace() const { return m_device.ReadFile(L"\\NAND Flash\\LogFiles\\Trace.log"); }
std::string DemoDevice::DebugLog() const { return ReadText(m_device.Run() / "debug.log"); }
std::string DemoDevice::FirmwareLog() const { return ReadText(m_device.Run() / "firmware.log"); }
int DemoDevice::FirmwareStarts() const { return CountOf(FirmwareLog(), "start "); }
// The count covers all boots of this device while power.log stays in place: two boots that each
// switch off give 2.
int DemoDevice::PowerOffs() const { return CountOf(ReadText(m_device.Run() / "power.log"), "power-off"); }

// Returns -1 if the key or the value can't be read, which keeps that apart from a stored count of
// 0.
long DemoDevice::RegistryCount() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest", 0, 0, &key) != ERROR_SUCCESS) return -1;
    DWORD value = 0, type = 0, size = sizeof value;
    const LONG read = RegQueryValueExW(key, L"NrOfTests", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? static_cast<long>(value) : -1;
}

// A test without a registry key gives a default RegistryEntry.
RegistryEntry DemoDevice::RegistryTest(int n) const {
    RegistryEntry entry;
    HKEY key = nullptr;
    const std::wstring path = L"_SelfTest\\Test" + std::to_wstring(n);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, 0, &key) != ERROR_SUCCESS) return entry;
    // The buffer starts zeroed, so a missing value reads as an empty text. It holds 64 characters,
    // the terminator included.
    auto text = [key](const wchar_t* name) {
        wchar_t buffer[64] = {};
        DWORD type = 0, size = sizeof buffer;
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        return std::wstring(buffer);
    };
    // The cast through LONG keeps the sign: a stored 0xFFFFFFFF reads as -1, not 4294967295. A
    // missing value gives -1 too.
    auto number = [key](const wchar_t* name) {
        DWORD value = 0, type = 0, size = sizeof value;
        return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS
                   ? static_cast<long>(static_cast<LONG>(value))
                   : -1L;
    };
    entry.name = text(L"Name");
    entry.step = text(L"Step");
    entry.state = text(L"State");
    entry.comment = text(L"Comment");
    entry.errorCode = number(L"ErrorCode");
    entry.blinkCode = number(L"BlinkCode");
    RegCloseKey(key);
    return entry;
}

// Opens the store afresh from its folder, so it shows what is on disk. Without a table of contents
// the counts keep their defaults.
StoreState DemoDevice::Store(int index) const {
    const eDL_STORE store = static_cast<eDL_STORE>(index);
    wchar_t root[MAX_PATH];
    DL_GetStoreRoot(store, root);
    CStoreData data(root, DL_GetStoreDesc(store).pwszExtension, DL_GetStoreCallbacks(store));
    StoreState state;
    state.trusted = data.VerifyToc() == 0;
    if (data.Toc() != nullptr) {
        state.pending = data.Toc()->PendingDeletions();
        state.valid = data.Toc()->ValidSets();
    }
    return state;
}

// Both TOC files go while the data files stay. Removing a file that isn't there is no error.
void DemoDevice::BreakStore(int index) {
    wchar_t root[MAX_PATH];
    DL_GetStoreRoot(static_cast<eDL_STORE>(index), root);
    const fs::path folder = m_device.Host(root);
    fs::remove(folder / "TOC.dat");
    fs::remove(folder / "TOC1.dat");
}

void DemoDevice::LinkFirmware(const std::wstring& cePath) {
    fs::create_symlink(BinDir() / "TestFirmware", m_device.Host(cePath));
}

// Counts matches that don't overlap: "aa" occurs twice in "aaaa". The part must not be empty,
// since the search moves on by its length.
int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace shell_tests
