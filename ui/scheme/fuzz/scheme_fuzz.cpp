// Fuzzes the scheme file reader on the bytes of a ".col" file.
//
// Checks: every colour resolves to the value the file set or to its default (never to
// COLOUR_NOT_SET), overrides appear only for the table's picture names, and a second read
// of the same bytes gives the same colours and pictures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/ColourScheme.h"
#include "ui/Image.h"

namespace {

struct Snapshot {
    std::vector<COLORREF> colours;
    std::vector<std::wstring> pictures;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take() {
    Snapshot s;
    for (std::int32_t i = 0; i < COLOUR_NAME_COUNT; ++i) s.colours.push_back(GetSchemeColour(i));
    const sIMAGE_NAME* names = IMG_GetImageNames();
    for (std::size_t i = 0; i < IMG_NAME_COUNT; ++i) s.pictures.push_back(ResolveImageName(names[i].wstrName));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BuildDefaultColourScheme();
    LoadColourSchemeFromBytes(data, size);
    Snapshot first = Take();
    for (std::int32_t i = 0; i < COLOUR_NAME_COUNT; ++i) {
        COLORREF set = g_pnSchemeColours[i];
        if (set > 0x00FFFFFF) std::abort();
        COLORREF expected = set == COLOUR_NOT_SET ? g_pnDefaultColours[i] : set;
        if (first.colours[static_cast<std::size_t>(i)] != expected) std::abort();
    }
    const sIMAGE_NAME* names = IMG_GetImageNames();
    for (std::size_t i = 0; i < IMG_NAME_COUNT; ++i) {
        if (!names[i].wstrOverride.empty() && first.pictures[i] != names[i].wstrOverride) std::abort();
        if (names[i].wstrOverride.size() > 1023) std::abort();
    }
    LoadColourSchemeFromBytes(data, size);
    if (!(Take() == first)) std::abort();
    return 0;
}
