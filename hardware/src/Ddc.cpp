// DDC base setup and test scripts.
#include "hardware/Ddc.h"

#include <cstring>
#include <cwchar>

#include "DdcScript.h"
#include "DdcTables.h"
#include "DriverHandles.h"
#include "TraceLog.h"
#include "platform/driver.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/time.h"

// Sends register writes and reads to the DDC driver and builds two services on them: loading a
// table of records chosen by configuration number, and running text scripts that write and compare
// registers. DDC_Test runs the scripts listed here in order. DDC_RunScript turns a name into a
// path and hands the open stream to DDC_RunScriptLines, which reaches the chip through a
// CDdcScriptRegisters object. The script named by DDC_VERIFIED_SCRIPT is followed by a check of
// fixed registers. Register access fails while g_hDdc is not open, so DDC_Open has to run first.
const wchar_t* const g_awszDdcTestScripts[DDC_TEST_SCRIPT_COUNT] = {
    L"basic_check", L"RCK100R0", L"rsin_r0", L"tsin_r0", L"rby_r0",
};

namespace {

constexpr const wchar_t* kScriptExtension = L".gc101";
// Longest command word read from a line.
constexpr std::size_t kCommandChars = 9;
// The chip settles for this long after "RCK100R0" before the verification registers hold
// their values.
constexpr DWORD kVerificationSettleMs = 50;

// One register read back after the verified script. The whole 16-bit value must match, as there is
// no mask.
struct sDDC_VERIFICATION {
    WORD usSelector;
    WORD usAddress;
    WORD usExpected;
};
constexpr sDDC_VERIFICATION kVerification[] = {
    {0x13, 0x1F, 0x64CF},
    {0x33, 0x1F, 0x4747},
    {0x53, 0x1F, 0x7BD9},
    {0x73, 0x1F, 0x4747},
};

bool RegisterWrite(const sDDC_REG_WRITE& record) {
    if (!HWD_IsOpen(g_hDdc)) return false;
    sDDC_OUT out{};
    DWORD returned = 0;
    // The driver only reads its input record, so the constant tables go out as they are.
    return DeviceIoControl(g_hDdc, IOCTL_DDC_REG_WRITE, const_cast<sDDC_REG_WRITE*>(&record), sizeof record, &out,
                           sizeof out, &returned, nullptr) != FALSE;
}

// Sends the same record type as a write, with its value at 0, and takes the answer from the output
// record. *value is assigned on success only.
bool RegisterRead(WORD selector, WORD address, WORD* value) {
    if (!HWD_IsOpen(g_hDdc)) return false;
    sDDC_REG_WRITE in{selector, address, 0};
    sDDC_OUT out{};
    DWORD returned = 0;
    if (!DeviceIoControl(g_hDdc, IOCTL_DDC_REG_READ, &in, sizeof in, &out, sizeof out, &returned, nullptr)) {
        return false;
    }
    *value = out.usValue;
    return true;
}

// Ties script commands to the driver with the selector fixed to DDC_SELECTOR_DIRECT, so a script
// line gives just an address. The verification step calls RegisterRead itself because it supplies
// its own selectors.
class DriverRegisters : public CDdcScriptRegisters {
public:
    bool Write(WORD address, WORD value) override {
        return RegisterWrite(sDDC_REG_WRITE{DDC_SELECTOR_DIRECT, address, value});
    }
    bool Read(WORD address, WORD* value) override { return RegisterRead(DDC_SELECTOR_DIRECT, address, value); }
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The -1 for a non-digit also covers the terminating null, so the scan loops stop at the end of
// the string without a length check.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One "%hx" conversion at *p: blanks, an optional sign, an optional "0x", hexadecimal
// digits; the number wraps to 16 bits as the run-time's conversion stores it. False (and *p
// unchanged) when no number starts there.
bool ScanHex16(const char** p, WORD* out) {
    const char* s = *p;
    while (IsSpace(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // The prefix is skipped only when a digit follows it: "0x1F" gives 0x1F, while "0xg" reads as
    // 0 and leaves the scan at the 'x'.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && HexDigit(s[2]) >= 0) s += 2;
    if (HexDigit(*s) < 0) return false;
    unsigned long long value = 0;
    for (; HexDigit(*s) >= 0; ++s) {
        value = value * 16 + static_cast<unsigned>(HexDigit(*s));
        if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;  // the conversion saturates at 32 bits
    }
    DWORD word = static_cast<DWORD>(value);
    // The negation is unsigned and comes before the cut to 16 bits: "-1" becomes 0xFFFFFFFF and is
    // stored as 0xFFFF.
    if (negative) word = 0u - word;
    *out = static_cast<WORD>(word);
    *p = s;
    return true;
}

// Reads up to `count` operands; those that cannot be read keep their value.
void ScanOperands(const char* p, WORD* operands[], int count) {
    for (int i = 0; i < count; ++i) {
        if (!ScanHex16(&p, operands[i])) return;
    }
}

sDDC_SCRIPT_RESULT Result(WORD kind, WORD line, WORD address, WORD mask, WORD expected, WORD actual) {
    return sDDC_SCRIPT_RESULT{kind, line, address, mask, expected, actual};
}

}  // namespace

int DDC_ConfigurationNumber(int index) {
    return (index >= 0 && index < DDC_CONFIGURATION_COUNT) ? g_asDdcConfigurations[index].nNumber : 0;
}

// Searches by configuration number, not by index. Null means that no table has that number.
const sDDC_REG_WRITE* DDC_ConfigurationTable(int configuration) {
    for (const sDDC_CONFIGURATION& c : g_asDdcConfigurations) {
        if (c.nNumber == configuration) return c.pRecords;
    }
    return nullptr;
}

// Writes in table order and stops at the first refused record. The records before it stay written,
// so RET_FAILED can leave a table partly loaded. A count of 0 succeeds without a driver call, even
// with a null pointer.
eReturnCode DDC_WriteTable(const sDDC_REG_WRITE* records, int count) {
    if (records == nullptr && count > 0) return RET_OUT_OF_RANGE;
    for (int i = 0; i < count; ++i) {
        if (!RegisterWrite(records[i])) return RET_FAILED;
    }
    return RET_OK;
}

eReturnCode DDC_BaseSetup(int configuration) {
    const sDDC_REG_WRITE* table = DDC_ConfigurationTable(configuration);
    if (table == nullptr) return RET_OUT_OF_RANGE;
    return DDC_WriteTable(table, DDC_TABLE_RECORDS);
}

// Handles one command per line and stops at the first failed access or mismatch; commands before
// it have already taken effect. Lines count from 1, blank ones included. *result is filled on
// every return.
eReturnCode DDC_RunScriptLines(std::FILE* script, CDdcScriptRegisters& registers, sDDC_SCRIPT_RESULT* result) {
    // Operands that a line does not give keep those of the previous line; they start at 0.
    WORD address = 0;
    WORD value = 0;
    WORD mask = 0;
    WORD expected = 0;
    DWORD line = 0;
    char buffer[DDC_SCRIPT_LINE_BUFFER];
    while (std::fgets(buffer, sizeof buffer, script) != nullptr) {
        ++line;
        const WORD n = static_cast<WORD>(line);
        const char* p = buffer;
        while (IsSpace(*p)) ++p;
        char command[kCommandChars + 1];
        std::size_t length = 0;
        // A word longer than kCommandChars is cut there. The nine characters kept match neither
        // five-character command, so such a line does nothing.
        while (p[length] != '\0' && !IsSpace(p[length]) && length < kCommandChars) {
            command[length] = p[length];
            ++length;
        }
        command[length] = '\0';
        if (length == 0) continue;
        const char* operands = p + length;
        if (std::strcmp(command, "dwr16") == 0) {
            // After "dwr16 10 5", the line "dwr16 11" writes 5 to register 0x11, because value
            // still holds the earlier operand.
            WORD* targets[] = {&address, &value};
            ScanOperands(operands, targets, 2);
            if (!registers.Write(address, value)) {
                *result = Result(DDC_SCRIPT_WRITE_FAILED, n, address, 0, value, 0);
                return RET_FAILED;
            }
        } else if (std::strcmp(command, "dcm16") == 0) {
            WORD* targets[] = {&address, &mask, &expected};
            ScanOperands(operands, targets, 3);
            WORD actual = 0;
            if (!registers.Read(address, &actual)) {
                *result = Result(DDC_SCRIPT_READ_FAILED, n, address, 0, expected, 0);
                return RET_FAILED;
            }
            // Only the value read is masked, so the expected operand must have no bits outside the
            // mask: 0x64CF read with mask 0xFF00 passes against 0x6400 but not against 0x64CF.
            if (static_cast<WORD>(actual & mask) != expected) {
                *result = Result(DDC_SCRIPT_COMPARE_FAILED, n, address, mask, expected, actual);
                return RET_OUT_OF_LIMITS;
            }
        }
        // "clearcnt", "readcnt" and any other word: nothing to do.
    }
    *result = Result(DDC_SCRIPT_PASSED, static_cast<WORD>(line), 0, 0, 0, 0);
    return RET_OK;
}

// The directory is joined to the name without a separator, so it has to end with its own. A null
// result is allowed; the outcome then goes to a local record.
eReturnCode DDC_RunScript(const wchar_t* name, const wchar_t* directory, sDDC_SCRIPT_RESULT* result) {
    sDDC_SCRIPT_RESULT local{};
    sDDC_SCRIPT_RESULT* out = result != nullptr ? result : &local;
    *out = Result(DDC_SCRIPT_NO_FILE, 0, 0, 0, 0, 0);
    if (name == nullptr) return RET_FILE_OPEN;
    if (directory == nullptr) directory = L"";
    // A path that does not fit is refused whole: a cut path would name another file.
    wchar_t path[DDC_SCRIPT_PATH_MAX + 1];
    if (std::wcslen(directory) + std::wcslen(name) + std::wcslen(kScriptExtension) > DDC_SCRIPT_PATH_MAX ||
        FAILED(StringCchPrintfW(path, DDC_SCRIPT_PATH_MAX + 1, L"%s%s%s", directory, name, kScriptExtension))) {
        return RET_FILE_OPEN;
    }
    std::FILE* script = _wfopen(path, L"rt");
    if (script == nullptr) return RET_FILE_OPEN;
    DriverRegisters registers;
    const eReturnCode r = DDC_RunScriptLines(script, registers, out);
    std::fclose(script);
    if (r != RET_OK) return r;
    const WORD lines = out->usLine;

    if (std::wcscmp(name, DDC_VERIFIED_SCRIPT) == 0) {
        Sleep(kVerificationSettleMs);
        for (const sDDC_VERIFICATION& v : kVerification) {
            WORD actual = 0;
            if (!RegisterRead(v.usSelector, v.usAddress, &actual)) {
                *out = Result(DDC_SCRIPT_READ_FAILED, 0, 0, 0, v.usExpected, 0);
                return RET_FAILED;
            }
            if (actual != v.usExpected) {
                *out = Result(DDC_SCRIPT_VERIFICATION_FAILED, 0, 0, 0, v.usExpected, actual);
                return RET_CHECKSUM;
            }
        }
    }
    *out = Result(DDC_SCRIPT_PASSED, lines, 0, 0, 0, 0);
    return RET_OK;
}

// Ends at the first script that does not pass, so the later ones are not run and the trace line
// names the one that stopped the test.
eReturnCode DDC_Test(const wchar_t* directory) {
    for (const wchar_t* name : g_awszDdcTestScripts) {
        sDDC_SCRIPT_RESULT result{};
        const eReturnCode r = DDC_RunScript(name, directory, &result);
        if (r != RET_OK || result.usKind != DDC_SCRIPT_PASSED) {
            HWD_TraceLine(L"DDC_Test[%s] error. Retcode=%d ErrorCode=%d", name, static_cast<int>(r),
                          static_cast<int>(result.usKind));
            return r;
        }
    }
    return RET_OK;
}
