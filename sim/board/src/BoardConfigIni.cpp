// board.ini through the system's own INI engine.
#include <fstream>
#include <sstream>

#include "config/IniFile.h"
#include "platform/text.h"
#include "sim_board/BoardConfig.h"

namespace sim_board {
namespace {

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
        std::wstring text = PLAT_Utf8ToWide(value);
        m_ini.GetString(key.section.c_str(), key.key.c_str(), text, nullptr);
        value = PLAT_WideToUtf8(text);
    }

private:
    struct Key {
        Key(const char* s, const char* k) : section(PLAT_Utf8ToWide(s)), key(PLAT_Utf8ToWide(k)) {}
        std::wstring section;
        std::wstring key;
    };
    const CIniFile& m_ini;
};

}  // namespace

bool LoadBoardConfig(const std::filesystem::path& file, BoardConfig* config, std::string* error) {
    // board.ini lies beside the device's file system, not in it, so it is read as a host
    // file and handed to the engine as text.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read the board description " + file.string();
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::unique_ptr<CIniFile> ini = CIniFile::LoadText(bytes.str());
    if (!ini) {
        if (error) *error = "cannot read the board description " + file.string();
        return false;
    }
    BoardConfig loaded;
    IniReader reader(*ini);
    VisitBoardConfig(loaded, reader);
    *config = loaded;
    return true;
}

}  // namespace sim_board
