/*
 * Checks directory searches by pattern: FindFirstFileW opens a search and delivers the first
 * entry, FindNextFileW continues until it fails with ERROR_NO_MORE_FILES, and FindClose ends it.
 * Find runs that whole sequence and returns the names, which the tests compare as ordered lists,
 * so the order of the results is checked as well. Tests concerned with sizes, attributes, times or
 * deletions during a search make the calls themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/text.h"
#include "platform_testing/TempDevice.h"

namespace {

namespace fs = std::filesystem;
using platform_testing::TempDevice;

// The first name already arrives with FindFirstFileW, hence the do loop. An empty result means
// that no search could be opened; the reason is left in GetLastError. The last error is checked
// before FindClose, which could change it.
std::vector<std::wstring> Find(const wchar_t* pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST(Find, PatternsMatchTheLastComponentCaseInsensitively) {
    TempDevice device;
    device.WriteFile(L"\\Store\\0000\\0005___M.dat", "12345");
    device.WriteFile(L"\\Store\\0000\\0006___S.DAT", "");
    device.WriteFile(L"\\Store\\0000\\notes.txt", "");
    device.WriteFile(L"\\Store\\0000\\README", "");
    device.WriteFile(L"\\Store\\0000\\x.data", "");
    fs::create_directories(device.Fs() / "Store" / "0000" / "sub.dat");

    struct Case {
        const wchar_t* pattern;
        std::vector<std::wstring> names;
    };
    // "*.*" also finds README, which has no dot, while "*.dat" leaves x.data out because a pattern
    // must cover the whole name. In 000?___*.dat the ? stands for the 5 or the 6. Folders are
    // found like files, as sub.dat shows, and no row expects "." or "..".
    const Case cases[] = {
        {L"\\store\\0000\\*", {L"0005___M.dat", L"0006___S.DAT", L"notes.txt", L"README", L"sub.dat", L"x.data"}},
        {L"\\store\\0000\\*.*", {L"0005___M.dat", L"0006___S.DAT", L"notes.txt", L"README", L"sub.dat", L"x.data"}},
        {L"\\Store\\0000\\*.dat", {L"0005___M.dat", L"0006___S.DAT", L"sub.dat"}},
        {L"\\Store\\0000\\*.DAT", {L"0005___M.dat", L"0006___S.DAT", L"sub.dat"}},
        {L"/Store/0000/000?___*.dat", {L"0005___M.dat", L"0006___S.DAT"}},
        {L"\\Store\\0000\\readme", {L"README"}},
        {L"\\Store\\*", {L"0000"}},
        {L"\\*", {L"Store"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PLAT_WideToUtf8(c.pattern));
        EXPECT_EQ(Find(c.pattern), c.names);
    }
}

TEST(Find, ReportsDetailsAndErrors) {
    TempDevice device;
    device.WriteFile(L"\\Store\\a.dat", "12345");
    fs::create_directories(device.Fs() / "Store" / "Folder");
    ASSERT_TRUE(SetFileAttributesW(L"\\Store\\a.dat", FILE_ATTRIBUTE_READONLY));

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"\\Store\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, L"a.dat");
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_READONLY);
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    ASSERT_TRUE(FindNextFileW(find, &data));
    EXPECT_STREQ(data.cFileName, L"Folder");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_TRUE(FindClose(find));
    // The first FindClose ended the search, so its handle is no longer valid.
    EXPECT_FALSE(FindClose(find));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // No match in an existing folder is a missing file, and a missing folder is a missing path;
    // ".." and the character | make the path itself bad.
    EXPECT_EQ(FindFirstFileW(L"\\Store\\*.png", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(L"\\Missing\\*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(L"\\Store\\..\\*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);
    EXPECT_EQ(FindFirstFileW(L"\\Store\\a|b", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);
}

TEST(Find, EntriesDeletedDuringASearchAreSkipped) {
    TempDevice device;
    for (const wchar_t* name : {L"\\d\\1.dat", L"\\d\\2.dat", L"\\d\\3.dat"}) device.WriteFile(name, "x");
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"\\d\\*.dat", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, L"1.dat");
    // 1.dat was already delivered, so its deletion changes nothing that follows. 2.dat was still
    // to come and has to be passed over, which makes 3.dat the next entry.
    ASSERT_TRUE(DeleteFileW(L"\\d\\1.dat"));
    ASSERT_TRUE(DeleteFileW(L"\\d\\2.dat"));
    ASSERT_TRUE(FindNextFileW(find, &data));
    EXPECT_STREQ(data.cFileName, L"3.dat");
    EXPECT_FALSE(FindNextFileW(find, &data));
    FindClose(find);
}

}  // namespace

// Names in folded order whatever their script, ties by the host spelling; names a CE path
// cannot reach are not reported; a file's creation time is the one its open handle gives.
TEST(Find, OrdersByFoldedNameAndReportsTheOpenFilesTimes) {
    TempDevice device;
    const fs::path folder = device.Fs() / "Mixed";
    fs::create_directories(folder);
    for (const char* name : {"zeta", "\xC3\xA4pfel", "Beta", "_under", "alpha", "aLPHA", "\xC3\x84rger", "bad:name",
                             "\xFF\xFE", "b"}) {
        // Each file contains its own name, which is where the size of 4 for zeta at the end comes
        // from.
        std::ofstream(folder / name) << name;
    }
    // Names compare as if in upper case: _ (0x5F) comes after Z (0x5A) but before z (0x7A), so
    // _under follows zeta. aLPHA and alpha are then equal, and the host spelling puts L before l.
    // bad:name and the name that is not valid UTF-8 are left out.
    EXPECT_EQ(Find(L"\\Mixed\\*"), (std::vector<std::wstring>{L"aLPHA", L"alpha", L"b", L"Beta", L"zeta", L"_under",
                                                              L"\u00E4pfel", L"\u00C4rger"}));
    // The ? takes one character, not one byte: the first letter is two bytes long on the host.
    EXPECT_EQ(Find(L"\\Mixed\\?PFEL"), std::vector<std::wstring>{L"\u00E4pfel"});

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"\\Mixed\\zeta", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    HANDLE file = CreateFileW(L"\\Mixed\\zeta", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME created{}, written{};
    ASSERT_TRUE(GetFileTime(file, &created, nullptr, &written));
    CloseHandle(file);
    // Both halves must agree exactly, with no tolerance, so the search and the open handle have to
    // derive the times in the same way.
    EXPECT_EQ(data.ftCreationTime.dwLowDateTime, created.dwLowDateTime);
    EXPECT_EQ(data.ftCreationTime.dwHighDateTime, created.dwHighDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(data.nFileSizeLow, 4u);
}
