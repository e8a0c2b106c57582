// Colour schemes: the 91 named colours of the shell, their defaults and the scheme file that
// can replace any of them (and the pictures' resource names).
//
// Screens hold no colour values of their own: they ask GetSchemeColour whenever they apply
// colours, so a new scheme shows on the next activation. A colour name is a constant object
// whose identifier is its row in the table below (0 ... 90, dense and stable).
//
// Scheme file: "<program folder>\<name>.col", UTF-16LE text whose first two bytes (the
// byte-order mark) are skipped unchecked. Lines of at most 1023 characters (longer ones are
// read in pieces that count as lines), trailing white space removed, fields split at runs
// of tabs (leading tabs ignored, at most 8 fields). Up to a line that is exactly "*COLORS*"
// a line "<picture name> TAB <resource>" overrides a picture's resource name; after it a
// line "<colour name> TAB r TAB g TAB b" sets a colour (decimal, low 8 bits of each).
// Everything else is ignored without a report; a missing file leaves all defaults.
//
// Main window thread only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wingdi.h"

// Marks a colour the scheme file did not set. A file asking for 1, 1, 1 thus keeps the default.
constexpr COLORREF COLOUR_NOT_SET = 0x00010101;

// Every colour name with its default and its default for DEVICE_TYPE_KLB, in identifier order.
#define VELTO_COLOUR_NAMES(X)                              \
    X(SCREEN_BG_LIGHT, 0x00FFFFFF, 0x00FFFFFF)             \
    X(SCREEN_BG_DARK, 0x00E5E5E5, 0x00E5E5E5)              \
    X(SCREEN_FRAME, 0x00000000, 0x00000000)                \
    X(TEXT, 0x00000000, 0x00000000)                        \
    X(SOFTKEY1, 0x00AAAAAA, 0x00AAAAAA)                    \
    X(SOFTKEY2, 0x00FFFFFF, 0x00FFFFFF)                    \
    X(SOFTKEY3, 0x00000000, 0x00000000)                    \
    X(SOFTKEY4, 0x00B2B2B2, 0x00B2B2B2)                    \
    X(SOFTKEY_TOGGLE, 0x00000000, 0x00000000)              \
    X(SOFTKEY_HIGHLIGHT, 0x0000D7FF, 0x0000D7FF)           \
    X(SOFTKEY_ALARM, 0x000000FF, 0x000000FF)               \
    X(SOFTKEYBOARD_BG, 0x00CCCCCC, 0x00CCCCCC)             \
    X(SOFTKEYBOARD_FRAME, 0x0000D7FF, 0x0000D7FF)          \
    X(SOFTKEYBOARDSELECTION, 0x00FFFFFF, 0x00FFFFFF)       \
    X(ENTER_TEXT_TEXTBOX, 0x0099FFFF, 0x0099FFFF)          \
    X(STATUSLINE_BG_LIGHT, 0x00E5E5E5, 0x00E5E5E5)         \
    X(STATUSLINE_BG_DARK, 0x00CCCCCC, 0x00CCCCCC)          \
    X(STATUSLINE_GRIDLINE, 0x00AAAAAA, 0x00AAAAAA)         \
    X(STATUSLINE2_BG_LIGHT, 0x0099FFFF, 0x0099FFFF)        \
    X(STATUSLINE2_BG_DARK, 0x0066FFFF, 0x0066FFFF)         \
    X(STATUSLINE2_BG_FIRST_FIELD, 0x0000D7FF, 0x0000D7FF)  \
    X(TABLE_HEADLINE_BG, 0x0000D7FF, 0x0000D7FF)           \
    X(TABLE_BG_LIGHT, 0x00FFFFFF, 0x00FFFFFF)              \
    X(TABLE_BG_DARK, 0x00E5E5E5, 0x00E5E5E5)               \
    X(TABLE_GRID_LIGHT, 0x00CCCCCC, 0x00CCCCCC)            \
    X(TABLE_GRID_DARK, 0x00000000, 0x00000000)             \
    X(DIAGRAM_BG, 0x00FFFFFF, 0x00FFFFFF)                  \
    X(GRAPH_MAJOR_GRID, 0x00CCCCCC, 0x00CCCCCC)            \
    X(GRAPH_MINOR_GRID, 0x00EBEBEB, 0x00EBEBEB)            \
    X(GRAPH_TICK, 0x00000000, 0x00000000)                  \
    X(GRAPH_INVERSE_TICK, 0x00B4B4B4, 0x00B4B4B4)          \
    X(GRAPH_ACTIVE_MARKER, 0x00000000, 0x00000000)         \
    X(GRAPH_INACTIVE_MARKER, 0x007F7F7F, 0x00969696)       \
    X(GRAPH_TRIGGER_LEVEL_MARKER, 0x00808000, 0x00808000)  \
    X(GRAPH_CBW_MARKER, 0x00808000, 0x00808000)            \
    X(GRAPH_PEAK_THRSH_MARKER, 0x00800080, 0x00800080)     \
    X(GRAPH_RANGE_ALT1, 0x00BEBEFF, 0x00BEBEFF)            \
    X(GRAPH_RANGE_ALT2, 0x00FFDCBE, 0x00FFDCBE)            \
    X(GRAPH_RANGE_OVERLAP, 0x00AAFFC8, 0x00AAFFC8)         \
    X(GRAPH_ACT, 0x00000000, 0x00000000)                   \
    X(GRAPH_MAX, 0x00000080, 0x000000FF)                   \
    X(GRAPH_MXA, 0x000000FF, 0x00000080)                   \
    X(GRAPH_AVG, 0x00008000, 0x00008000)                   \
    X(GRAPH_MNA, 0x00FF0000, 0x00800000)                   \
    X(GRAPH_MIN, 0x00800000, 0x00FF0000)                   \
    X(GRAPH_STD, 0x00800080, 0x00800080)                   \
    X(GRAPH_REF, 0x00800080, 0x00800080)                   \
    X(SPECTROGRAM_ACTIVE_MARKER, 0x00FF00FF, 0x00FF00FF)   \
    X(SPECTROGRAM_INACTIVE_MARKER, 0x00969696, 0x00969696) \
    X(STACKED_BAR_FRAME, 0x00B4B4B4, 0x00B4B4B4)           \
    X(HORZ_BAR_ACT, 0x00800000, 0x00800000)                \
    X(HORZ_BAR_MAX, 0x000000FF, 0x000000FF)                \
    X(DIR_CHART_DOT, 0x00800000, 0x00800000)               \
    X(DIR_CHART_COMPASS, 0x00008000, 0x00008000)           \
    X(DIR_CHART_BEARING, 0x000000FF, 0x000000FF)           \
    X(ACTIVE_MARKER_TEXT, 0x00000000, 0x00000000)          \
    X(INACTIVE_MARKER_TEXT, 0x007F7F7F, 0x00969696)        \
    X(HELPLINE_BG, 0x0000D7FF, 0x0000D7FF)                 \
    X(SELECTION, 0x00FFCE87, 0x00FFCE87)                   \
    X(MARKING, 0x0099FFFF, 0x0099FFFF)                     \
    X(ALARM, 0x000000FF, 0x000000FF)                       \
    X(LOW_BAT, 0x000000FF, 0x000000FF)                     \
    X(MEAS_PROGR, 0x00FF9966, 0x00FF9966)                  \
    X(BUSY_PROGR, 0x00787878, 0x00787878)                  \
    X(EMPTY_MAP_BG, 0x00E5E5E5, 0x00E5E5E5)                \
    X(MAP_SKETCH, 0x00000000, 0x00000000)                  \
    X(MAP_COMPASS_CROSS1, 0x00808080, 0x00808080)          \
    X(MAP_COMPASS_CROSS2, 0x00E5E5E5, 0x00E5E5E5)          \
    X(MAP_COMPASS_NEEDLE, 0x000000FF, 0x000000FF)          \
    X(MAP_ZOOM_LEVEL_UNAVAIL, 0x000000FF, 0x000000FF)      \
    X(MAP_ZOOM_LEVEL_AVAIL, 0x0000E100, 0x0000E100)        \
    X(MAP_ZOOM_LEVEL_CURRENT, 0x00000000, 0x00000000)      \
    X(MAP_POINT_OF_VIEW, 0x00000000, 0x00000000)           \
    X(MAP_BEARING_MARKER, 0x000000FF, 0x000000FF)          \
    X(MAP_DISABLED_BEARING_MARKER, 0x00C8C8FF, 0x00C8C8FF) \
    X(MAP_BEARING, 0x00000000, 0x00000000)                 \
    X(MAP_DISABLED_BEARING, 0x00C8C8C8, 0x00C8C8C8)        \
    X(MAP_TRANSMITTER_001, 0x000000FF, 0x000000FF)         \
    X(MAP_TRANSMITTER_002, 0x00000000, 0x00000000)         \
    X(MAP_TRANSMITTER_003, 0x00000080, 0x00000080)         \
    X(MAP_TRANSMITTER_004, 0x00008000, 0x00008000)         \
    X(MAP_TRANSMITTER_005, 0x00FF0000, 0x00FF0000)         \
    X(MAP_TRANSMITTER_006, 0x00800000, 0x00800000)         \
    X(MAP_TRANSMITTER_007, 0x00800080, 0x00800080)         \
    X(MAP_TRANSMITTER_008, 0x0000D7FF, 0x0000D7FF)         \
    X(MAP_TRANSMITTER_009, 0x00808000, 0x00808000)         \
    X(MAP_TRANSMITTER_010, 0x00008080, 0x00008080)         \
    X(MAP_TRANSMITTER_011, 0x00FF00FF, 0x00FF00FF)         \
    X(MAP_TRANSMITTER_012, 0x0000FF00, 0x0000FF00)         \
    X(MAP_TRANSMITTER_013, 0x00FFFF00, 0x00FFFF00)         \
    X(MAP_TRANSMITTER_014, 0x00808080, 0x00808080)

enum eCOLOUR_ID : std::int32_t {
#define VELTO_COLOUR_ID(name, standard, klb) COLOUR_ID_##name,
    VELTO_COLOUR_NAMES(VELTO_COLOUR_ID)
#undef VELTO_COLOUR_ID
        COLOUR_NAME_COUNT
};
static_assert(COLOUR_NAME_COUNT == 91, "the shell knows 91 colour names");

// A colour name: identifier and the name as the scheme file spells it.
class CColourName {
public:
    constexpr CColourName(std::int32_t id, const wchar_t* name) : m_nId(id), m_wszName(name) {}
    constexpr std::int32_t GetId() const { return m_nId; }
    constexpr const wchar_t* GetName() const { return m_wszName; }

private:
    std::int32_t m_nId;
    const wchar_t* m_wszName;
};

// COLOUR_SCREEN_BG_LIGHT, COLOUR_TEXT, COLOUR_SOFTKEY_HIGHLIGHT, ...
#define VELTO_COLOUR_OBJECT(name, standard, klb) \
    inline constexpr CColourName COLOUR_##name{COLOUR_ID_##name, L"" #name};
VELTO_COLOUR_NAMES(VELTO_COLOUR_OBJECT)
#undef VELTO_COLOUR_OBJECT

// All colour names in identifier order (COLOUR_NAME_COUNT entries).
const CColourName* const* GetColourNames();

// The two tables, one COLORREF per identifier; null before the first
// BuildDefaultColourScheme and after FreeColourScheme.
extern COLORREF* g_pnDefaultColours;
extern COLORREF* g_pnSchemeColours;

// Allocates both tables on the first call; marks every scheme colour COLOUR_NOT_SET and
// fills the defaults for the current g_eDeviceType (with DEVICE_TYPE_KLB also the third
// family's logo as the default of "SHELL_LOGO").
void BuildDefaultColourScheme();
// Discards the current scheme (colours and picture overrides) and reads
// "<program folder>\<schemeName>.col". Does nothing before BuildDefaultColourScheme.
void LoadColourScheme(const wchar_t* schemeName);
// The same from the bytes of a scheme file, byte-order mark included (the file reader and
// the tools share it).
void LoadColourSchemeFromBytes(const std::uint8_t* data, std::size_t size);
// The scheme's colour unless it is COLOUR_NOT_SET, else the default; 0 without tables.
COLORREF GetSchemeColour(const CColourName& colourName);
COLORREF GetSchemeColour(std::int32_t colourId);  // 0 for an identifier out of range too
// Identifier of the colour name equal to `text` (exact, case-sensitive), or -1.
std::int32_t FindColourName(const wchar_t* text);
// Frees both tables and forgets them.
void FreeColourScheme();

// The scheme file of a scheme name: the running program's folder, the name and ".col".
// False when the program path is unknown or the result would not fit in `cchPath`.
bool GetColourSchemePath(const wchar_t* schemeName, wchar_t* path, std::size_t cchPath);
