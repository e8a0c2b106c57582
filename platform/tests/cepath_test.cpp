/*
 * Checks how CE paths become host paths: matching against existing entries, refusals with their
 * error codes, what is known about missing targets, and whether links lead out of the device. Each
 * test that maps a path first creates a TempDevice, since the mapping works on the attached
 * device. The tests of `MapCePath` look at the host path alone, those of `ResolveCePath` also at
 * the details that `MissingObjectError` and `StaysInsideDevice` judge by. Driver names are tested
 * apart, as they need no device.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cepath.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform_testing/TempDevice.h"

namespace {

namespace fs = std::filesystem;
using platform_testing::TempDevice;

TEST(CePath, ComponentsMatchExistingEntriesCaseInsensitively) {
    TempDevice device;
    fs::create_directories(device.Fs() / "NAND Flash" / "LogFiles");
    // `WriteFile` keeps the spelling it is given, so the names on the host are known exactly and
    // the cases below can vary the case against them.
    device.WriteFile(L"\\NAND Flash\\LogFiles\\Trace.log", "x");
    fs::create_directories(device.Fs() / "\xC3\x84rger");  // "Ärger": Latin-1 letters fold too

    struct Case {
        const wchar_t* cePath;
        fs::path expected;  // relative to fs/
    };
    const Case cases[] = {
        {L"\\NAND Flash\\LogFiles\\Trace.log", "NAND Flash/LogFiles/Trace.log"},
        {L"\\Nand Flash\\logfiles\\TRACE.LOG", "NAND Flash/LogFiles/Trace.log"},
        {L"/nand flash/LogFiles/trace.log", "NAND Flash/LogFiles/Trace.log"},
        {L"\\NAND FLASH\\", "NAND Flash"},
        {L"\\", ""},
        // Missing components keep the spelling they are given, below the resolved part.
        {L"\\nand flash\\New Dir\\Sub\\File.TXT", "NAND Flash/New Dir/Sub/File.TXT"},
        {L"\\\u00E4RGER\\x", "\xC3\x84rger/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PLAT_WideToUtf8(c.cePath));
        fs::path host;
        ASSERT_TRUE(platform::MapCePath(c.cePath, &host));
        // Appending an empty path would add a trailing separator and make the comparison fail, so
        // the root is compared with `Fs()` itself.
        EXPECT_EQ(host, c.expected.empty() ? device.Fs() : device.Fs() / c.expected);
    }
}

TEST(CePath, RefusedPaths) {
    TempDevice device;
    // 1 + 200 + 1 + 57 = 259 characters, the longest path accepted. `tooLong` has one more.
    std::wstring longest = L"\\" + std::wstring(200, L'a') + L"\\" + std::wstring(57, L'b');  // 259
    ASSERT_EQ(longest.size(), 259u);
    std::wstring tooLong = longest + L"c";
    // 257 characters with the backslash, so the whole path is within the limit and the refusal
    // comes from the single name.
    std::wstring longName = L"\\" + std::wstring(256, L'n');  // one host name of 256 bytes

    struct Case {
        std::wstring cePath;
        DWORD error;
    };
    // One trailing backslash is accepted in the test above, but an empty component, as in `\a\\b`
    // or a leading double backslash, is refused. Dot components are refused rather than resolved.
    // The lone surrogate 0xD800 has no valid UTF-8 form and so no host name.
    const Case cases[] = {
        {L"", ERROR_BAD_PATHNAME},
        {L"NAND Flash\\x.ini", ERROR_BAD_PATHNAME},
        {L"\\a\\..\\..\\etc\\passwd", ERROR_BAD_PATHNAME},
        {L"\\..", ERROR_BAD_PATHNAME},
        {L"\\a\\.\\b", ERROR_BAD_PATHNAME},
        {L"\\a\\\\b", ERROR_BAD_PATHNAME},
        {L"\\\\server\\share", ERROR_BAD_PATHNAME},
        {L"\\a\\\\", ERROR_BAD_PATHNAME},
        {L"\\a<b", ERROR_BAD_PATHNAME},
        {L"\\a>b", ERROR_BAD_PATHNAME},
        {L"\\C:\\x", ERROR_BAD_PATHNAME},
        {L"\\a\"b", ERROR_BAD_PATHNAME},
        {L"\\a|b", ERROR_BAD_PATHNAME},
        {L"\\a?b", ERROR_BAD_PATHNAME},
        {L"\\*.log", ERROR_BAD_PATHNAME},
        {L"\\a\tb", ERROR_BAD_PATHNAME},
        {std::wstring(L"\\a") + wchar_t(0xD800), ERROR_BAD_PATHNAME},
        {L"FPG1:", ERROR_BAD_PATHNAME},
        {tooLong, ERROR_FILENAME_EXCED_RANGE},
        {longName, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PLAT_WideToUtf8(c.cePath));
        // Cleared for each case, so that an error left by the previous one cannot pass for this
        // one's.
        SetLastError(0);
        // A refused path must leave the output alone. The sentinel shows any write to it.
        fs::path host = "untouched";
        EXPECT_FALSE(platform::MapCePath(c.cePath.c_str(), &host));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(host, "untouched");
    }

    fs::path host;
    // Neither component exists, so the limit is tested without creating anything.
    EXPECT_TRUE(platform::MapCePath(longest.c_str(), &host));
    EXPECT_FALSE(platform::MapCePath(nullptr, &host));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CePath, ResolutionReportsWhatExists) {
    TempDevice device;
    device.WriteFile(L"\\Dir\\file.txt", "x");
    // Reused for all three lookups, so each call has to replace what the last one left, such as
    // the existence of the final entry.
    platform::detail::ResolvedCePath r;

    ASSERT_TRUE(platform::detail::ResolveCePath(L"\\dir\\FILE.txt", &r));
    EXPECT_TRUE(r.FinalExists());
    EXPECT_FALSE(r.viaSymlink);

    // With the parent there and only the last component missing, the error is "file not found".
    // When a folder on the way is missing, as in the next lookup, it is "path not found".
    ASSERT_TRUE(platform::detail::ResolveCePath(L"\\dir\\missing.txt", &r));
    EXPECT_FALSE(r.FinalExists());
    EXPECT_EQ(platform::detail::MissingObjectError(r), ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(platform::detail::ResolveCePath(L"\\nodir\\missing.txt", &r));
    EXPECT_EQ(platform::detail::MissingObjectError(r), ERROR_PATH_NOT_FOUND);
}

TEST(CePath, LinksLeavingTheDeviceAreMappedButJudgedOutside) {
    TempDevice device;
    TempDevice other;  // an unrelated folder outside the first device
    other.WriteFile(L"\\secret.txt", "s");
    device.WriteFile(L"\\Windows\\inside.txt", "i");
    // Re-attach the first device: the second constructor attached itself.
    std::string error;
    ASSERT_TRUE(platform::AttachDevice(device.Root(), &error)) << error;

    // Four links: a file outside, a folder outside, a file inside, and a target outside that does
    // not exist.
    fs::create_symlink(other.Fs() / "secret.txt", device.Fs() / "Windows" / "program.exe");
    fs::create_symlink(other.Fs(), device.Fs() / "outside");
    fs::create_symlink(device.Fs() / "Windows" / "inside.txt", device.Fs() / "Windows" / "alias.txt");
    fs::create_symlink(other.Fs() / "not-yet", device.Fs() / "dangling");

    platform::detail::ResolvedCePath r;
    // Program files are links to the built binaries: the mapping still names them.
    ASSERT_TRUE(platform::detail::ResolveCePath(L"\\windows\\PROGRAM.EXE", &r));
    EXPECT_EQ(r.host, device.Fs() / "Windows" / "program.exe");
    EXPECT_TRUE(r.finalIsSymlink);
    // With true the target of a final link is judged, with false the link itself.
    EXPECT_FALSE(platform::detail::StaysInsideDevice(r, true));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Removing or renaming the link itself acts inside the device.
    EXPECT_TRUE(platform::detail::StaysInsideDevice(r, false));

    ASSERT_TRUE(platform::detail::ResolveCePath(L"\\Outside\\secret.txt", &r));
    EXPECT_FALSE(platform::detail::StaysInsideDevice(r, true));
    // Here the link is a folder on the way, not the last component. Even acting on the entry
    // itself would happen outside, so false does not help.
    EXPECT_FALSE(platform::detail::StaysInsideDevice(r, false));
    ASSERT_TRUE(platform::detail::ResolveCePath(L"\\Outside\\new.txt", &r));
    EXPECT_FALSE(platform::detail::StaysInsideDevice(r, true));

    // The missing target gives no pass: creating a file through this link would put it outside the
    // device.
    ASSERT_TRUE(platform::detail::ResolveCePath(L"\\Dangling", &r));
    EXPECT_FALSE(platform::detail::StaysInsideDevice(r, true));

    // A link as such is no reason for refusal. This one ends inside the device.
    ASSERT_TRUE(platform::detail::ResolveCePath(L"\\Windows\\Alias.txt", &r));
    EXPECT_TRUE(platform::detail::StaysInsideDevice(r, true));
}

TEST(CePath, DriverNames) {
    struct Case {
        const wchar_t* name;
        bool driver;
    };
    // An accepted name has three characters, a digit and a colon, in either case. `I2C2:` shows
    // that a digit may stand within the first three, `1PG1:` that it may not come first.
    const Case cases[] = {
        {L"FPG1:", true}, {L"I2C2:", true},  {L"DSK1:", true},   {L"gio1:", true},    {L"FPG1", false},
        {L"FPG:", false}, {L"FPGA1:", false}, {L"1PG1:", false}, {L"FPG1:x", false}, {L"\\FPG1:", false},
        {L"", false},     {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? PLAT_WideToUtf8(c.name) : "null");
        EXPECT_EQ(platform::IsDriverName(c.name), c.driver);
    }
}

}  // namespace
