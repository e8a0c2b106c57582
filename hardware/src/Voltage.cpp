// The supply voltage test.
#include "hardware/Voltage.h"

#include <cwchar>
#include <string_view>

#include "NumberText.h"
#include "TraceLog.h"
#include "config/GlobalParams.h"
#include "hardware/DriverAccess.h"

namespace {

constexpr unsigned kFields = 4;
// Longer names are cut to 14 characters; the copy below asks for one more to hold the terminator.
constexpr std::size_t kNameChars = 14;

std::wstring_view Trim(std::wstring_view text) {
    while (!text.empty() && hwd_text::IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && hwd_text::IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The non-empty pieces of `text` between separators, trimmed; at most `max`, further ones
// are ignored. Returns how many were found.
unsigned Split(std::wstring_view text, wchar_t separator, std::wstring_view* pieces, unsigned max) {
    // Empty pieces take no place in the count: "a;;b" gives two pieces, and b has index 1. Without
    // a further separator, find returns npos, substr takes the rest, and the loop ends after that
    // piece.
    unsigned count = 0;
    while (count < max) {
        const std::size_t end = text.find(separator);
        const std::wstring_view piece = Trim(text.substr(0, end));
        if (!piece.empty()) pieces[count++] = piece;
        if (end == std::wstring_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return count;
}

}  // namespace

// Reads entry `index` of a text such as "3,+5V,5.0,0.25;4,+12V,12.0,0.5": channel, name, nominal
// voltage and tolerance. Returns 1 only if all four fields are there and the three numbers can be
// read. The entry is first set to defaults, so it is written even when 0 is returned. Fields after
// the fourth are ignored.
int HWD_GetVoltageLimit(const wchar_t* text, unsigned index, sVOLTAGE_LIMIT* entry) {
    if (entry == nullptr) return 0;
    *entry = sVOLTAGE_LIMIT{0, L"", 5.0f, 10.0f};
    if (text == nullptr) return 0;
    std::wstring_view entries[VOLTAGE_LIMIT_MAX_ENTRIES];
    if (index >= Split(text, L';', entries, VOLTAGE_LIMIT_MAX_ENTRIES)) return 0;
    std::wstring_view fields[kFields];
    if (Split(entries[index], L',', fields, kFields) != kFields) return 0;

    // The fields are views into the text; each number is converted from a terminated copy.
    auto copy = [](std::wstring_view field, wchar_t* buffer, std::size_t size) {
        // Cut to leave room for the terminator, which string_view::copy does not write.
        const std::size_t n = field.size() < size - 1 ? field.size() : size - 1;
        field.copy(buffer, n);
        buffer[n] = L'\0';
    };
    wchar_t number[64];
    std::int32_t channel = 0;
    copy(fields[0], number, sizeof number / sizeof number[0]);
    const bool haveChannel = hwd_text::ScanInt(number, &channel);
    // A number that is no converter channel must not wrap onto one.
    entry->ucChannel = (channel >= 0 && channel < 16) ? static_cast<BYTE>(channel) : VOLTAGE_LIMIT_NO_CHANNEL;
    copy(fields[1], entry->wszName, kNameChars + 1);
    copy(fields[2], number, sizeof number / sizeof number[0]);
    const bool haveNominal = hwd_text::ScanFloat(number, &entry->fNominal);
    copy(fields[3], number, sizeof number / sizeof number[0]);
    const bool haveTolerance = hwd_text::ScanFloat(number, &entry->fTolerance);
    return (haveChannel && haveNominal && haveTolerance) ? 1 : 0;
}

// Measures each listed channel and traces those outside their limits. A bad channel does not stop
// the test, and the result is that of the last problem found. The loop ends at the first index
// that gives no complete entry, whether the list is over or the entry cannot be read.
eReturnCode HWD_VoltageTest() {
    eReturnCode result = RET_OK;
    sVOLTAGE_LIMIT entry{};
    for (unsigned index = 0; HWD_GetVoltageLimit(g_wstrHWTestVoltage_Limits, index, &entry) == 1; ++index) {
        unsigned short digits = 0;
        if (PMI_AdcDigitGet(entry.ucChannel, &digits) != RET_OK) {
            result = RET_FAILED;
            continue;
        }
        float volts = 0.0f;
        PMI_ADCCalcVolt(digits, &volts);
        // The limits themselves count as failures: with 5.0 V nominal and a tolerance of 0.25 V,
        // both 4.75 V and 5.25 V are out of limits.
        const float low = entry.fNominal - entry.fTolerance;
        const float high = entry.fNominal + entry.fTolerance;
        if (volts <= low) {
            HWD_TraceLine(L"Voltage [%s] too low  %.3fV <= %.3fV", entry.wszName, static_cast<double>(volts),
                          static_cast<double>(low));
            result = RET_OUT_OF_LIMITS;
        } else if (volts >= high) {
            HWD_TraceLine(L"Voltage [%s] too high  %.3fV >= %.3fV", entry.wszName, static_cast<double>(volts),
                          static_cast<double>(high));
            result = RET_OUT_OF_LIMITS;
        }
    }
    return result;
}
