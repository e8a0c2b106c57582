/*
 * Resolves colour ids to colours through two tables indexed by id: defaults for the device family,
 * and values from a scheme file that win where set. BuildDefaultColourScheme must come first,
 * since loading does nothing and lookups return 0 until both tables exist. A load discards the
 * previous scheme, then passes bytes through CUnitFeeder, which pairs them into UTF-16 units, to
 * CSchemeParser, which cuts lines. Lines before the marker become picture overrides, and lines
 * after it fill the scheme table.
 */
#include "ui/ColourScheme.h"

#include <cstdio>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "config/GlobalParams.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/text.h"
#include "ui/Image.h"

// Both tables exist or both are null; each holds COLOUR_NAME_COUNT entries and belongs to this
// module.
COLORREF* g_pnDefaultColours = nullptr;
COLORREF* g_pnSchemeColours = nullptr;

namespace {

// The three arrays expand the same name list, so one index reaches a colour's name and both of its
// defaults.
#define VELTO_COLOUR_POINTER(name, standard, klb) &COLOUR_##name,
const CColourName* const kNames[] = {VELTO_COLOUR_NAMES(VELTO_COLOUR_POINTER)};
#undef VELTO_COLOUR_POINTER
#define VELTO_COLOUR_STANDARD(name, standard, klb) standard,
constexpr COLORREF kStandardDefaults[] = {VELTO_COLOUR_NAMES(VELTO_COLOUR_STANDARD)};
#undef VELTO_COLOUR_STANDARD
#define VELTO_COLOUR_KLB(name, standard, klb) klb,
constexpr COLORREF kKlbDefaults[] = {VELTO_COLOUR_NAMES(VELTO_COLOUR_KLB)};
#undef VELTO_COLOUR_KLB
static_assert(sizeof(kNames) / sizeof(kNames[0]) == COLOUR_NAME_COUNT);

constexpr std::size_t kMaxLineUnits = 1023;  // the reader's line buffer holds 1024 with the terminator
constexpr std::size_t kMaxFields = 8;
constexpr wchar_t kColourMarker[] = L"*COLORS*";

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f'; }

// A decimal number as the C run-time's _wtoi reads it; wraps instead of overflowing, which
// keeps the low 8 bits that matter here.
std::uint32_t ReadNumber(const std::wstring& text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    // Just one sign is taken, so "+-5" stops at the minus and reads as 0.
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - L'0');
    }
    // Unsigned negation is well defined: "-1" gives 0xFFFFFFFF, which the caller masks to 255.
    return negative ? 0u - value : value;
}

// Turns UTF-16LE units into the pieces a line reader of 1024 characters returns, and
// applies each to the tables and the picture overrides.
class CSchemeParser {
public:
    void Unit(wchar_t unit) {
        m_line.push_back(unit);
        // The line end counts towards the 1023 units, so a longer line goes on as a separate piece
        // that is parsed as a new line.
        if (unit == L'\n' || m_line.size() == kMaxLineUnits) Flush();
    }
    // Must follow the last byte, or a final line without a line end would be lost.
    void Finish() {
        if (!m_line.empty()) Flush();
    }

private:
    void Flush() {
        // The reader hands the line on as a terminated text: a zero unit ends it early.
        std::size_t end = m_line.find(L'\0');
        if (end == std::wstring::npos) end = m_line.size();
        while (end > 0 && IsBlank(m_line[end - 1])) --end;
        // The trim takes CR LF with other trailing blanks, so "*COLORS* \t\r\n" still equals the
        // marker. Leading blanks stay and prevent a match.
        m_line.resize(end);
        Handle(m_line);
        m_line.clear();
    }

    void Handle(const std::wstring& line) {
        // The switch is one-way. A second marker line is handled as a colour line with one field
        // and dropped below.
        if (!m_bColours && line == kColourMarker) {
            m_bColours = true;
            return;
        }
        std::wstring fields[kMaxFields];
        std::size_t count = 0;
        std::size_t pos = 0;
        while (count < kMaxFields) {
            // A run of tabs is one separator, so fields are never empty and a missing value shifts
            // the later ones left.
            pos = line.find_first_not_of(L'\t', pos);
            if (pos == std::wstring::npos) break;
            std::size_t stop = line.find(L'\t', pos);
            if (stop == std::wstring::npos) stop = line.size();
            fields[count++] = line.substr(pos, stop - pos);
            pos = stop;
        }
        if (!m_bColours) {
            if (count >= 2) IMG_SetImageOverride(fields[0], fields[1]);
            return;
        }
        if (count < 4) return;
        std::int32_t id = FindColourName(fields[0].c_str());
        if (id < 0) return;
        std::uint32_t red = ReadNumber(fields[1]) & 0xFF;
        std::uint32_t green = ReadNumber(fields[2]) & 0xFF;
        std::uint32_t blue = ReadNumber(fields[3]) & 0xFF;
        // COLORREF keeps red in the lowest byte: 255, 128, 0 becomes 0x000080FF. If a name is
        // repeated, the last line wins.
        g_pnSchemeColours[id] = red | green << 8 | blue << 16;
    }

    std::wstring m_line;
    bool m_bColours = false;
};

// Feeds bytes to the parser two at a time; an odd last byte (a file cut inside a unit) is
// dropped, as the reader cannot return half a character.
class CUnitFeeder {
public:
    explicit CUnitFeeder(CSchemeParser& parser) : m_parser(parser) {}
    void Bytes(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            if (m_skip > 0) {
                --m_skip;
                continue;
            }
            if (!m_bHaveLow) {
                m_low = data[i];
                m_bHaveLow = true;
                continue;
            }
            m_bHaveLow = false;
            // Low byte first: 0x54 then 0x00 is L'T'.
            m_parser.Unit(static_cast<wchar_t>(m_low | data[i] << 8));
        }
    }

private:
    CSchemeParser& m_parser;
    int m_skip = 2;  // the byte-order mark, not checked
    std::uint8_t m_low = 0;
    // Kept between calls to Bytes, so a unit may straddle two read blocks.
    bool m_bHaveLow = false;
};

// Writes through the scheme table unchecked; callers make sure that it exists.
void ResetScheme() {
    for (std::size_t i = 0; i < COLOUR_NAME_COUNT; ++i) g_pnSchemeColours[i] = COLOUR_NOT_SET;
    IMG_ClearImageOverrides();
}

}  // namespace

const CColourName* const* GetColourNames() { return kNames; }

// May be called again, for instance after the device type changes. The tables are then reused, but
// the scheme's colours are cleared and need another load.
void BuildDefaultColourScheme() {
    if (g_pnDefaultColours == nullptr || g_pnSchemeColours == nullptr) {
        FreeColourScheme();
        g_pnDefaultColours = new (std::nothrow) COLORREF[COLOUR_NAME_COUNT];
        g_pnSchemeColours = new (std::nothrow) COLORREF[COLOUR_NAME_COUNT];
        if (g_pnDefaultColours == nullptr || g_pnSchemeColours == nullptr) {
            // If one allocation fails the other is released too, which keeps the both-or-neither
            // rule.
            FreeColourScheme();
            return;
        }
    }
    for (std::size_t i = 0; i < COLOUR_NAME_COUNT; ++i) g_pnSchemeColours[i] = COLOUR_NOT_SET;
    bool klb = g_eDeviceType == DEVICE_TYPE_KLB;
    // The logo's default follows the device family both ways, so a rebuild for another
    // family leaves no stale logo behind.
    IMG_SetImageDefault(L"SHELL_LOGO", klb ? L"RC_SHELL_LOGO_KLB" : L"RC_SHELL_LOGO_QRT");
    const COLORREF* defaults = klb ? kKlbDefaults : kStandardDefaults;
    for (std::size_t i = 0; i < COLOUR_NAME_COUNT; ++i) g_pnDefaultColours[i] = defaults[i];
}

bool GetColourSchemePath(const wchar_t* schemeName, wchar_t* path, std::size_t cchPath) {
    if (schemeName == nullptr || path == nullptr || cchPath == 0) return false;
    // Emptied before the steps that can fail, so a false result with a usable buffer leaves an
    // empty text.
    path[0] = L'\0';
    wchar_t program[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, program, MAX_PATH) == 0) return false;
    wchar_t* slash = std::wcsrchr(program, L'\\');
    if (slash == nullptr) return false;
    // Cuts after the last backslash, keeping it: "\NAND Flash\VeltoShell.exe" becomes "\NAND
    // Flash\".
    slash[1] = L'\0';
    if (FAILED(StringCchCopyW(path, cchPath, program)) || FAILED(StringCchCatW(path, cchPath, schemeName)) ||
        FAILED(StringCchCatW(path, cchPath, L".col"))) {
        path[0] = L'\0';
        return false;
    }
    return true;
}

void LoadColourScheme(const wchar_t* schemeName) {
    if (g_pnDefaultColours == nullptr || g_pnSchemeColours == nullptr) return;
    // Runs before the path and file are tried, so a failed load shows the defaults and not the old
    // scheme.
    ResetScheme();
    wchar_t path[MAX_PATH];
    if (!GetColourSchemePath(schemeName, path, MAX_PATH)) return;
    // Binary mode, because text translation could alter bytes and upset the pairing into units.
    std::FILE* file = _wfopen(path, L"rb");
    if (file == nullptr) return;
    CSchemeParser parser;
    CUnitFeeder feeder(parser);
    std::uint8_t buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) feeder.Bytes(buffer, got);
    parser.Finish();
    std::fclose(file);
}

void LoadColourSchemeFromBytes(const std::uint8_t* data, std::size_t size) {
    if (g_pnDefaultColours == nullptr || g_pnSchemeColours == nullptr) return;
    ResetScheme();
    // Null data is a way to clear the scheme; the reset above has already happened.
    if (data == nullptr) return;
    CSchemeParser parser;
    CUnitFeeder feeder(parser);
    feeder.Bytes(data, size);
    parser.Finish();
}

COLORREF GetSchemeColour(std::int32_t colourId) {
    if (g_pnDefaultColours == nullptr || g_pnSchemeColours == nullptr) return 0;
    // 0 is also a valid colour (black), so callers cannot tell a bad id from it.
    if (colourId < 0 || colourId >= COLOUR_NAME_COUNT) return 0;
    COLORREF set = g_pnSchemeColours[colourId];
    return set != COLOUR_NOT_SET ? set : g_pnDefaultColours[colourId];
}

COLORREF GetSchemeColour(const CColourName& colourName) { return GetSchemeColour(colourName.GetId()); }

// Exact, case-sensitive search over the constant names, so it works without the tables; -1 means
// not found.
std::int32_t FindColourName(const wchar_t* text) {
    if (text == nullptr) return -1;
    for (const CColourName* name : kNames) {
        if (std::wcscmp(name->GetName(), text) == 0) return name->GetId();
    }
    return -1;
}

void FreeColourScheme() {
    delete[] g_pnDefaultColours;
    delete[] g_pnSchemeColours;
    // Nulling the pointers makes a second call harmless and lets the next build allocate again.
    g_pnDefaultColours = nullptr;
    g_pnSchemeColours = nullptr;
}
