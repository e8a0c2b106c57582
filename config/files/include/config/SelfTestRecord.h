// The self-test's result record and its place in the registry, where the firmware reads it:
//
//   HKEY_LOCAL_MACHINE\_SelfTest         "NrOfTests"  number of executed tests
//   HKEY_LOCAL_MACHINE\_SelfTest\Test<n> "Name", "Step", "State", "Comment" (strings),
//                                        "ErrorCode", "BlinkCode" (32-bit numbers)
//
// The keys are opened, never created: they must exist in the registry image. The key of
// test n is the descriptor's key text "_SelfTest\" (which ends with its separator)
// followed directly by "Test" and the number, so the path holds one separator between the
// two components: "_SelfTest\Test0".
#pragma once

#include "config/ReturnCode.h"
#include "platform/windef.h"

constexpr int SELFTEST_TEXT_CHARS = 30;
constexpr int SELFTEST_ENTRY_COUNT = 6;

// One executed test.
struct sSELFTEST_ENTRY {
    wchar_t Name[SELFTEST_TEXT_CHARS];     // test caption
    wchar_t Step[SELFTEST_TEXT_CHARS];     // phase text when passed, step name when failed
    wchar_t State[SELFTEST_TEXT_CHARS];    // "OK" or "ERROR"
    wchar_t Comment[SELFTEST_TEXT_CHARS];
    LONG ErrorCode;
    LONG BlinkCode;  // the test's number, 1 to 6
};

// The result of a self-test run: executed tests packed from the front.
struct sSELFTEST_INFO {
    bool bAllPassed;
    LONG nEntries;
    sSELFTEST_ENTRY asEntries[SELFTEST_ENTRY_COUNT];
};

// Where the record's values live; every name is held in a bounded field.
struct sSELFTEST_REG_DESC {
    HKEY hRoot;
    wchar_t wszKey[128];  // "_SelfTest\"
    wchar_t wszCount[30];
    wchar_t wszName[30];
    wchar_t wszStep[30];
    wchar_t wszState[30];
    wchar_t wszComment[30];
    wchar_t wszErrorCode[30];
    wchar_t wszBlinkCode[30];
};
extern const sSELFTEST_REG_DESC g_sSelfTestRegDesc;

// Sets "NrOfTests". 0, or 408 when the key cannot be opened or the value cannot be set.
eReturnCode SELFTEST_WriteTestCount(LONG count);
// Sets the six values of test n in their order, each text with its terminator. 0, or 408
// at the first step that fails (the values after it are not written).
eReturnCode SELFTEST_WriteTestEntry(const sSELFTEST_ENTRY* entry, int n);
