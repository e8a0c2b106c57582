// Editing any board.ini text: the edit never crashes, and whatever it accepts reads back
// through the device's INI reader with the value that was set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/IniFile.h"
#include "platform/text.h"
#include "sim_board/BoardFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first line is one setting (SECTION.KEY=VALUE), the rest is the file.
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    std::string settingText = input.substr(0, newline);
    std::string file = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    sim_board::BoardSetting setting;
    std::string error;
    if (!sim_board::ParseBoardSetting(settingText, &setting, &error)) {
        // Any key may meet any file: keep the value, take a key the board has.
        setting = {"Power", "BatteryVolts", "6.5"};
    }
    std::string updated;
    if (!sim_board::EditBoardIniText(file, {setting}, &updated, &error)) return 0;
    std::unique_ptr<CIniFile> ini = CIniFile::LoadText(updated);
    if (!ini) std::abort();
    std::wstring value;
    ini->GetString(PLAT_Utf8ToWide(setting.section).c_str(), PLAT_Utf8ToWide(setting.key).c_str(), value, nullptr);
    if (PLAT_WideToUtf8(value) != setting.value) std::abort();
    return 0;
}
