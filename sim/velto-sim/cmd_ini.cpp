// velto-sim ini FILE [get SECTION KEY TYPE]: shows how the device reads a configuration file.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "config/IniFile.h"
#include "platform/text.h"

namespace velto_sim {
namespace {

// Loads a host file with the device's own INI reader and then either writes the whole document
// back as the device would save it or prints what one typed getter returns. GetterText holds the
// list of types and is used twice: on an empty document to check the type name before the file is
// opened, then on the loaded one. Open, read and load failures are told apart so that the message
// can give the system's reason where there is one.
const char* const kUsage =
    "usage: velto-sim ini FILE\n"
    "       velto-sim ini FILE get SECTION KEY TYPE\n"
    "\n"
    "Reads FILE (a host path) as the device reads every configuration file (line size 256).\n"
    "Without more arguments, writes the document to standard output exactly as the device\n"
    "would save it: unnamed section first, then sections and keys in order, without comments.\n"
    "Entries that would not read back unchanged are left out, as the device's writer does;\n"
    "that is reported on standard error with exit status 1.\n"
    "\n"
    "With get, prints what one getter returns for SECTION and KEY (SECTION \"\" is the\n"
    "unnamed section). TYPE is one of:\n"
    "  string bool boolorbyte int long ulong hex short ushort float double version time enum\n"
    "A missing key prints the getter's default: the empty text, false, 0, 0.0.0 or 0:0:0.\n"
    "\n"
    "Example: velto-sim ini \"build/demo-device/fs/NAND Flash/Variants.ini\" get VMX3000 prefix string\n";

int Run(const std::vector<std::string>& args);

const Command kIni = {"ini", "show how the device reads an INI file, or one value of it", kUsage, &Run};
VELTO_SIM_COMMAND(kIni);

// Each + appends to a string because the first operand is one, so the separator is added as a
// character and not as a number: 1, 2, 3 with '.' gives "1.2.3".
std::string Triple(const sINI_TRIPLE& t, char separator) {
    return std::to_string(t.aus[0]) + separator + std::to_string(t.aus[1]) + separator + std::to_string(t.aus[2]);
}

// The format must take exactly one double. A float argument is widened first, which keeps its
// value.
std::string Formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// The getter's result as text; false for an unknown type.
bool GetterText(const CIniFile& doc, const std::string& type, const wchar_t* section, const wchar_t* key,
                std::string* text) {
    // The default for version and time; the other getters are given their own zero, false or empty
    // text, so a missing key is not an error.
    const sINI_TRIPLE zero{{0, 0, 0}};
    if (type == "string") {
        std::wstring value;
        doc.GetString(section, key, value, L"");
        *text = PLAT_WideToUtf8(value);
    } else if (type == "bool") {
        *text = doc.GetBool(section, key, false) ? "true" : "false";
    } else if (type == "boolorbyte") {
        *text = std::to_string(doc.GetBoolOrByte(section, key, 0));
    } else if (type == "int") {
        *text = std::to_string(doc.GetInt(section, key, 0));
    } else if (type == "long") {
        *text = std::to_string(doc.GetLong(section, key, 0));
    } else if (type == "ulong") {
        *text = std::to_string(doc.GetULong(section, key, 0));
    } else if (type == "hex") {
        *text = std::to_string(doc.GetHex(section, key, 0));
    } else if (type == "short") {
        *text = std::to_string(doc.GetShort(section, key, 0));
    } else if (type == "ushort") {
        *text = std::to_string(doc.GetUShort(section, key, 0));
    } else if (type == "float") {
        *text = Formatted("%.9g", doc.GetFloat(section, key, 0.0f));
    } else if (type == "double") {
        *text = Formatted("%.17g", doc.GetDouble(section, key, 0.0));
    } else if (type == "version") {
        *text = Triple(doc.GetVersion(section, key, zero), '.');
    } else if (type == "time") {
        *text = Triple(doc.GetTime(section, key, zero), ':');
    } else if (type == "enum") {
        *text = std::to_string(doc.GetEnum(section, key, 0));
    } else {
        // The text is left untouched here, and the caller decides how to report the unknown type.
        return false;
    }
    return true;
}

int Run(const std::vector<std::string>& args) {
    // get needs all four words after FILE; fewer or more make it a usage error. An empty section
    // name still counts as an argument.
    const bool get = args.size() == 5 && args[1] == "get";
    if (args.size() != 1 && !get) {
        return UsageError(kIni, "expected FILE, or FILE get SECTION KEY TYPE");
    }
    std::string text;
    if (get) {
        // Check the type before reading, so a typo is a usage error whatever the file holds.
        CIniFile empty;
        if (!GetterText(empty, args[4], L"", L"", &text)) {
            return UsageError(kIni, "unknown TYPE '" + args[4] + "'");
        }
    }
    // Binary mode passes line ends to the reader as they are in the file.
    std::FILE* stream = std::fopen(args[0].c_str(), "rb");
    if (stream == nullptr) {
        return Fail("ini", "cannot load '" + args[0] + "': " + std::strerror(errno));
    }
    // Cleared first so that a value found after loading comes from the load and not from an
    // earlier call.
    errno = 0;
    std::unique_ptr<CIniFile> doc = CIniFile::LoadStream(stream, INI_DEFAULT_LINE_SIZE);
    // A folder opens like a file and then fails at the first read (and so may a file).
    const bool readFailed = std::ferror(stream) != 0;
    // Saved before fclose, which may change errno; the stream's error flag is read before closing
    // for the same reason.
    const int readError = errno;
    std::fclose(stream);
    // Tested before the null check, so a folder given as FILE reports why it cannot be read and a
    // partly read document is not printed.
    if (readFailed) {
        // A read can fail without setting errno; EIO then stands in, so the message does not speak
        // of success.
        return Fail("ini", "cannot read '" + args[0] + "': " + std::strerror(readError != 0 ? readError : EIO));
    }
    if (doc == nullptr) {
        return Fail("ini", "cannot load '" + args[0] + "'");
    }
    if (get) {
        const std::wstring section = PLAT_Utf8ToWide(args[2]);
        const std::wstring key = PLAT_Utf8ToWide(args[3]);
        // The return value can be ignored because the same type name was accepted above on the
        // empty document.
        GetterText(*doc, args[4], section.c_str(), key.c_str(), &text);
        std::printf("%s\n", text.c_str());
        return kExitOk;
    }
    bool complete = false;
    const std::string saved = doc->SaveText(&complete);
    // Written by length, so the text comes out whole even if it holds a zero byte.
    std::fwrite(saved.data(), 1, saved.size(), stdout);
    // Flushed before a possible failure message, so the document is out ahead of the report on
    // standard error. An incomplete save still prints the entries that were kept.
    std::fflush(stdout);
    if (!complete) {
        return Fail("ini", "some entries would not read back unchanged and were left out");
    }
    return kExitOk;
}

}  // namespace
}  // namespace velto_sim
