// velto-sim reg DIR [set KEY NAME VALUE]: shows or changes a device's registry.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "DeviceFolder.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace velto_sim {
namespace {

namespace fs = std::filesystem;

// Prints a device's registry file as UTF-8 or sets one value in it. Both ways start in Run, which
// checks the arguments and attaches the device; the registry calls and the file path used
// afterwards refer to the attached device. Print reads the file directly and so shows it as it
// stands, while Set goes through the registry functions. Set checks the value and then the file
// before it opens the key, since opening can already create one.
const char* const kUsage =
    "usage: velto-sim reg DIR\n"
    "       velto-sim reg DIR set KEY NAME VALUE\n"
    "\n"
    "Without more arguments, prints the registry of the device in DIR (its registry.reg).\n"
    "With set, changes one value below HKEY_LOCAL_MACHINE through the device's registry, as a\n"
    "program of the device would (safe while the device runs):\n"
    "  KEY    key path, e.g. _WINCE_Platform or _SelfTest\\Test0 (a leading\n"
    "         HKEY_LOCAL_MACHINE\\ is accepted); a missing key is created\n"
    "  NAME   value name, e.g. APPMode\n"
    "  VALUE  a text, or dword:N for a 32-bit number, N hexadecimal as the file writes it\n"
    "         (dword:0000000a is 10)\n"
    "The file keeps its encoding (UTF-8, or UTF-16 with its byte-order mark, as Windows\n"
    "exports it). A file with anything a rewrite would lose (a line that is not understood,\n"
    "bytes that are not text) is left as it is: set names its first such line and exits 1.\n"
    "\n"
    "Example: velto-sim reg build/demo-device set _WINCE_Platform APPMode Shell\n";

// Registry files written by Windows are UTF-16LE with a byte-order mark (big-endian ones are
// read too); ours are UTF-8. The terminal gets UTF-8 either way.
std::string AsUtf8(const std::string& bytes) {
    // The casts to unsigned char matter: where char is signed, the byte 0xFF would compare as -1
    // and the mark would not be found.
    const bool little = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                        static_cast<unsigned char>(bytes[1]) == 0xFE;
    const bool big = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
                     static_cast<unsigned char>(bytes[1]) == 0xFF;
    if (little || big) {
        std::u16string units;
        // Starts after the two mark bytes and joins pairs: little-endian 41 00 gives 0x0041, the
        // letter A. An odd byte at the end is ignored.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const auto first = static_cast<unsigned char>(bytes[i]);
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            units.push_back(static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second));
        }
        return PLAT_WideToUtf8(PLAT_Utf16ToWide(units));
    }
    // No UTF-16 mark, so the bytes are taken as UTF-8 already and passed through unchanged.
    return bytes;
}

// Strips one leading root name, ignoring case, so "hklm\Foo" and "Foo" name the same key. The
// comparison includes the backslash, so a key that merely begins with those letters is kept whole.
std::wstring KeyPath(const std::string& key) {
    std::wstring path = PLAT_Utf8ToWide(key);
    for (const wchar_t* root : {L"HKEY_LOCAL_MACHINE\\", L"HKLM\\"}) {
        const std::size_t n = std::wcslen(root);
        if (path.size() >= n && wcsnicmp(path.c_str(), root, n) == 0) {
            return path.substr(n);
        }
    }
    return path;
}

// "dword:N" with 1 to 8 hexadecimal digits.
bool ParseDword(const std::string& value, DWORD* number) {
    // Skips "dword:", which the caller must have found already; a shorter text would make substr
    // throw.
    const std::string digits = value.substr(6);
    // Eight hexadecimal digits are exactly 32 bits, so the cast to DWORD below loses nothing.
    if (digits.empty() || digits.size() > 8) {
        return false;
    }
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(digits.c_str(), &end, 16);
    // strtoul alone would also accept leading spaces, a sign or a "0x" prefix; the digit check
    // refuses those. "0000000a" passes both tests and gives 10.
    if (*end != '\0' || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    *number = static_cast<DWORD>(parsed);
    return true;
}

int Run(const std::vector<std::string>& args);

const Command kReg = {"reg", "print a device's registry, or set one value", kUsage, &Run};

int Print(const fs::path& dir) {
    bool ok = false;
    // The ok flag tells an unreadable file from an empty one, which prints nothing and succeeds.
    const std::string text = ReadWholeFile(platform::DeviceRoot() / "registry.reg", &ok);
    if (!ok) {
        return Fail("reg", "cannot read " + (dir / "registry.reg").string());
    }
    std::fputs(AsUtf8(text).c_str(), stdout);
    return kExitOk;
}

int Set(const std::string& key, const std::string& name, const std::string& value) {
    const std::wstring keyPath = KeyPath(key);
    const std::wstring valueName = PLAT_Utf8ToWide(name);
    DWORD number = 0;
    // The prefix is matched in lower case; a value that starts with "DWORD:" is stored as text.
    const bool isNumber = value.rfind("dword:", 0) == 0;
    if (isNumber && !ParseDword(value, &number)) {
        return UsageError(kReg, Join({"'", value, "' is not dword: with 1 to 8 hexadecimal digits"}));
    }
    // A rewrite would drop what the registry could not read: refuse before touching it.
    const std::string problem = platform::RegistryFileProblem();
    if (!problem.empty()) {
        return Fail("reg", "registry.reg " + problem + "; nothing written");
    }
    HKEY handle = nullptr;
    DWORD disposition = 0;
    // Opens the key or creates it when missing, and disposition tells which. The handle is good
    // for setting values and has to be closed below.
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, &handle, &disposition);
    if (result != ERROR_SUCCESS) {
        return Fail("reg", "cannot open key '" + key + "' (error " + std::to_string(result) + ")");
    }
    if (disposition == REG_CREATED_NEW_KEY) {
        std::printf("created key [HKEY_LOCAL_MACHINE\\%s]\n", PLAT_WideToUtf8(keyPath).c_str());
    }
    if (isNumber) {
        result = RegSetValueExW(handle, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof(number));
    } else {
        const std::wstring text = PLAT_Utf8ToWide(value);
        // The size is in bytes and includes the terminating zero: "Shell" counts as six wide
        // characters. An empty VALUE is stored as the terminator alone.
        result = RegSetValueExW(handle, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    // Closed before the result is checked, so a failed write releases the handle too.
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS) {
        return Fail("reg", "cannot set '" + name + "' (error " + std::to_string(result) + ")");
    }
    if (isNumber) {
        // Echoes the number in the notation that set accepts: 10 prints as dword:0000000a.
        std::printf("[HKEY_LOCAL_MACHINE\\%s] \"%s\"=dword:%08lx\n", PLAT_WideToUtf8(keyPath).c_str(), name.c_str(),
                    static_cast<unsigned long>(number));
    } else {
        std::printf("[HKEY_LOCAL_MACHINE\\%s] \"%s\"=\"%s\"\n", PLAT_WideToUtf8(keyPath).c_str(), name.c_str(),
                    value.c_str());
    }
    return kExitOk;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return UsageError(kReg, "DIR is missing");
    }
    if (!args[0].empty() && args[0][0] == '-') {
        return UsageError(kReg, "unknown option '" + args[0] + "'");
    }
    // Two shapes are valid: DIR alone, or DIR set KEY NAME VALUE, five words in all. A VALUE with
    // spaces therefore has to be quoted in the shell.
    if (args.size() != 1 && !(args.size() == 5 && args[1] == "set")) {
        return UsageError(kReg, args.size() >= 2 && args[1] == "set" ? "set needs KEY NAME VALUE"
                                                                      : "unknown arguments after DIR");
    }
    // VALUE is not checked here because an empty text is a valid value.
    if (args.size() == 5 && (args[2].empty() || args[3].empty())) {
        return UsageError(kReg, "KEY and NAME must not be empty");
    }
    const fs::path dir = args[0];
    std::string error;
    if (!platform::AttachDevice(dir, &error)) {
        return Fail("reg", error);
    }
    return args.size() == 1 ? Print(dir) : Set(args[2], args[3], args[4]);
}

VELTO_SIM_COMMAND(kReg);

}  // namespace
}  // namespace velto_sim
