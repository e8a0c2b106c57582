// The self-test record in the registry: counts, entries, and keys that do not exist.
#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "config/SelfTestRecord.h"
#include "platform/registry.h"
#include "platform_testing/TempDevice.h"

namespace {

// Checks how the count and the entries of the self-test record reach a registry that a TempDevice
// is given as text. This function builds that text with the _SelfTest key and the subkeys from
// Test0 up to, but not including, firstMissingTest: 5 gives Test0 to Test4. The keys must be there
// beforehand because the writers open keys and never create them. Results are read back through
// the registry calls in Text and Number, and the last test also looks at the time and bytes of the
// registry file.
std::string Registry(int firstMissingTest) {
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\_SelfTest]\n\n";
    for (int n = 0; n < firstMissingTest; ++n) text += "[HKEY_LOCAL_MACHINE\\_SelfTest\\Test" + std::to_string(n) + "]\n\n";
    return text;
}

// Opening, unlike creating, leaves a missing key missing, so the check does not disturb what it
// looks for.
bool KeyExists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Failures come back as marker texts, so a failed comparison tells a missing key, a missing value
// and a wrong type apart. A stored empty text gives L"" and is thus distinct from a missing value.
std::wstring Text(const wchar_t* path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<no key>";
    // Zeroed so that a text stored without a terminator still ends, provided it is shorter than
    // the buffer.
    wchar_t value[64] = {};
    DWORD type = 0;
    DWORD bytes = sizeof(value);
    const LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return L"<no value>";
    return type == REG_SZ ? std::wstring(value) : L"<not a string>";
}

// Gives -1000 for a missing key and -1001 for a missing value or another type, numbers these tests
// never store. The cast to LONG reverses the cast to DWORD made when the number was written.
long Number(const wchar_t* path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1000;
    DWORD value = 0;
    DWORD type = 0;
    DWORD bytes = sizeof(value);
    const LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_DWORD ? static_cast<LONG>(value) : -1001;
}

std::string ReadHost(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteHost(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the next registry call finds the
    // complete file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// wcscpy checks no size, so name and state must fit their fields with a terminator. Step and
// Comment are the same for every entry because the tests do not need them to vary.
sSELFTEST_ENTRY Entry(const wchar_t* name, const wchar_t* state, LONG error, LONG blink) {
    sSELFTEST_ENTRY e{};
    std::wcscpy(e.Name, name);
    std::wcscpy(e.Step, L"Ready");
    std::wcscpy(e.State, state);
    std::wcscpy(e.Comment, L"Free: 93 %");
    e.ErrorCode = error;
    e.BlinkCode = blink;
    return e;
}

TEST(SelfTestRecord, CountAndEntries) {
    platform_testing::TempDevice device(Registry(6));
    EXPECT_EQ(SELFTEST_WriteTestCount(5), RET_OK);
    EXPECT_EQ(Number(L"_SelfTest", L"NrOfTests"), 5);

    const sSELFTEST_ENTRY failed = Entry(L"Flash Check:", L"ERROR", 408, 5);
    EXPECT_EQ(SELFTEST_WriteTestEntry(&failed, 4), RET_OK);
    EXPECT_EQ(Text(L"_SelfTest\\Test4", L"Name"), L"Flash Check:");
    EXPECT_EQ(Text(L"_SelfTest\\Test4", L"Step"), L"Ready");
    EXPECT_EQ(Text(L"_SelfTest\\Test4", L"State"), L"ERROR");
    EXPECT_EQ(Text(L"_SelfTest\\Test4", L"Comment"), L"Free: 93 %");
    EXPECT_EQ(Number(L"_SelfTest\\Test4", L"ErrorCode"), 408);
    EXPECT_EQ(Number(L"_SelfTest\\Test4", L"BlinkCode"), 5);
    // Registry(6) created this key without values, so the marker for a missing value is expected,
    // not the one for a missing key.
    EXPECT_EQ(Text(L"_SelfTest\\Test3", L"Name"), L"<no value>") << "written to the wrong key";

    // The sixth slot of a run with five tests: empty texts and zero numbers.
    const sSELFTEST_ENTRY unused{};
    // A missing value does not count as already held, so the empty texts and zeros are really
    // written instead of being skipped as unchanged.
    EXPECT_EQ(SELFTEST_WriteTestEntry(&unused, 5), RET_OK);
    EXPECT_EQ(Text(L"_SelfTest\\Test5", L"Name"), L"");
    EXPECT_EQ(Text(L"_SelfTest\\Test5", L"Comment"), L"");
    EXPECT_EQ(Number(L"_SelfTest\\Test5", L"ErrorCode"), 0);
    EXPECT_EQ(Number(L"_SelfTest\\Test5", L"BlinkCode"), 0);
}

TEST(SelfTestRecord, MissingKeysFailAndAreNotCreated) {
    platform_testing::TempDevice device(Registry(5));  // "Test5" is missing
    const sSELFTEST_ENTRY entry = Entry(L"Battery:", L"OK", 0, 6);
    EXPECT_EQ(SELFTEST_WriteTestEntry(&entry, 5), RET_FAILED);
    EXPECT_FALSE(KeyExists(L"_SelfTest\\Test5"));
    EXPECT_EQ(SELFTEST_WriteTestEntry(&entry, 6), RET_FAILED);
    // The index has no range check of its own: 6 and -1 fail because the keys Test6 and Test-1 do
    // not exist.
    EXPECT_EQ(SELFTEST_WriteTestEntry(&entry, -1), RET_FAILED);
    // The same entry succeeds on an existing key, which pins the failures above on the keys.
    EXPECT_EQ(SELFTEST_WriteTestEntry(&entry, 4), RET_OK);

    // From here on the calls are expected to reach this device, which has no _SelfTest key,
    // although the first one still exists.
    platform_testing::TempDevice empty;
    EXPECT_EQ(SELFTEST_WriteTestCount(6), RET_FAILED);
    EXPECT_FALSE(KeyExists(L"_SelfTest"));
    EXPECT_EQ(SELFTEST_WriteTestEntry(&entry, 0), RET_FAILED);
}

TEST(SelfTestRecord, UnterminatedTextIsStoredCut) {
    platform_testing::TempDevice device(Registry(6));
    sSELFTEST_ENTRY entry = Entry(L"Hardware Check:", L"OK", 0, 2);
    for (wchar_t& c : entry.Comment) c = L'c';  // no terminator in the field
    EXPECT_EQ(SELFTEST_WriteTestEntry(&entry, 1), RET_OK);
    // SetText copies at most SELFTEST_TEXT_CHARS - 1 characters and keeps the last place for the
    // terminator, which leaves 29 here.
    EXPECT_EQ(Text(L"_SelfTest\\Test1", L"Comment"), std::wstring(29, L'c'));
    // Numbers are written after the texts in one && chain, so this value shows that the cut text
    // did not stop the entry.
    EXPECT_EQ(Number(L"_SelfTest\\Test1", L"ErrorCode"), 0);
}

// The shell stores the record before every firmware start, mostly unchanged: an unchanged
// entry leaves the file alone, the count is always written (the file's time tells that the
// record was stored) and a registry that refuses writes still fails the record.
TEST(SelfTestRecord, AnUnchangedEntryIsNotWrittenAgain) {
    platform_testing::TempDevice device(Registry(6));
    const std::filesystem::path file = device.Root() / "registry.reg";
    const sSELFTEST_ENTRY entry = Entry(L"Battery:", L"OK", 0, 6);
    ASSERT_EQ(SELFTEST_WriteTestCount(6), RET_OK);
    ASSERT_EQ(SELFTEST_WriteTestEntry(&entry, 5), RET_OK);
    const auto stored = std::filesystem::last_write_time(file);
    const std::string bytes = ReadHost(file);

    // Lets the clock move on, so that a rewrite would show as a later file time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(SELFTEST_WriteTestEntry(&entry, 5), RET_OK);
    EXPECT_EQ(std::filesystem::last_write_time(file), stored) << "an unchanged entry was written again";
    EXPECT_EQ(SELFTEST_WriteTestCount(6), RET_OK);
    // The count is 6 as before, yet it is written, because SELFTEST_WriteTestCount skips the
    // comparison with the stored number.
    EXPECT_GT(std::filesystem::last_write_time(file), stored) << "the count tells that the record was stored";
    // Storing the same count again must reproduce the file byte for byte, so the file time is the
    // sole difference.
    EXPECT_EQ(ReadHost(file), bytes);

    // One changed value is written; the rest stay as they are.
    sSELFTEST_ENTRY failed = entry;
    std::wcscpy(failed.State, L"ERROR");
    failed.ErrorCode = 407;
    EXPECT_EQ(SELFTEST_WriteTestEntry(&failed, 5), RET_OK);
    EXPECT_EQ(Text(L"_SelfTest\\Test5", L"State"), L"ERROR");
    EXPECT_EQ(Number(L"_SelfTest\\Test5", L"ErrorCode"), 407);
    EXPECT_EQ(Text(L"_SelfTest\\Test5", L"Name"), L"Battery:");
    EXPECT_EQ(Number(L"_SelfTest\\Test5", L"BlinkCode"), 6);

    // A line the registry cannot keep makes it refuse every write.
    WriteHost(file, ReadHost(file) + "\"Broken\"=dword:1ffffffff\n");
    // The nine hex digits exceed a 32-bit dword. The count equals the stored one, so a skipped
    // write would have returned RET_OK and hidden the refusal.
    EXPECT_EQ(SELFTEST_WriteTestCount(6), RET_FAILED);
}

}  // namespace
