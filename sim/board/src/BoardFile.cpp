/*
 * Checks and edits settings in a device's board.ini, and reports the state of its board. An edit
 * splits the text into lines, changes only the lines concerned, joins them again and parses the
 * result to prove that each value reads back, before the file is replaced by a rename. This keeps
 * comments, layout and line endings. The status path combines board.ini with the live status file,
 * if there is one, lists the deviations from a default board as faults, and formats the whole as
 * text. CheckBoardValue is the gate for values both from the command text and from the file.
 */
#include "sim_board/BoardFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "PersistentState.h"
#include "config/IniFile.h"
#include "platform/text.h"
#include "sim_board/SimulatedBoard.h"

namespace sim_board {
namespace {

const char* const kBlanks = " \t\r\v\f";

std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(kBlanks);
    // Needed for a blank text: substr throws when it is given npos as its start.
    if (first == std::string::npos) return "";
    std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Hands over the bytes unchanged, CRs included, which SplitLines needs to keep each line's ending.
bool ReadFile(const std::filesystem::path& file, std::string* text) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *text = bytes.str();
    return true;
}

// Checks a value by its kind. The canonical text equals the input except for ON and OFF, and it is
// written even when the value is refused, so callers must look at the result first.
bool ValidValue(ConfigKind kind, const std::string& value, std::string* canonical) {
    char* end = nullptr;
    *canonical = value;
    switch (kind) {
        case ConfigKind::Bool:
            if (value == "true" || value == "false") return true;
            // ON and OFF are accepted as input but stored as true and false. Other spellings such
            // as "yes", "1" or "TRUE" are refused.
            if (value == "ON") return *canonical = "true", true;
            if (value == "OFF") return *canonical = "false", true;
            return false;
        case ConfigKind::Number:
            // The digit test keeps out signs and blanks, which strtoull would accept. Ten digits
            // cannot overflow 64 bits, so the range test is exact: 4294967295 passes and
            // 4294967296 does not.
            return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos && value.size() <= 10 &&
                   std::strtoull(value.c_str(), nullptr, 10) <= 0xFFFFFFFFull;
        case ConfigKind::Hex: {
            // The prefix is removed for the check only, and the canonical text keeps it. "0x"
            // alone leaves no digits and is refused.
            std::string digits = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0 ? value.substr(2) : value;
            return !digits.empty() && digits.size() <= 8 &&
                   digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        }
        case ConfigKind::Real:
            std::strtod(value.c_str(), &end);
            // The whole text must be used up, so "3.7V" is refused. The finite test refuses "nan",
            // "inf" and an overflow such as "1e999", all of which strtod itself accepts.
            return !value.empty() && end != value.c_str() && *end == '\0' && std::isfinite(std::strtod(value.c_str(), nullptr));
        case ConfigKind::Text:
            // Encoded puts quotes around a value without escaping anything, so a quote inside
            // could not be written. A line break would split the entry in two.
            return value.find_first_of("\"\r\n") == std::string::npos;
    }
    return false;
}

// The value as it must stand in the file to read back unchanged: quoted when it holds what
// the reader would otherwise cut or trim.
std::string Encoded(const std::string& value) {
    // A semicolon would start a comment, so a;b is written as "a;b" in quotes. The test for an
    // empty value must come before front() and back().
    bool quote = value.find_first_of(";=") != std::string::npos ||
                 (!value.empty() && (std::string(kBlanks).find(value.front()) != std::string::npos ||
                                     std::string(kBlanks).find(value.back()) != std::string::npos));
    return quote ? "\"" + value + "\"" : value;
}

struct Line {
    std::string text;
    bool cr = false;  // the line ended in CR LF
};

// Splits so that JoinLines can restore the text byte for byte. "a\r\nb" gives a with cr set and b
// without it, and finalNewline is false. A closing newline adds no empty line at the end but is
// remembered in finalNewline.
std::vector<Line> SplitLines(const std::string& text, bool* finalNewline) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        Line line{text.substr(start, end - start), false};
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.cr = true;
        }
        lines.push_back(line);
        start = end + 1;
    }
    *finalNewline = text.empty() || text.back() == '\n';
    return lines;
}

// The section a header line opens, as the INI reader names it.
bool HeaderName(const std::string& line, std::string* name) {
    std::string t = Trim(line);
    if (t.empty() || t[0] != '[') return false;
    std::size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = t.substr(1, close - 1);
    return true;
}

// Gives the trimmed text before the first equals sign, so "  Fails = true" yields Fails. A
// commented-out setting does not count as a key line.
bool KeyOf(const std::string& line, std::string* key) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '=') return false;
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    *key = Trim(t.substr(0, eq));
    return !key->empty();
}

// Replaces the value of a key line, keeping the key, the blanks after "=" and the trailing
// comment (in its column where the new value leaves room).
std::string ReplaceValue(const std::string& line, const std::string& encoded) {
    // The line must have passed KeyOf, which guarantees the equals sign. In "Volts = 7.4   ; pack"
    // the comment is in column 14. Writing 7.25 uses 8 + 4 = 12 columns, so two blanks follow and
    // the comment stays where it was.
    std::size_t eq = line.find('=');
    std::size_t valueStart = line.find_first_not_of(" \t", eq + 1);
    if (valueStart == std::string::npos) valueStart = line.size();
    std::size_t valueEnd = valueStart;
    // Inside quotes a semicolon belongs to the value, so the search for the comment starts after
    // the closing quote. Without a closing quote the rest of the line counts as value.
    if (valueStart < line.size() && line[valueStart] == '"') {
        std::size_t close = line.find('"', valueStart + 1);
        valueEnd = close == std::string::npos ? line.size() : close + 1;
    }
    std::size_t comment = line.find(';', valueEnd);
    // An empty value: the blanks before the comment are the comment's indent, not the value's.
    std::string head = comment == valueStart ? line.substr(0, eq + 1) : line.substr(0, valueStart);
    // When nothing stood between the equals sign and the value, one blank is added: "Fails=false"
    // becomes "Fails= true".
    if (head.size() == eq + 1) head += ' ';
    if (comment == std::string::npos) return head + encoded;
    std::size_t column = comment;
    std::size_t used = head.size() + encoded.size();
    // At least one blank remains before the comment when the new value reaches or passes its old
    // column.
    std::string gap(column > used ? column - used : 1, ' ');
    return head + encoded + gap + line.substr(comment);
}

// Finds the place in one pass over all lines, then replaces, inserts or appends. Section and key
// are compared with their case. When a key appears more than once, the last line is changed, and
// the read-back in EditBoardIniText refuses the edit if the reader takes another one.
void ApplySetting(std::vector<Line>& lines, const BoardSetting& s, const std::string& encoded) {
    std::string section;
    long keyLine = -1;
    long lastInSection = -1;  // where a missing key goes: after the section's last key line
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        std::string key;
        if (HeaderName(lines[i].text, &name)) {
            section = name;
            // The header itself counts as the last line at first, so a key for an empty section
            // goes directly below it.
            if (section == s.section) lastInSection = static_cast<long>(i);
        } else if (section == s.section && KeyOf(lines[i].text, &key)) {
            lastInSection = static_cast<long>(i);
            if (key == s.key) keyLine = static_cast<long>(i);
        }
    }
    // New lines take their ending from the first line of the file, so a CR LF file stays one.
    bool cr = !lines.empty() && lines.front().cr;
    if (keyLine >= 0) {
        lines[keyLine].text = ReplaceValue(lines[keyLine].text, encoded);
    } else if (lastInSection >= 0) {
        // Blank lines and comments that follow the section's last key stay below the new line.
        lines.insert(lines.begin() + lastInSection + 1, Line{s.key + " = " + encoded, cr});
    } else {
        // A blank line sets the new section apart, unless the file is empty or already ends with
        // one.
        if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back(Line{"", cr});
        lines.push_back(Line{"[" + s.section + "]", cr});
        lines.push_back(Line{s.key + " = " + encoded, cr});
    }
}

std::string JoinLines(const std::vector<Line>& lines, bool finalNewline) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i].text;
        if (lines[i].cr) text += '\r';
        // Lines between others need their newline even if the file had none at its end, for
        // instance when a key was added after the former last line.
        if (i + 1 < lines.size() || finalNewline) text += '\n';
    }
    return text;
}

// An absent key and an empty value both return an empty string, and present tells them apart. A
// null ini, from a text that did not parse, counts as absent.
std::string ValueIn(const CIniFile* ini, const std::string& section, const std::string& key, bool* present) {
    *present = false;
    if (ini == nullptr) return "";
    std::wstring s = PLAT_Utf8ToWide(section);
    std::wstring k = PLAT_Utf8ToWide(key);
    if (!ini->HasKey(s.c_str(), k.c_str())) return "";
    *present = true;
    std::wstring value;
    ini->GetString(s.c_str(), k.c_str(), value, L"");
    return PLAT_WideToUtf8(value);
}

bool WriteAtomically(const std::filesystem::path& file, const std::string& text, std::string* error) {
    // The temporary file lies in the same directory because rename cannot cross file systems. The
    // process id keeps two programs from writing to the same one.
    std::string temp = file.string() + ".set." + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot write " + temp;
        return false;
    }
    // A short write counts as failure. The fsync comes before the rename, so that the new name
    // does not refer to data that has not reached the disk.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // close stands first in the expression, so that the descriptor is closed even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    // After a failure the rename is not tried, and board.ini keeps its old content. Otherwise a
    // reader finds either the old file or the new one, never a part.
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        *error = "cannot replace " + file.string();
        return false;
    }
    return true;
}

std::string Volts(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f V", v);
    return text;
}

// 1000000000 -> "1 000 000 000"
std::string GroupedHz(double hz) {
    char digits[32];
    // The sign is handled apart, so that the grouping counts digits only.
    std::snprintf(digits, sizeof digits, "%.0f", std::fabs(hz));
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on string inserts and chains of +.
    std::string result = hz < 0 ? "-" : "";
    const std::size_t length = std::strlen(digits);
    for (std::size_t i = 0; i < length; ++i) {
        // A blank goes where the number of digits left is a multiple of three. 1500000 has seven
        // digits, so blanks fall before the digits at index 1 and 4, giving "1 500 000".
        if (i > 0 && (length - i) % 3 == 0) result.push_back(' ');
        result.push_back(digits[i]);
    }
    result.append(" Hz");
    return result;
}

std::string Checksum(std::uint32_t value) {
    // Zero means that no such accessory is attached, which is also how FormatDeviceBoardStatus
    // decides whether to show the antenna handle.
    if (value == 0) return "none";
    char text[24];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Texts with a syntax of their own; a typo would otherwise inject nothing, silently.
bool ValidText(const std::string& section, const std::string& key, const std::string& value) {
    auto hexDigits = [](const std::string& t, std::size_t most) {
        return !t.empty() && t.size() <= most && t.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    };
    auto items = [](const std::string& list) {
        std::vector<std::string> out;
        std::size_t start = 0;
        // The comparison includes the size, so a trailing comma yields a last empty item: "3,"
        // gives "3" and "", and is refused as a channel list.
        while (start <= list.size()) {
            std::size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            out.push_back(Trim(list.substr(start, end - start)));
            start = end + 1;
        }
        return out;
    };
    if (key.rfind("LockBand", 0) == 0) return value == "auto" || hexDigits(value, 2);
    if (key == "Raw") return value.empty() || hexDigits(value, 4);
    // An empty text passes, meaning no expander is absent. The letters may stand in either case
    // and without separators.
    if (key == "AbsentExpanders") return value.find_first_not_of("ABCDEabcde") == std::string::npos;
    if (key == "FailingChannels" || key == "RegisterOverrides") {
        if (value.empty()) return true;
        for (const std::string& item : items(value)) {
            if (key == "FailingChannels") {
                // The digit and length tests come first, so that stoi can neither throw nor
                // overflow. 15 is the highest channel.
                if (item.empty() || item.size() > 2 || item.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoi(item) > 15) {
                    return false;
                }
                continue;
            }
            std::vector<std::string> parts;
            std::size_t start = 0;
            // Cuts the item at each colon, and the text after the last colon is added below. The
            // parts are not trimmed, so "1A: FF" fails on its blank, and an empty part fails
            // hexDigits.
            for (std::size_t colon; (colon = item.find(':', start)) != std::string::npos; start = colon + 1) {
                parts.push_back(item.substr(start, colon - start));
            }
            parts.push_back(item.substr(start));
            // A DDC1 override has three parts of up to four hex digits, as in 1:20:3FF. An FPG1
            // override has two of up to eight, as in 1A:FF.
            std::size_t wanted = section == "DDC1" ? 3 : 2;
            if (parts.size() != wanted) return false;
            for (const std::string& part : parts) {
                if (!hexDigits(part, section == "DDC1" ? 4 : 8)) return false;
            }
        }
    }
    return true;
}

}  // namespace

bool CheckBoardValue(const std::string& section, const std::string& key, const std::string& value,
                     std::string* canonical, std::string* error) {
    // ParseBoardSetting and ParseBoardConfigText both come through here, so a value refused on the
    // command line is refused in the file too. Both canonical and error must be valid pointers.
    std::optional<ConfigKind> kind = BoardConfigKind(section, key);
    if (!kind) {
        *error = "board.ini has no key " + section + "." + key;
        return false;
    }
    if (!ValidValue(*kind, value, canonical) || (*kind == ConfigKind::Text && !ValidText(section, key, value))) {
        // The phrases are indexed by the numeric value of ConfigKind, so a reordered or extended
        // enum needs this array changed with it.
        static const char* const kWhat[] = {"true or false", "a decimal number", "a hexadecimal number",
                                            "a finite number", "a text without quotes or line breaks"};
        *error = section + "." + key + " takes " + kWhat[static_cast<int>(*kind)] + ", not '" + value + "'";
        return false;
    }
    return true;
}

bool ParseBoardSetting(const std::string& text, BoardSetting* setting, std::string* error) {
    std::size_t dot = text.find('.');
    // Both searches take the first match, so "Power.BatteryVolts=7.2" splits correctly despite the
    // second dot, and a value may contain further equals signs. "Power=7.2" is refused, because
    // its dot comes after the equals sign.
    std::size_t eq = text.find('=');
    if (dot == std::string::npos || eq == std::string::npos || dot > eq || dot == 0 || eq == dot + 1) {
        *error = "'" + text + "' is not SECTION.KEY=VALUE";
        return false;
    }
    // Nothing is trimmed: a blank before the equals sign becomes part of the key, which is then
    // unknown.
    BoardSetting s{text.substr(0, dot), text.substr(dot + 1, eq - dot - 1), text.substr(eq + 1)};
    std::string canonical;
    if (!CheckBoardValue(s.section, s.key, s.value, &canonical, error)) return false;
    // EditBoardIniText compares what it reads back with this text, so the setting carries the form
    // that is written, true rather than ON.
    s.value = canonical;
    *setting = s;
    return true;
}

// Applies the settings in order to a copy of the text, and hands it over only when all of them
// read back, so one failure drops the whole edit.
bool EditBoardIniText(const std::string& text, const std::vector<BoardSetting>& settings, std::string* updated,
                      std::string* error) {
    bool finalNewline = true;
    std::vector<Line> lines = SplitLines(text, &finalNewline);
    for (const BoardSetting& s : settings) ApplySetting(lines, s, Encoded(s.value));
    std::string result = JoinLines(lines, finalNewline);

    // Only a file that the device's own reader reads as meant is written.
    std::unique_ptr<CIniFile> after = CIniFile::LoadText(result);
    // With the same key set to 1 and then to 2, the first setting is not compared, since the file
    // rightly holds 2. A result that does not parse fails here, because ValueIn then reports the
    // key as absent.
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const BoardSetting& s = settings[i];
        bool last = true;  // a later setting of the same key decides
        for (std::size_t j = i + 1; j < settings.size(); ++j) {
            if (settings[j].section == s.section && settings[j].key == s.key) last = false;
        }
        bool present = false;
        std::string read = ValueIn(after.get(), s.section, s.key, &present);
        if (last && (!present || read != s.value)) {
            *error = "the new " + s.section + "." + s.key + " would not read back as '" + s.value + "'";
            return false;
        }
    }
    *updated = result;
    return true;
}

// Reads, edits in memory, and then replaces the file. The list of changes may be null and is
// filled only once the new file is in place, whereas error must be valid.
bool SetBoardValues(const std::filesystem::path& deviceRoot, const std::vector<BoardSetting>& settings,
                    std::vector<std::string>* changes, std::string* error) {
    const std::filesystem::path file = deviceRoot / "board.ini";
    std::string text;
    if (!ReadFile(file, &text)) {
        *error = "cannot read " + file.string();
        return false;
    }
    std::string updated;
    if (!EditBoardIniText(text, settings, &updated, error)) return false;
    if (!WriteAtomically(file, updated, error)) return false;
    if (changes != nullptr) {
        // The old values come from the text as first read, so a key set twice in one call shows
        // the same old value in both entries.
        std::unique_ptr<CIniFile> before = CIniFile::LoadText(text);
        for (const BoardSetting& s : settings) {
            bool present = false;
            std::string old = ValueIn(before.get(), s.section, s.key, &present);
            changes->push_back(s.section + "." + s.key + ": " + (present ? old : "(not set)") + " -> " + s.value);
        }
    }
    return true;
}

bool ReadDeviceBoardStatus(const std::filesystem::path& deviceRoot, DeviceBoardStatus* status, std::string* error) {
    DeviceBoardStatus s;
    if (!LoadBoardConfig(deviceRoot / "board.ini", &s.config, error)) return false;
    s.fpgaConfigured = FpgaStateFile(BoardStateDir(deviceRoot) / "fpga-configured").Configured();
    std::string live;
    // The live status file is optional. Without it driven stays false, and the report describes
    // the board as at power-up.
    if (ReadFile(BoardStatusFile(deviceRoot), &live)) {
        if (std::unique_ptr<CIniFile> ini = CIniFile::LoadText(live)) {
            s.driven = true;
            // The fallback for a missing pin is red on and everything else off.
            s.ledRed = ini->GetULong(L"Pins", L"LED_SR", 1) != 0;
            s.ledGreen = ini->GetULong(L"Pins", L"LED_SG", 0) != 0;
            s.liTest = ini->GetULong(L"Pins", L"LI_TEST", 0) != 0;
            s.gpsPower = ini->GetULong(L"Pins", L"GPS_PWR", 0) != 0;
            // 4 stands for no known band: FormatDeviceBoardStatus prints numbers below 4 and calls
            // the rest unknown.
            s.rfBand = static_cast<int>(ini->GetULong(L"RfBoard", L"Band", 4));
            s.rfFrequencyHz = ini->GetDouble(L"RfBoard", L"FrequencyHz", 0);
            s.synthesizerHz = ini->GetDouble(L"RfBoard", L"SynthesizerHz", 0);
            s.pllLock = ini->GetHex(L"RfBoard", L"PllLock", 0);
            s.dacCode = ini->GetULong(L"RfBoard", L"Dac", 0);
            s.padInserted = ini->GetBool(L"RfBoard", L"Pad", false);
            s.rfInitialised = s.synthesizerHz > 0;
        }
    }
    // Every setting that differs from the healthy board, except the inputs a healthy board
    // may have any value of.
    static const char* const kInputs[] = {"Trace", "Power", "Accessories", "Positioning", "PMI1.ADC", "GIO1.PWR_OFF",
                                          "GIO1.PRB_CTL0", "GIO1.ROT_INT", "GIO1.RES_GPIO", "MainboardTemp.Celsius",
                                          "RfTemp.Celsius", "Compass.Heading", "RfBoard.Revision",
                                          "DSK1.CapacityMiB", "CpuEeprom.WriteCycleMs", "MainboardEeprom.WriteCycleMs",
                                          "RfEeprom.WriteCycleMs", "AccessoryEeprom.WriteCycleMs"};
    const auto& keys = BoardConfigKeys();
    // The three lists run in the order of VisitBoardConfig, so one index serves them all.
    std::vector<std::string> now = BoardConfigValues(s.config);
    std::vector<std::string> healthy = BoardConfigValues(BoardConfig{});
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (now[i] == healthy[i]) continue;
        std::string name = keys[i].first + "." + keys[i].second;
        bool input = false;
        for (const char* prefix : kInputs) {
            // An entry matches as a prefix of SECTION.KEY. "PMI1.ADC" covers every converter
            // voltage, and "Positioning" the whole section, so a missing receiver is not a fault.
            // A new section whose name starts with an entry would be left out as well.
            if (name.rfind(prefix, 0) == 0) input = true;
        }
        if (input) continue;
        // Lnb.Present at false reads "Lnb absent". A deviation that fits neither phrase is listed
        // with its key and value.
        if (keys[i].second == "Present" && now[i] == "false") {
            s.faults.push_back(keys[i].first + " absent");
        } else if (keys[i].second == "Fails" && now[i] == "true") {
            s.faults.push_back(keys[i].first + " failing");
        } else {
            s.faults.push_back(name + "=" + now[i]);
        }
    }
    *status = s;
    return true;
}

std::string FormatDeviceBoardStatus(const DeviceBoardStatus& s) {
    const BoardConfig& c = s.config;
    // Shared by the formatted entries below. snprintf cuts at 255 characters, so a very long chip
    // name shortens the line instead of overrunning the buffer.
    char line[256];
    std::string out;
    auto add = [&out](const char* label, const std::string& text) {
        char head[32];
        // Pads the label to 16 characters so that the texts line up. A longer label would shift
        // its own line.
        std::snprintf(head, sizeof head, "  %-16s", label);
        out += head + text + "\n";
    };
    std::string leds = std::string("red ") + (s.ledRed ? "on" : "off") + ", green " + (s.ledGreen ? "on" : "off");
    if (!s.driven) leds += "  (as at power-up: no program has driven the board yet)";
    add("Status LEDs", leds);
    add("Power line", c.power.externalPower ? "external power connected (PWR_EXT reads 0)"
                                            : "on battery, no external power (PWR_EXT reads 1)");
    // The channel voltage is worked out from the configured battery voltage: 8.04 V gives 8.04 /
    // 5.36 = 1.500 V. The string from Volts lives until the call ends, so its c_str() stays valid.
    std::snprintf(line, sizeof line, "%s  (channel 8 reads %.3f V)", Volts(c.power.batteryVolts).c_str(),
                  c.power.batteryVolts / 5.36);
    add("Battery", line);
    std::snprintf(line, sizeof line, "%s  (channel 11 reads %.3f V while LI_TEST is high; LI_TEST is %s)",
                  Volts(c.power.bufferBatteryVolts).c_str(), c.power.bufferBatteryVolts / 2.01, s.liTest ? "high" : "low");
    add("Buffer battery", line);
    add("FPGA", s.fpgaConfigured ? "configured" : "not configured");
    std::string rf = "revision " + std::to_string(c.rf.revision);
    // The order matters: frequencies and lock bits are shown only for a board that is present and
    // whose synthesizer frequency is above zero.
    if (!c.rf.present) {
        rf += ", not answering";
    } else if (!s.rfInitialised) {
        rf += ", synthesizers not programmed";
    } else {
        rf += s.rfBand < 4 ? ", band " + std::to_string(s.rfBand) : ", band unknown";
        rf += ", " + GroupedHz(s.rfFrequencyHz) + " (synthesizer " + GroupedHz(s.synthesizerHz) + ")";
        std::snprintf(line, sizeof line, ", PLL lock 0x%02X, pad %s, DAC %u", s.pllLock, s.padInserted ? "in" : "out",
                      s.dacCode);
        rf += line;
    }
    add("RF board", rf);
    std::snprintf(line, sizeof line, "mainboard %.2f C, RF board %.2f C", c.mainboardTemp.celsius, c.rfTemp.celsius);
    add("Temperatures", line);
    const AccessoriesConfig& a = c.accessories;
    std::string accessories = "antenna " + Checksum(a.antenna) + ", cable " + Checksum(a.cable) +
                              ", active antenna handle " + Checksum(a.activeAntennaHandle) + ", external device " +
                              Checksum(a.extDevice);
    add("Accessories", accessories);
    if (a.activeAntennaHandle != 0) {
        // The mask leaves the same 16 bits that AntennaHandleController::Read sends as the id.
        std::snprintf(line, sizeof line, "id 0x%04X, buttons %u, heading %.1f, %s", a.handleId & 0xFFFF,
                      a.handleButtons, a.handleHeading, a.handleAnswers ? "answering" : "not answering");
        add("Antenna handle", line);
    }
    const PositioningConfig& p = c.positioning;
    if (!p.present) {
        add("Positioning", "no receiver");
    } else if (!p.fix) {
        add("Positioning", "receiver " + p.chipName + ", no fix" + (s.gpsPower ? "" : " (GPS_PWR off)"));
    } else {
        // The sign becomes a letter: latitude -33.87 prints as "33.8700 S", and zero counts as N
        // or E.
        std::snprintf(line, sizeof line, "receiver %s, %.4f %c %.4f %c, %.0f m, %u satellites%s", p.chipName.c_str(),
                      std::fabs(p.latitude), p.latitude < 0 ? 'S' : 'N', std::fabs(p.longitude),
                      p.longitude < 0 ? 'W' : 'E', p.altitude, p.satellites, s.gpsPower ? "" : " (GPS_PWR off)");
        add("Positioning", line);
    }
    if (c.compass.chip.present) {
        std::snprintf(line, sizeof line, "heading %.1f degrees", c.compass.headingDegrees);
        add("Compass", line);
    } else {
        add("Compass", "none");
    }
    std::string faults;
    for (const std::string& f : s.faults) faults += (faults.empty() ? "" : ", ") + f;
    add("Faults", faults.empty() ? "none" : faults);
    return out;
}

}  // namespace sim_board
