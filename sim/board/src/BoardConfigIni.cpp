// board.ini through the system's own INI engine.
#include <fstream>
#include <sstream>

#include "config/IniFile.h"
#include "platform/text.h"
#include "sim_board/BoardConfig.h"

namespace sim_board {
namespace {

// Fills a BoardConfig from a parsed INI file. Each field's present value is handed to the getter
// as the fallback, so the config must hold its defaults before the visit.
class IniReader : public ConfigVisitor {
public:
    explicit IniReader(const CIniFile& ini) : m_ini(ini) {}

    void Bool(const char* s, const char* k, bool& value) override {
        Key key(s, k);
        value = m_ini.GetBool(key.section.c_str(), key.key.c_str(), value);
    }
    void Number(const char* s, const char* k, std::uint32_t& value) override {
        Key key(s, k);
        value = m_ini.GetULong(key.section.c_str(), key.key.c_str(), value);
    }
    void Hex(const char* s, const char* k, std::uint32_t& value) override {
        Key key(s, k);
        value = m_ini.GetHex(key.section.c_str(), key.key.c_str(), value);
    }
    void Real(const char* s, const char* k, double& value) override {
        Key key(s, k);
        value = m_ini.GetDouble(key.section.c_str(), key.key.c_str(), value);
    }
    void Text(const char* s, const char* k, std::string& value) override {
        Key key(s, k);
        // The config keeps UTF-8 while the INI engine works on wide strings, so text is converted
        // on the way in and back on the way out.
        std::wstring text = PLAT_Utf8ToWide(value);
        m_ini.GetString(key.section.c_str(), key.key.c_str(), text, nullptr);
        value = PLAT_WideToUtf8(text);
    }

private:
    // Owns the converted names, so that the c_str() pointers stay valid for the whole getter call.
    struct Key {
        Key(const char* s, const char* k) : section(PLAT_Utf8ToWide(s)), key(PLAT_Utf8ToWide(k)) {}
        std::wstring section;
        std::wstring key;
    };
    const CIniFile& m_ini;
};

// Bytes that are no INI text would otherwise read as the healthy default board, hiding
// that the file is not a board description at all.
bool CheckBoardText(const std::string& bytes, std::string* problem) {
    const char* const blanks = " \t\r\v\f";
    std::size_t start = 0;
    // Counts lines from 1 for the messages. An empty text passes, since the loop never runs. A
    // last line without a newline is still checked, because its end is set to the end of the text.
    for (std::size_t number = 1; start < bytes.size(); ++number) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        const std::string where = "line " + std::to_string(number);
        if (line.find('\0') != std::string::npos) {
            *problem = where + " holds a NUL byte: not a text file";
            return false;
        }
        // The length includes a CR before the newline. A line of INI_DEFAULT_LINE_SIZE - 1 bytes
        // is the longest that passes.
        if (line.size() >= static_cast<std::size_t>(INI_DEFAULT_LINE_SIZE)) {
            *problem = where + " is longer than " + std::to_string(INI_DEFAULT_LINE_SIZE - 1) +
                       " characters, where the reader stops";
            return false;
        }
        const std::size_t first = line.find_first_not_of(blanks);
        if (first == std::string::npos || line[first] == ';') continue;
        // "[Power" fails for want of a closing bracket and "Present" for want of an equals sign.
        // Whether the section and key exist is not checked here.
        if (line[first] == '[' ? line.find(']', first) == std::string::npos : line.find('=') == std::string::npos) {
            *problem = where + " is neither a section, a key nor a comment";
            return false;
        }
    }
    return true;
}

}  // namespace

bool LoadBoardConfig(const std::filesystem::path& file, BoardConfig* config, std::string* error) {
    // board.ini lies beside the device's file system, not in it, so it is read as a host
    // file and handed to the engine as text.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    // An empty file is not an error here: inserting nothing sets the fail bit of bytes, not of in.
    if (!in || in.bad()) {
        if (error) *error = "cannot read the board description " + file.string();
        return false;
    }
    return ParseBoardConfigText(bytes.str(), file.string(), config, error);
}

// Checks the raw lines first, then parses, then checks each value, and fills the config last. The
// caller's config is assigned only after all of this has succeeded, so a refused text leaves it as
// it was. The name is used in messages only, and error may be null.
bool ParseBoardConfigText(const std::string& text, const std::string& name, BoardConfig* config, std::string* error) {
    std::string problem;
    if (!CheckBoardText(text, &problem)) {
        if (error) *error = name + " is not a board description: " + problem;
        return false;
    }
    std::unique_ptr<CIniFile> ini = CIniFile::LoadText(text);
    if (!ini) {
        if (error) *error = "cannot read the board description " + name;
        return false;
    }
    // A value the board would read as something else (nan volts, "yes" as false) is refused
    // as `velto-sim set` refuses it.
    for (const auto& [section, key] : BoardConfigKeys()) {
        const std::wstring s = PLAT_Utf8ToWide(section);
        const std::wstring k = PLAT_Utf8ToWide(key);
        // An absent key keeps its default. A number key that is present with an empty value is
        // refused by CheckBoardValue.
        if (!ini->HasKey(s.c_str(), k.c_str())) continue;
        std::wstring value;
        ini->GetString(s.c_str(), k.c_str(), value, L"");
        std::string canonical;
        if (!CheckBoardValue(section, key, PLAT_WideToUtf8(value), &canonical, &problem)) {
            if (error) *error = name + ": " + problem;
            return false;
        }
    }
    // Starts from the constructor's defaults rather than from the caller's config, so nothing of
    // an earlier description carries over.
    BoardConfig loaded;
    IniReader reader(*ini);
    VisitBoardConfig(loaded, reader);
    *config = loaded;
    return true;
}

}  // namespace sim_board
