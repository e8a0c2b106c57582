// velto-sim eeprom DIR: the records of a device's CPU module EEPROM, decoded.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "DeviceFolder.h"
#include "config/DeviceInfo.h"
#include "platform/text.h"
#include "sim_board/SimulatedBoard.h"

namespace velto_sim {
namespace {

// Finds the file behind the simulated chip, reads it whole and hands the bytes to
// DL_DecodeEepromImage, which fills one structure that the rest of Run prints from. The board
// object serves only to give the file's path. A chip without a file is decoded from an empty
// image. The helpers above Run turn stored texts, bytes, dates and result codes into printable
// form. Records that are not valid are reported in the output and leave the exit status at
// success; only a bad call, a device that cannot be opened or an unreadable file fails the
// command.
const char* const kUsage =
    "usage: velto-sim eeprom DIR\n"
    "\n"
    "Decodes the CPU module EEPROM of the device in DIR (its contents in board-state/, which a\n"
    "chip that was never written reads as erased): the product information header (marker,\n"
    "checksum, length, valid or not and why), every field of the product information record\n"
    "as stored, the device settings (battery identifier, valid or not) and the checksum slots\n"
    "of the three data stores (value, check word, valid or not). Nothing is written; the board\n"
    "is not driven, so the chip's faults in board.ini do not matter.\n";

int Run(const std::vector<std::string>& args);

const Command kEeprom = {"eeprom", "decode a device's CPU module EEPROM", kUsage, &Run};
VELTO_SIM_COMMAND(kEeprom);

// The CPU module EEPROM hangs on bus 2 at address 0x52.
constexpr int kBus = 2;
constexpr std::uint8_t kAddress = 0x52;

// A stored text in quotes; what a terminal cannot show (control characters, the erased
// chip's U+FFFF, lone surrogates, quotes and backslashes) as \uXXXX.
std::string Text(const wchar_t* text) {
    std::string out = "\"";
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        // The unsigned cast matters where wchar_t is signed: a negative value becomes a very large
        // one and is caught by the 0x10FFFF limit below.
        const auto c = static_cast<std::uint32_t>(*p);
        // The mask drops the lowest bit and everything above bit 15, so one test catches U+FFFE
        // and U+FFFF and the same last two values of the higher planes, such as 0x1FFFF.
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\' || (c >= 0xD800 && c <= 0xDFFF) || (c & 0xFFFE) == 0xFFFE ||
            c > 0x10FFFF) {
            // Room for the longest case: backslash, 'u', eight hex digits and the terminator make
            // 11. Four digits are a minimum, so values above 0xFFFF print longer.
            char escaped[16];
            std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += PLAT_WideToUtf8(std::wstring(1, *p));
        }
    }
    return out + "\"";
}

std::string Hex(const BYTE* bytes, std::size_t length) {
    std::string out;
    char two[4];
    for (std::size_t i = 0; i < length; ++i) {
        // The space goes before each byte but the first, so nothing trails. A space, two digits
        // and the terminator fill the four characters of the buffer exactly.
        std::snprintf(two, sizeof(two), i == 0 ? "%02X" : " %02X", bytes[i]);
        out += two;
    }
    return out;
}

// The three words are printed in stored order without padding or range check, so a damaged date
// stays visible: words of 0xFFFF give 65535.65535.65535.
std::string Date(const WORD (&date)[3]) {
    return std::to_string(date[0]) + "." + std::to_string(date[1]) + "." + std::to_string(date[2]);
}

// Prints the stored checksum beside the computed one so that a mismatch can be seen directly.
// lengthChecked changes only the note after the computed value.
void PrintHeader(const sDL_RECORD_HEADER& header, ULONG computed, bool lengthChecked) {
    std::printf("  marker    0x%08" PRIX32 " (%s)\n", header.ulMarker,
                header.ulMarker == DL_RECORD_PRESENT ? "present" : "absent");
    std::printf("  checksum  0x%08" PRIX32 " stored, 0x%08" PRIX32 " computed%s\n", header.ulChecksum, computed,
                lengthChecked ? "" : " (over no bytes: the length is too large)");
    std::printf("  length    %" PRIu32 "\n", header.ulLength);
}

// RET_CHECKSUM can stand for two causes. lengthMatters lets the settings header, whose length is
// limited, name the oversized length instead of a plain mismatch; the product header passes false.
std::string Verdict(eReturnCode result, const sDL_RECORD_HEADER& header, bool lengthMatters) {
    switch (result) {
        case RET_OK:
            return "valid";
        case RET_WRONG_TYPE:
            return "not valid (414): the marker is not 1, the record is absent";
        case RET_CHECKSUM:
            if (lengthMatters && header.ulLength > DL_DEVICE_SETTINGS_BYTES) {
                return "not valid (418): the length is above 64";
            }
            return "not valid (418): the checksum does not match the record";
        default:
            return "not valid (" + std::to_string(static_cast<int>(result)) + ")";
    }
}

// The default names the third store, so a further slot needs its own case here or it would be
// printed as screenshots.
const char* SlotName(int slot) {
    switch (slot) {
        case DL_SLOT_DATALOGGER: return "datalogger";
        case DL_SLOT_DEMODWAVE: return "demodwave";
        default: return "screenshots";
    }
}

int Run(const std::vector<std::string>& args) {
    if (args.size() != 1) return UsageError(kEeprom, args.empty() ? "DIR is missing" : "too many arguments");
    const std::filesystem::path dir = args[0];
    std::string error;
    std::unique_ptr<sim_board::SimulatedBoard> board = sim_board::SimulatedBoard::FromDevice(dir, &error);
    if (!board) return Fail("eeprom", error);
    const std::filesystem::path file = board->EepromFilePath(kBus, kAddress);

    std::vector<BYTE> image;
    std::error_code ec;
    // The error_code form of exists does not throw; when the query fails it returns false, and the
    // chip is then treated as never written.
    const bool written = !file.empty() && std::filesystem::exists(file, ec);
    if (written) {
        bool ok = false;
        const std::string bytes = ReadWholeFile(file, &ok);
        if (!ok) return Fail("eeprom", "cannot read " + file.string());
        // Each char is converted to an unsigned byte on the way, so a negative char of -1 arrives
        // as 0xFF.
        image.assign(bytes.begin(), bytes.end());
    }
    sDL_EEPROM_CONTENTS c;
    DL_DecodeEepromImage(image.data(), image.size(), &c);

    std::printf("CPU module EEPROM of %s (%s)\n", dir.string().c_str(),
                written ? file.string().c_str() : "never written: every byte reads 0xFF");

    std::printf("\nProduct information header (offset %u)\n", DL_EEPROM_PRODUCT_HEADER);
    PrintHeader(c.sProductHeader, c.ulProductChecksum, true);
    std::printf("  state     %s\n", Verdict(c.eProduct, c.sProductHeader, false).c_str());
    const sPRODUCT_INFO& p = c.sProduct;
    std::printf("\nProduct information record (offset %u, %u bytes, as stored)\n", DL_EEPROM_PRODUCT_INFO,
                DL_PRODUCT_INFO_BYTES);
    std::printf("  product name          %s\n", Text(p.wszProductName).c_str());
    std::printf("  product ID            %s\n", Text(p.wszProductId).c_str());
    std::printf("  serial number         %s\n", Text(p.wszSerialNo).c_str());
    std::printf("  reserved (96)         %s\n", Hex(p.abReserved1, sizeof(p.abReserved1)).c_str());
    std::printf("  firmware version      %s\n", Text(p.wszFirmwareVersion).c_str());
    std::printf("  display text          %s\n", Text(p.wszDisplayText).c_str());
    std::printf("  reserved (234)        %s\n", Hex(p.abReserved2, sizeof(p.abReserved2)).c_str());
    std::printf("  display name          %s\n", Text(p.wszDisplayName).c_str());
    std::printf("  family prefix         %s\n", Text(p.wszPrefix).c_str());
    std::printf("  firmware date         %s\n", Date(p.ausFirmwareDate).c_str());
    std::printf("  calibration date      %s\n", Date(p.ausCalDate).c_str());
    std::printf("  calibration due date  %s (outside the checksum)\n", Date(p.ausCalDueDate).c_str());

    std::printf("\nDevice settings header (offset %u)\n", DL_EEPROM_SETTINGS_HEADER);
    // The same limit as in Verdict, so the note and the reason agree: a length of 64 gets neither,
    // 65 gets the note.
    PrintHeader(c.sSettingsHeader, c.ulSettingsChecksum, c.sSettingsHeader.ulLength <= DL_DEVICE_SETTINGS_BYTES);
    std::printf("  state     %s\n", Verdict(c.eSettings, c.sSettingsHeader, true).c_str());
    // Both texts are shown because the identifier in the record and the one in the decoded
    // settings are separate fields and may differ.
    std::printf("  battery identifier  %s stored, %s used\n", Text(c.wszStoredBatteryId).c_str(),
                Text(c.sSettings.wszBatteryId).c_str());

    std::printf("\nStore checksum slots\n");
    for (int slot = 0; slot < DL_STORE_SLOT_COUNT; ++slot) {
        std::printf("  %-11s (offset %2u)  value 0x%08" PRIX32 ", check 0x%08" PRIX32 ": %s\n", SlotName(slot),
                    DL_SlotOffset(static_cast<eDL_STORE_SLOT>(slot)), c.aulSlotValue[slot], c.aulSlotCheck[slot],
                    c.aeSlot[slot] == RET_OK ? "valid" : "not valid (418)");
    }
    return kExitOk;
}

}  // namespace
}  // namespace velto_sim
