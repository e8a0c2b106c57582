/*
 * Tests the registry at two levels: through the Reg calls on a registry.reg in a temporary device
 * directory, and through the parser and serialiser on texts in memory. Tests of the first kind
 * create a TempDevice with a starting text, open a key, make their calls and then look at the
 * results or at the bytes of the file. Tests of the second kind parse a text into a document, look
 * keys and values up in it, change it, write it and parse it again. The file is the state that
 * handles, threads and processes share, so several tests replace it or write to it from more than
 * one side while a key is open.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/registry.h"
#include "platform/text.h"
#include "platform_testing/TempDevice.h"
#include "registry_file.h"

namespace {

using platform_testing::ReadHostFile;
using platform_testing::TempDevice;

// Several tests depend on the details of this text: the CR LF line ends, the comment line that a
// rewrite drops, the escaped quotes and backslash, a character outside the basic plane, and
// _SelfTest, which has no section of its own and exists only as the parent of Test0. A change here
// also changes the file text that the rewrite test expects.
const char kPlatformImage[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; published by the image\r\n"
    "[HKEY_LOCAL_MACHINE\\_WINCE_Platform]\r\n"
    "\"APPMode\"=\"Application\"\r\n"
    "\"OSVersion\"=\"CE 6.0 \\\"R3\\\" \\\\ build\"\r\n"
    "\"BLVersion0\"=dword:00000002\r\n"
    "\"Smile\"=\"\xF0\x9F\x98\x80\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\_SelfTest\\Test0]\r\n"
    "\"Name\"=\"\"\r\n";

TEST(Registry, ValuesAndSizesAsTheDeviceReportsThem) {
    TempDevice device(kPlatformImage);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_wince_platform", 0, 0, &key), ERROR_SUCCESS);

    wchar_t text[128];
    DWORD type = 0;
    // The size is the capacity on the way in and the size of the value on the way out. It is set
    // again before the calls that follow, because otherwise the last result would be taken as the
    // capacity.
    DWORD size = sizeof(text);
    ASSERT_EQ(RegQueryValueExW(key, L"appmode", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(text, L"Application");
    EXPECT_EQ(size, (11u + 1u) * 2u);  // UTF-16 units with terminator, times two

    size = sizeof(text);
    ASSERT_EQ(RegQueryValueExW(key, L"OSVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, L"CE 6.0 \"R3\" \\ build");

    // A null data pointer asks for the size alone. The character is one code point but two UTF-16
    // units, so with the terminator the answer is (2 + 1) * 2 = 6.
    size = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"Smile", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);  // a surrogate pair and the terminator

    // Too small: ERROR_MORE_DATA with the size the device would need.
    wchar_t small[5];
    size = sizeof(small);
    EXPECT_EQ(RegQueryValueExW(key, L"APPMode", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 24u);

    DWORD number = 0;
    size = sizeof(number);
    ASSERT_EQ(RegQueryValueExW(key, L"BLVersion0", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(size, 4u);
    // Two bytes cannot hold a DWORD, so the call fails and puts the needed four into size.
    size = 2;
    EXPECT_EQ(RegQueryValueExW(key, L"BLVersion0", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);

    size = sizeof(text);
    EXPECT_EQ(RegQueryValueExW(key, L"BLVersion1", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A closed handle is refused by a second close and by a query, even though the key it stood
    // for is still in the file.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(key, L"APPMode", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST(Registry, KeyPaths) {
    TempDevice device(kPlatformImage);
    HKEY key = nullptr;
    // Doubled and trailing separators are ignored; a key with only subkeys exists.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest\\\\Test0\\", 0, 0, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // _SelfTest has no section in the file; it can be opened because the path of Test0 runs
    // through it.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest", 0, 0, &key), ERROR_SUCCESS);
    HKEY child = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key, L"test0", 0, 0, &child), ERROR_SUCCESS);
    RegCloseKey(child);
    RegCloseKey(key);
    // Opening never creates, and a name prefix is not a key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest\\Test1", 0, 0, &key), ERROR_FILE_NOT_FOUND);
    // The variable still held the handle of the earlier, closed key, so null here shows that a
    // failed open clears the result.
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_Self", 0, 0, &key), ERROR_FILE_NOT_FOUND);
    // The comparison is byte for byte and includes the comment line, which a rewrite would have
    // dropped, so it shows that opening a key did not write the file.
    EXPECT_EQ(ReadHostFile(device.Root() / "registry.reg"), kPlatformImage);
    // A parent handle that came from no open call gives an invalid handle error, not a missing
    // key.
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x80000001u), L"x", 0, 0, &key), ERROR_INVALID_HANDLE);
}

TEST(Registry, WritesRewriteTheFileAndKeepWhatWasThere) {
    TempDevice device(kPlatformImage);
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest", 0, nullptr, 0, 0, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // The key counts as existing although the image names it only inside the path of Test0. Its
    // own section shows up in the expected text after that of Test0.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    DWORD count = 6;
    ASSERT_EQ(RegSetValueExW(key, L"NrOfTests", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof(count)),
              ERROR_SUCCESS);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest\\Test0", 0, 0, &key), ERROR_SUCCESS);
    wchar_t name[30] = L"FPGA \"Download\"";
    // NAME finds the value stored as Name and replaces its data in place, so the file keeps the
    // old spelling and position. The size passed in counts host characters: 15 and the terminator,
    // times sizeof(wchar_t), while a query reports two bytes per UTF-16 unit.
    ASSERT_EQ(RegSetValueExW(key, L"NAME", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                             static_cast<DWORD>((wcslen(name) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    // The whole 30-character field: the text ends at its terminator.
    ASSERT_EQ(RegSetValueExW(key, L"Step", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"a\\b"), sizeof(L"a\\b")),
              ERROR_SUCCESS);
    wchar_t state[30] = L"OK";
    ASSERT_EQ(RegSetValueExW(key, L"State", 0, REG_SZ, reinterpret_cast<const BYTE*>(state), sizeof(state)), ERROR_SUCCESS);
    // A quoted value has to fit on one line, so text with a line break is written as hex(1)
    // instead. The 11 characters and the terminator become 12 little-endian units, or 24 bytes, in
    // the expected file.
    ASSERT_EQ(RegSetValueExW(key, L"Comment", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"line\r\nbreak"), sizeof(L"line\r\nbreak")),
              ERROR_SUCCESS);
    // Data with a line break can fall back on the hex form, but a name has no such form, so the
    // call is refused and the expected file shows no trace of it.
    ASSERT_EQ(RegSetValueExW(key, L"Bad\nName", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4),
              ERROR_INVALID_PARAMETER);
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"State", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // All 30 characters were passed in, but two and the terminator were kept: 3 * 2 = 6.
    EXPECT_EQ(size, 6u);
    ASSERT_EQ(RegDeleteValueW(key, L"State"), ERROR_SUCCESS);
    // Deleting a value that is already gone is reported as an error and not passed over as
    // success.
    EXPECT_EQ(RegDeleteValueW(key, L"State"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);

    // Neither New nor New\Key exists yet. One call creates the whole path, and the file gets a
    // single section for the full path, without values; New follows from that path.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"New\\Key", 0, nullptr, 0, 0, nullptr, &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);

    // The file's CR LF line ends stay; the comment does not.
    EXPECT_EQ(ReadHostFile(device.Root() / "registry.reg"),
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\_WINCE_Platform]\r\n"
              "\"APPMode\"=\"Application\"\r\n"
              "\"OSVersion\"=\"CE 6.0 \\\"R3\\\" \\\\ build\"\r\n"
              "\"BLVersion0\"=dword:00000002\r\n"
              "\"Smile\"=\"\xF0\x9F\x98\x80\"\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\_SelfTest\\Test0]\r\n"
              "\"Name\"=\"FPGA \\\"Download\\\"\"\r\n"
              "\"Step\"=\"a\\\\b\"\r\n"
              "\"Comment\"=hex(1):6c,00,69,00,6e,00,65,00,0d,00,0a,00,62,00,72,00,65,00,61,00,6b,00,00,00\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\_SelfTest]\r\n"
              "\"NrOfTests\"=dword:00000006\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\New\\Key]\r\n");

    // The value written as hex(1) comes back as the text it was.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest\\Test0", 0, 0, &key), ERROR_SUCCESS);
    wchar_t comment[32];
    size = sizeof(comment);
    ASSERT_EQ(RegQueryValueExW(key, L"Comment", nullptr, nullptr, reinterpret_cast<BYTE*>(comment), &size), ERROR_SUCCESS);
    EXPECT_STREQ(comment, L"line\r\nbreak");
    RegCloseKey(key);
}

TEST(Registry, MultiStringsAndBinaryKeepTheirUnits) {
    TempDevice device("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"K", 0, 0, &key), ERROR_SUCCESS);
    // The array holds six characters: a, zero, b, c, the written zero and the one the compiler
    // adds to a string literal. The last one is the closing empty string, so sizeof passes exactly
    // the complete list.
    const wchar_t list[] = L"a\0bc\0";  // two strings and the closing empty one
    ASSERT_EQ(RegSetValueExW(key, L"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list), sizeof(list)), ERROR_SUCCESS);
    const BYTE blob[] = {0, 1, 2, 0xFF};
    ASSERT_EQ(RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob, sizeof(blob)), ERROR_SUCCESS);

    wchar_t back[8] = {};
    DWORD type = 0, size = sizeof(back);
    ASSERT_EQ(RegQueryValueExW(key, L"List", nullptr, &type, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(size, 12u);  // six UTF-16 units
    // The length is given explicitly because a comparison that stops at the first zero would look
    // only at the a.
    EXPECT_EQ(std::wstring(back, 6), std::wstring(list, 6));
    BYTE bytes[4] = {};
    size = sizeof(bytes);
    ASSERT_EQ(RegQueryValueExW(key, L"Blob", nullptr, &type, bytes, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 4), std::vector<BYTE>(blob, blob + 4));
    RegCloseKey(key);
    // Binary data is written as plain hex with two lower-case digits per byte. The line ends in a
    // bare LF because the starting file used LF.
    EXPECT_NE(ReadHostFile(device.Root() / "registry.reg").find("\"Blob\"=hex:00,01,02,ff\n"), std::string::npos);
}

TEST(Registry, ReadersSeeTheNewestFile) {
    TempDevice device(kPlatformImage);
    HKEY key = nullptr;
    // The key is opened before the file is replaced, so the query below shows that an open handle
    // follows the new file and does not answer from the content it was opened on.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_WINCE_Platform", 0, 0, &key), ERROR_SUCCESS);
    // Another writer (velto-sim, an engineer) replaces the file; a UTF-16 file is accepted.
    std::u16string replaced = u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\_WINCE_Platform]\r\n"
                              u"\"APPMode\"=\"Debug\"\r\n";
    {
        // The new text is written under another name and then renamed over the old file, so a
        // reader finds either the old file or the new one, never a half-written one. The low byte
        // goes first, which turns the leading U+FEFF into the bytes FF FE.
        std::ofstream out(device.Root() / "registry.reg.new", std::ios::binary);
        for (char16_t u : replaced) out.put(static_cast<char>(u & 0xFF)).put(static_cast<char>(u >> 8));
    }
    std::filesystem::rename(device.Root() / "registry.reg.new", device.Root() / "registry.reg");
    wchar_t text[32];
    DWORD size = sizeof(text);
    ASSERT_EQ(RegQueryValueExW(key, L"APPMode", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, L"Debug");
    RegCloseKey(key);
}

TEST(Registry, AWriteThatChangesNothingLeavesTheFileAndOthersWritesStay) {
    TempDevice device(kPlatformImage);
    const std::filesystem::path file = device.Root() / "registry.reg";
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_WINCE_Platform", 0, 0, &key), ERROR_SUCCESS);
    // Returns the result of the call so that each use can assert on it. The handle stays the same
    // throughout, also after the file has been replaced.
    auto set = [key](const wchar_t* name, DWORD value) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    };
    // A rewrite that puts a new file in place of the old one changes the inode number, so an
    // unchanged number shows that the file was not replaced, even where its bytes would have been
    // the same.
    auto inode = [&file] {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    ASSERT_EQ(set(L"Count", 1), ERROR_SUCCESS);
    const ino_t written = inode();
    const auto writtenAt = std::filesystem::last_write_time(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the file time's granularity
    // Storing the same value again must leave the file in place and still move its modification
    // time forward; the two checks below test these separately.
    ASSERT_EQ(set(L"Count", 1), ERROR_SUCCESS);
    EXPECT_EQ(inode(), written) << "the same value again rewrote the file";
    // Tools tell a boot that stored its record from one that did not by the file's time.
    EXPECT_GT(std::filesystem::last_write_time(file), writtenAt);

    // Another writer replaces the file; the next change starts from its content.
    std::string text = ReadHostFile(file);
    text += "\n[HKEY_LOCAL_MACHINE\\Other]\n\"Kept\"=dword:00000007\n";
    {
        std::ofstream out(device.Root() / "registry.reg.new", std::ios::binary);
        out << text;
    }
    std::filesystem::rename(device.Root() / "registry.reg.new", file);
    // The replaced file already has Count at 1, so this call has nothing to change. The next one
    // does, and it must build on the replaced text: working from the document of the earlier write
    // would lose the Other key.
    ASSERT_EQ(set(L"Count", 1), ERROR_SUCCESS);
    ASSERT_EQ(set(L"Count", 2), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string after = ReadHostFile(file);
    EXPECT_NE(after.find("\"Kept\"=dword:00000007"), std::string::npos) << after;
    EXPECT_NE(after.find("\"Count\"=dword:00000002"), std::string::npos) << after;
}

// Opens its own handle, so it can run in a forked child or in a thread. It reports no failure
// itself; a value that was not written is missed later by CountValues. Each value holds its own
// index, so a mixed-up value can be told from a right one.
void SetMany(const std::wstring& prefix, int count) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest", 0, 0, &key) != ERROR_SUCCESS) return;
    for (DWORD i = 0; i < static_cast<DWORD>(count); ++i) {
        std::wstring name = prefix + std::to_wstring(i);
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof(i));
    }
    RegCloseKey(key);
}

// Counts the values from SetMany that are present and hold their own index. It returns -1 when the
// key cannot be opened, which differs from a key without matching values.
int CountValues(const std::wstring& prefix, int count) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest", 0, 0, &key) != ERROR_SUCCESS) return -1;
    int found = 0;
    for (DWORD i = 0; i < static_cast<DWORD>(count); ++i) {
        std::wstring name = prefix + std::to_wstring(i);
        // The start value matches no index used here, so a query that reported success without
        // filling it in would not be counted.
        DWORD value = 0xFFFFFFFFu;
        DWORD size = sizeof(value);
        if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
            value == i) {
            ++found;
        }
    }
    RegCloseKey(key);
    return found;
}

TEST(Registry, ConcurrentWritersLoseNothing) {
    TempDevice device("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\_SelfTest]\n");
    // Four writers with 60 values each make 240 separate changes to one file. Each change reads
    // the file, alters it and replaces it, so two writers that overlapped without excluding each
    // other would drop one another's values.
    constexpr int kValues = 60;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // The children are forked before this test starts its threads, because a forked child has
        // only the calling thread and could inherit a lock that another thread held at that
        // moment.
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            SetMany(c == 0 ? L"ProcessA" : L"ProcessB", kValues);
            // _exit ends the child without running destructors or exit handlers, so the child does
            // not tear down the TempDevice object it inherited or go on into the rest of the test
            // run.
            _exit(0);
        }
    }
    // Two threads of this process write at the same time as the two processes.
    std::thread first([] { SetMany(L"ThreadA", kValues); });
    std::thread second([] { SetMany(L"ThreadB", kValues); });
    first.join();
    second.join();
    // Both threads and both children have to be finished before the values are counted; otherwise
    // a value not yet written would look like a lost one.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const wchar_t* prefix : {L"ProcessA", L"ProcessB", L"ThreadA", L"ThreadB"}) {
        EXPECT_EQ(CountValues(prefix, kValues), kValues) << PLAT_WideToUtf8(prefix);
    }
}

TEST(RegistryFile, TextSurvivesAReadWriteCycle) {
    using platform::detail::ParseRegistryText;
    using platform::detail::SerialiseRegistry;
    // The checks after the loop pick texts by position (1, 2 and 4), so new entries belong at the
    // end. Besides well-formed files the list has repeated sections and values, deletions, data
    // too short for its type and lines that cannot be read.
    const char* texts[] = {
        kPlatformImage,
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n@=\"default\"\n\"b\"=hex:01,02,\\\n  03\n\"m\"=hex(7):61,00,00,00,00,00\n",
        "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n[hkey_local_machine\\a]\n\"X\"=\"2\"\n[-HKEY_LOCAL_MACHINE\\B]\n\"y\"=-\n",
        "[HKEY_LOCAL_MACHINE\\A]\n\"long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,1a\n",
        "[HKEY_LOCAL_MACHINE\\A]\n\"odd\"=hex(1):41\n\"dw\"=hex(4):01,02\n\"bad\"=dword:123456789\n\"unterminated\n",
        "[\\-]\n\"a\"=\"b\"\n[x]]\n\"\\\\\"=\"\"\n",  // a path that normalises to a deletion
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto document = ParseRegistryText(text);
        std::string written = SerialiseRegistry(document);
        // The written text need not equal the input, which may hold comments or repeated sections.
        // It must read as the same document, and writing that document again must give the same
        // bytes.
        EXPECT_EQ(ParseRegistryText(written), document);
        EXPECT_EQ(SerialiseRegistry(ParseRegistryText(written)), written);
    }
    // Later sections and values of the same name (in any case) merge into the first.
    auto merged = ParseRegistryText(texts[2]);
    // The sections A and a become one key, and x and X one value that keeps the first spelling and
    // the last data. The deletion section for B adds no key.
    ASSERT_EQ(merged.Keys().size(), 1u);
    ASSERT_EQ(merged.Keys()[0].Values().size(), 1u);
    EXPECT_EQ(merged.Keys()[0].Values()[0].name, L"x");
    EXPECT_EQ(merged.Keys()[0].Values()[0].data, platform::detail::DeviceStringBytes(L"2"));
    auto continued = ParseRegistryText(texts[1]);
    ASSERT_EQ(continued.Keys().size(), 1u);
    // The backslash joins the next line to the list, so 01,02 and 03 become one value of three
    // bytes. The @ line is found under the empty name.
    EXPECT_EQ(continued.Keys()[0].FindValue(L"b")->data, (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(continued.Keys()[0].FindValue(L"")->type, REG_SZ);
    EXPECT_EQ(ParseRegistryText(texts[4]).Keys()[0].Values().size(), 2u);  // the bad dword and the cut line are skipped
    // A list continued over lines takes a line that looks like a key, in bytes and in UTF-16.
    const std::string swallowed = "[HKEY_LOCAL_MACHINE\\A]\n\"b\"=hex:01,\\\n[HKEY_LOCAL_MACHINE\\B]\n\"c\"=dword:00000001\n";
    std::string swallowed16 = "\xFF\xFE";
    // A zero byte after each character gives little-endian UTF-16, which works because the text is
    // plain ASCII.
    for (char c : swallowed) swallowed16 += std::string{c, '\0'};
    for (const std::string& text : {swallowed, swallowed16}) {
        auto document = ParseRegistryText(text);
        ASSERT_EQ(document.Keys().size(), 1u);
        // The backslash after 01, pulls the line of key B into the list, so b is unreadable and B
        // is never opened. The next line, c, therefore lands in A.
        ASSERT_EQ(document.Keys()[0].Values().size(), 1u);  // the joined list cannot be read
        EXPECT_EQ(document.Keys()[0].Values()[0].name, L"c");
    }
}

// Values are read from the file's text when first asked for, and a rewrite copies the keys
// that did not change from the text written before: both must give what reading every value
// and writing everything afresh gives, in every form of the file.
TEST(RegistryFile, ValuesReadLateAndRewritesOfUnchangedKeysMatchAFreshReadAndWrite) {
    using platform::detail::ParseRegistryText;
    using platform::detail::RegistryDocument;
    using platform::detail::RegistryEncoding;
    using platform::detail::RegistryFileForm;
    using platform::detail::RegistryValue;
    using platform::detail::SerialiseRegistry;
    // A key in two sections, a list the file continues over lines, a deleted key between,
    // and a key with enough values for its index.
    std::string list;
    // Holds the expected bytes beside their text form. For i = 17 the list gets the digits 11 and
    // this vector the byte 0x11.
    std::vector<BYTE> listBytes;
    for (int i = 0; i < 30; ++i) {
        list += (i > 0 ? "," : "") + std::string(1, "0123456789abcdef"[i / 16]) + "0123456789abcdef"[i % 16];
        listBytes.push_back(static_cast<BYTE>(i));
    }
    // The deletion section does not remove the A read before it; it only keeps y out. A ends up
    // with three values: x with the later data 2, b with the list, and z.
    std::string text =
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n\"b\"=hex:" + list + "\n"
        "[-HKEY_LOCAL_MACHINE\\A]\n\"y\"=\"gone\"\n[HKEY_LOCAL_MACHINE\\B]\n@=\"d\"\n[hkey_local_machine\\a]\n\"X\"=\"2\"\n"
        "\"z\"=dword:00000003\n[HKEY_LOCAL_MACHINE\\Many]\n";
    // The last digit is i % 10, which keeps each number at eight digits, so V10 holds 0 and V11
    // holds 1.
    for (int i = 0; i < 12; ++i) text += "\"V" + std::to_string(i) + "\"=dword:0000000" + std::to_string(i % 10) + "\n";
    const RegistryFileForm forms[] = {{RegistryEncoding::Utf8, false}, {RegistryEncoding::Utf16Le, true}};
    for (const RegistryFileForm& form : forms) {
        SCOPED_TRACE(static_cast<int>(form.encoding));
        // This first round merges the repeated sections and puts the text into the form under
        // test, so the later comparisons can be made byte for byte.
        const std::string bytes = SerialiseRegistry(ParseRegistryText(text), form);
        // Makes sure that the list really was broken over lines, since otherwise late reading of
        // continued lines would go untested. The UTF-16 pattern has zero bytes in it, so its
        // length of 6 has to be given.
        ASSERT_NE(bytes.find(form.encoding == RegistryEncoding::Utf8 ? "\\\n" : std::string("\\\0\r\0\n\0", 6)), std::string::npos);
        RegistryDocument late = ParseRegistryText(bytes);
        // One key is asked first; the others are read by the comparison and the rewrite.
        const auto* a = late.FindKey(L"HKEY_LOCAL_MACHINE\\a");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->FindValue(L"b"), nullptr);
        EXPECT_EQ(a->FindValue(L"b")->data, listBytes);
        EXPECT_EQ(a->FindValue(L"x")->data, platform::detail::DeviceStringBytes(L"2"));
        EXPECT_EQ(a->Values().size(), 3u);
        // Besides checking the bytes, this leaves late with a text already written, from which its
        // next rewrite can copy. The document fresh gets the same changes without having been
        // written before.
        EXPECT_EQ(SerialiseRegistry(late, form), bytes);

        // Changes after a rewrite: a value set in one key, one deleted in another, a new key.
        RegistryDocument fresh = ParseRegistryText(bytes);
        for (RegistryDocument* document : {&late, &fresh}) {
            // AddKey returns the existing key when the path is already there in any case, as for B
            // and MANY, and creates it otherwise, as for C\D. The non-ASCII letter takes different
            // bytes in each encoding.
            document->AddKey(L"HKEY_LOCAL_MACHINE\\B").SetValue(RegistryValue{L"new", REG_SZ, platform::detail::DeviceStringBytes(L"\u00E4")});
            EXPECT_TRUE(document->AddKey(L"HKEY_LOCAL_MACHINE\\MANY").DeleteValue(L"v3"));
            document->AddKey(L"HKEY_LOCAL_MACHINE\\C\\D");
        }
        const std::string rewritten = SerialiseRegistry(late, form);
        EXPECT_EQ(rewritten, SerialiseRegistry(fresh, form));
        // Without this check the comparison above would also pass if the changes had reached
        // neither document's text.
        EXPECT_NE(rewritten, bytes);
        EXPECT_EQ(ParseRegistryText(rewritten), fresh);
        // Written again in another form and back: nothing is copied from a form it is not in.
        const RegistryFileForm other{RegistryEncoding::Utf16Be, !form.crlf};
        EXPECT_EQ(ParseRegistryText(SerialiseRegistry(late, other)), fresh);
        EXPECT_EQ(SerialiseRegistry(late, form), rewritten);
    }
}

// Names compare as PLAT_FoldCase folds: ASCII and the Latin-1 letters, nothing else.
TEST(RegistryFile, NamesFoldAsThePlatformFoldsThem) {
    using platform::detail::ParseRegistryText;
    std::string text = "[HKEY_LOCAL_MACHINE\\Gr\xC3\xB6\xC3\x9F\xC3\xA9\\\xD1\x8F]\n\"\xC3\xA4\"=dword:00000001\n";
    // Past eight values a key finds them through its index.
    for (int i = 0; i < 9; ++i) text += "\"\xC3\xBE" + std::to_string(i) + "\"=dword:00000002\n";
    auto document = ParseRegistryText(text);
    const struct {
        const wchar_t* path;
        bool found;
    } paths[] = {
        {L"hkey_local_machine\\GR\u00D6\u00DF\u00C9\\\u044F", true},
        {L"HKEY_LOCAL_MACHINE\\gr\u00F6\u00DF\u00E9\\\u044F", true},
        {L"HKEY_LOCAL_MACHINE\\Gr\u00F6\u00DF\u00E9\\\u042F", false},  // Cyrillic is not folded
        {L"HKEY_LOCAL_MACHINE\\GR\u00D6SS\u00C9\\\u044F", false},       // nor is sharp s expanded
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(PLAT_WideToUtf8(p.path));
        EXPECT_EQ(document.FindKey(p.path) != nullptr, p.found);
    }
    // No section names this path; it exists as the parent of the key in the file. The shorter path
    // below stops in the middle of a component and so does not count.
    EXPECT_TRUE(document.KeyExists(L"HKEY_LOCAL_MACHINE\\GR\u00D6\u00DF\u00C9"));
    EXPECT_FALSE(document.KeyExists(L"HKEY_LOCAL_MACHINE\\GR\u00D6\u00DF"));
    const auto* key = document.FindKey(L"HKEY_LOCAL_MACHINE\\Gr\u00F6\u00DF\u00E9\\\u044F");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->FindValue(L"\u00C4"), nullptr);
    ASSERT_NE(key->FindValue(L"\u00DE7"), nullptr);
    EXPECT_EQ(key->FindValue(L"\u00DE7")->name, L"\u00FE7");  // the spelling of the file stays
    // The loop wrote the names 0 to 8, so 9 tests a miss in a key that has ten values.
    EXPECT_EQ(key->FindValue(L"\u00FE9"), nullptr);
}

// ASCII key lines are taken from the bytes as they are, others widened and normalised first:
// whichever way a key came in, a later line or a lookup in another spelling finds the same key.
TEST(RegistryFile, KeysReadFromBytesAreFoundAsWideNamesFindThem) {
    using platform::detail::ParseRegistryText;
    const std::string text =
        "[HKLM\\Drivers\\Ab]\n\"x\"=dword:00000001\n"
        "[hklm\\drivers\\aB]\n\"y\"=dword:00000002\n"         // the same key, lower case
        "[HKLM\\Dr\xC3\xA4t]\n\"x\"=dword:00000003\n"          // not ASCII
        "[hklm\\DR\xC3\x84T]\n\"y\"=dword:00000004\n"          // the same, folded
        "[\\HKLM\\\\drivers\\AB\\]\n\"z\"=dword:00000005\n"  // the first again, normalised
        "[-HKLM\\Gone]\n\"x\"=dword:00000006\n";
    auto document = ParseRegistryText(text);
    // Five sections fold into two keys, and the deletion section adds none. The first key collects
    // x, y and z from three spellings of its path, the second x and y from two.
    ASSERT_EQ(document.Keys().size(), 2u);
    EXPECT_EQ(document.Keys()[0].Path(), L"HKLM\\Drivers\\Ab");  // the first spelling stays
    EXPECT_EQ(document.Keys()[0].Values().size(), 3u);
    EXPECT_EQ(document.Keys()[1].Path(), L"HKLM\\Dr\u00E4t");
    EXPECT_EQ(document.Keys()[1].Values().size(), 2u);
    const struct {
        const wchar_t* path;
        // The position in Keys() that the lookup must find. It is separate from exists because a
        // parent path such as HKLM has no key object of its own and yet exists.
        int key;  // -1: none
        bool exists;
    } lookups[] = {
        {L"HKLM\\DRIVERS\\AB", 0, true},
        {L"hklm\\drivers\\ab", 0, true},
        {L"hKlM\\dR\u00C4T", 1, true},
        {L"HKLM\\Dr\u00C4t", 1, true},
        {L"hklm\\DRIVERS", -1, true},
        {L"HKLM", -1, true},
        {L"HKLM\\Drivers\\A", -1, false},
        {L"HKLM\\Gone", -1, false},
    };
    for (const auto& lookup : lookups) {
        SCOPED_TRACE(PLAT_WideToUtf8(lookup.path));
        const auto* key = document.FindKey(lookup.path);
        // The distance from the start of the array is the index, so this checks that the very same
        // key is found and not just one with an equal path.
        EXPECT_EQ(key == nullptr ? -1 : key - document.Keys().data(), lookup.key);
        EXPECT_EQ(document.KeyExists(lookup.path), lookup.exists);
    }
    // A key added by wide name joins the one read from the bytes.
    EXPECT_EQ(&document.AddKey(L"HKLM\\DRIVERS\\ab"), &document.Keys()[0]);
    // Comparing addresses shows that AddKey returned the key already there and did not add a
    // second one with another spelling.
    EXPECT_EQ(&document.AddKey(L"hklm\\dr\u00E4T"), &document.Keys()[1]);
}

// A UTF-16 file of the given byte order with its byte-order mark.
std::string Utf16File(const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Each unit is split into two bytes without looking at its neighbours, so a lone surrogate
    // goes into the file unchanged, as one of the cases below needs.
    for (char16_t u : text) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

TEST(RegistryFile, ReportsWhatARewriteWouldLose) {
    using platform::detail::ParseRegistryText;
    using platform::detail::RegistryReadReport;
    struct Case {
        std::string text;
        std::string problem;  // how the report begins; empty: nothing is lost
    };
    const Case cases[] = {
        {"[HKEY_LOCAL_MACHINE\\A]\n\"Device\"=\"x\"\n\"BLVersion0\"=dword:1ffffffff\n",
         "line 3 holds a value that cannot be read: \"BLVersion0\"=dword:1ffffffff"},
        {"[K]\n\"a\"=\"caf\xE9\"\n", "line 2 holds bytes that are not UTF-8"},
        {"[K]\n\"a\"=\"\xED\xA0\x80\"\n", "line 2 holds bytes that are not UTF-8"},  // an encoded surrogate
        {"[K]\n\"b\"=hex:01,\\\n  02\xE9\n", "line 3 holds bytes that are not UTF-8"},  // in a continued list
        {"[K]\n\"a\"=\"b\" junk\n", "line 2 holds a value that cannot be read"},
        {"[K]\n\"b\"=hex:01,zz\n", "line 2 holds a value that cannot be read"},
        {"\"a\"=\"b\"\n[K]\n", "line 1 holds a value outside any key"},
        {"[K\n", "line 1 is not a key"},
        {"[K]\nrubbish\n", "line 2 is not understood"},
        {"[K]\n\"unterminated\n", "line 2 is not a value"},
        {"[K]\n\"a\"\n", "line 2 is not a value"},
        {Utf16File(u"[K]\r\n\"a\"=\"\xD800\"\r\n", false), "line 2 holds a lone UTF-16 surrogate"},
        {Utf16File(u"[K]\r\n", false) + "x", "the file ends in half a UTF-16 character"},
        // What a registry file may hold without anything being lost.
        {"Windows Registry Editor Version 5.00\r\n\r\n; comment\r\n  [K]  \r\n\"a\"=-\r\n[-L]\r\n\"x\"=\"y\"\r\n", ""},
        {"[K]\n; caf\xE9, a comment (never kept)\n\"a\"=\"b\"\n", ""},
        {"REGEDIT4\n[K]\n@=\"d\"\n\"b\"=hex:01,\\\n  02\n\"c\" = dword:0000000a\n", ""},
        {"\xEF\xBB\xBFWindows Registry Editor Version 5.00\n[K]\n\"\xC3\xA9\"=\"\xF0\x9F\x98\x80\"\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RegistryReadReport report;
        ParseRegistryText(c.text, &report);
        // The empty expectation needs a branch of its own, because an empty beginning matches
        // every report and the comparison below would pass for each of them.
        if (c.problem.empty()) {
            EXPECT_EQ(report.problem, "");
        } else {
            EXPECT_EQ(report.problem.substr(0, c.problem.size()), c.problem) << report.problem;
        }
    }
}

TEST(Registry, AFileItCannotReadWhollyIsNeverRewritten) {
    const std::string text =
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\_WINCE_Platform]\n\"APPMode\"=\"Shell\"\n"
        "\"BLVersion0\"=dword:1ffffffff\n\"Device\"=\"VMX\"\n";
    TempDevice device(text);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_WINCE_Platform", 0, 0, &key), ERROR_SUCCESS);
    // Readers get what could be read.
    wchar_t value[16];
    DWORD size = sizeof(value);
    ASSERT_EQ(RegQueryValueExW(key, L"Device", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
    EXPECT_STREQ(value, L"VMX");
    EXPECT_EQ(RegQueryValueExW(key, L"BLVersion0", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Writers change nothing.
    EXPECT_EQ(RegSetValueExW(key, L"APPMode", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Debug"), sizeof(L"Debug")),
              ERROR_BADDB);
    EXPECT_EQ(RegDeleteValueW(key, L"Device"), ERROR_BADDB);
    RegCloseKey(key);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"New", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_BADDB);
    EXPECT_EQ(ReadHostFile(device.Root() / "registry.reg"), text);
    // rfind with position 0 can match only at the start, so a result of 0 means that the report
    // begins with this text.
    EXPECT_EQ(platform::RegistryFileProblem().rfind("line 5 holds a value that cannot be read", 0), 0u)
        << platform::RegistryFileProblem();
    EXPECT_NE(ReadHostFile(device.Run() / "debug.log").find("registry.reg line 5"), std::string::npos);
}

TEST(Registry, RewritesKeepTheFilesEncoding) {
    using platform::detail::ParseRegistryText;
    using platform::detail::RegistryEncoding;
    using platform::detail::RegistryReadReport;
    // The name needs two bytes in UTF-8 for its first letter and a surrogate pair in UTF-16 for
    // its last character, so a mistake in byte order or in pairing would show.
    const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\_SelfTest]\r\n"
                                u"\"Name\"=\"\u00C4nderung \U0001F600\"\r\n";
    const struct {
        std::string bytes;
        RegistryEncoding encoding;
    } forms[] = {
        {Utf16File(text, false), RegistryEncoding::Utf16Le},
        {Utf16File(text, true), RegistryEncoding::Utf16Be},
        {"\xEF\xBB\xBF" + PLAT_WideToUtf8(PLAT_Utf16ToWide(text)), RegistryEncoding::Utf8WithBom},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(static_cast<int>(form.encoding));
        TempDevice device(form.bytes);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest", 0, 0, &key), ERROR_SUCCESS);
        // The text is ten host characters and a terminator, which fit in 16.
        wchar_t name[16];
        DWORD size = sizeof(name);
        ASSERT_EQ(RegQueryValueExW(key, L"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size), ERROR_SUCCESS);
        EXPECT_STREQ(name, L"\u00C4nderung \U0001F600");
        DWORD count = 6;
        ASSERT_EQ(RegSetValueExW(key, L"NrOfTests", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4), ERROR_SUCCESS);
        RegCloseKey(key);

        const std::string written = ReadHostFile(device.Root() / "registry.reg");
        // Two bytes cover the whole mark of a UTF-16 file but only part of the three-byte UTF-8
        // one; the check of the encoding below covers the rest.
        EXPECT_EQ(written.substr(0, 2), form.bytes.substr(0, 2));  // the byte-order mark
        RegistryReadReport report;
        auto document = ParseRegistryText(written, &report);
        EXPECT_EQ(report.problem, "");
        EXPECT_EQ(report.form.encoding, form.encoding);
        EXPECT_TRUE(report.form.crlf);
        const auto* entry = document.FindKey(L"HKEY_LOCAL_MACHINE\\_SelfTest");
        ASSERT_NE(entry, nullptr);
        // The old value must come through the rewrite with its data unchanged, not just the new
        // one that caused it. The lower-case name shows that lookup ignores case here too.
        EXPECT_EQ(entry->FindValue(L"name")->data, platform::detail::DeviceStringBytes(L"\u00C4nderung \U0001F600"));
        EXPECT_EQ(entry->FindValue(L"NrOfTests")->type, REG_DWORD);
    }
}

}  // namespace
