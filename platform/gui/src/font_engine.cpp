// FreeType rendering and fontconfig face resolution (the only file that sees either).
#include "font_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/text.h"

namespace platform::gui {

// One font file, shared by each size made from it. Its metrics are in font units and are scaled by
// SizedFont. A null `face` marks a file that could not be opened, and users must test for it.
class FaceFile {
public:
    std::string path;
    FT_Face face = nullptr;
    bool bold = false;
    // Kept above zero, since SizedFont divides by it.
    int unitsPerEm = 2048;
    int winAscent = 0;
    // Counted downwards from the baseline as a positive number, as is the underline position.
    int winDescent = 0;
    int averageWidth = 0;
    int underlinePosition = 0;
};

namespace {

constexpr int kSystemFontPixels = 13;  // the system font: "Arial" 13 pixels, normal weight

// A request passes through these maps in turn: a pin or a resolved name gives a path, the path
// gives a face, and path, size, weight and slant give the sized font.
struct Engine {
    std::mutex lock;  // every FreeType and fontconfig call
    FT_Library library = nullptr;
    bool fontconfigReady = false;
    std::map<std::string, std::shared_ptr<FaceFile>> faces;
    std::map<std::tuple<std::string, int, LONG, bool>, std::shared_ptr<SizedFont>> sized;
    std::map<std::pair<std::wstring, bool>, std::string> pins;
    // An empty path is stored as well, so a name without a match does not go to fontconfig each
    // time.
    std::map<std::tuple<std::wstring, bool, bool>, std::string> resolved;
};

Engine& TheEngine() {
    static Engine* engine = new Engine;  // outlives every font
    return *engine;
}

// Makes the map key, so names that differ only in case share an entry. A null or empty name
// becomes "arial", matching the family ResolveLocked asks for in that case.
std::wstring FoldFace(const wchar_t* face) {
    std::wstring folded;
    for (const wchar_t* p = face; p && *p; ++p) folded.push_back(PLAT_FoldCase(*p));
    if (folded.empty()) folded = L"arial";
    return folded;
}

// Weights are reduced to two classes: 500 is normal, while 600 and 700 are bold.
bool IsBoldWeight(LONG weight) { return weight >= 600; }

// Lock held.
std::shared_ptr<FaceFile> OpenFaceLocked(Engine& e, const std::string& path) {
    // The result is not null, but its `face` may be. Failed files are cached too, so a broken path
    // is not opened again for each font.
    auto it = e.faces.find(path);
    if (it != e.faces.end()) return it->second;
    auto file = std::make_shared<FaceFile>();
    file->path = path;
    if (!path.empty()) {
        // Started on first need. After a failure the pointer is null again, so the next new path
        // retries.
        if (e.library == nullptr && FT_Init_FreeType(&e.library) != 0) e.library = nullptr;
        if (e.library != nullptr && FT_New_Face(e.library, path.c_str(), 0, &file->face) != 0) file->face = nullptr;
    }
    if (file->face != nullptr) {
        FT_Face f = file->face;
        file->unitsPerEm = f->units_per_EM > 0 ? f->units_per_EM : 2048;
        file->bold = (f->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
        // FreeType marks a missing OS/2 table with version 0xFFFF. Without usable Windows metrics,
        // the face's general ones below stand in.
        if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent > 0) {
            file->winAscent = os2->usWinAscent;
            file->winDescent = os2->usWinDescent;
            file->averageWidth = os2->xAvgCharWidth;
        } else {
            file->winAscent = f->ascender;
            // FreeType gives the descender as negative below the baseline, so -434 becomes 434.
            file->winDescent = -f->descender;
            file->averageWidth = f->units_per_EM / 2;
        }
        file->underlinePosition = -f->underline_position;
    }
    e.faces.emplace(path, file);
    return file;
}

// Hands fontconfig's configuration back when the process ends, so that leak checkers see
// only what the program itself keeps.
void ReleaseFontconfig() {
    Engine& e = TheEngine();
    std::lock_guard<std::mutex> guard(e.lock);
    if (!e.fontconfigReady) return;
    FcFini();
    // Cleared so that a lookup after this point starts fontconfig again instead of using the
    // released configuration.
    e.fontconfigReady = false;
}

// Gives the path of the closest font, which may belong to another family when the wanted one is
// not installed. An empty string means no result.
std::string FontconfigMatchLocked(Engine& e, const std::wstring& family, bool bold, bool italic) {
    if (!e.fontconfigReady) {
        if (!FcInit()) return {};
        e.fontconfigReady = true;
        // A static initialiser runs once, so the exit handler is registered a single time even if
        // fontconfig is started again.
        static const bool registered = std::atexit(&ReleaseFontconfig) == 0;
        (void)registered;
    }
    std::string name = PLAT_WideToUtf8(family);
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return {};
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions beforehand: the configured rules, such as family
    // aliases, and then defaults for what is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
        // Copied because the string belongs to `match`, which is destroyed just below.
        path = reinterpret_cast<const char*>(file);
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// Pins win over everything else and ignore the slant, so a pinned file serves italic requests too.
// The folded name is only the key; fontconfig is asked with the caller's spelling.
std::string ResolveLocked(Engine& e, const std::wstring& folded, const wchar_t* original, bool bold, bool italic) {
    auto pin = e.pins.find({folded, bold});
    if (pin != e.pins.end()) return pin->second;
    auto key = std::make_tuple(folded, bold, italic);
    auto it = e.resolved.find(key);
    if (it != e.resolved.end()) return it->second;
    std::wstring family = (original && *original) ? std::wstring(original) : std::wstring(L"Arial");
    std::string path = FontconfigMatchLocked(e, family, bold, italic);
    e.resolved.emplace(key, path);
    return path;
}

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2.
int RoundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

}  // namespace

SizedFont::SizedFont(std::shared_ptr<FaceFile> face, int pixelsPerEm, LONG weight, bool italic)
    : m_face(std::move(face)), m_ppem(pixelsPerEm), m_weight(weight), m_italic(italic) {
    if (m_face && m_face->face != nullptr) {
        // Font units to pixels: at 13 pixels per em and 2048 units, an ascent of 1854 is 11.77 and
        // becomes 12, and a descent of 434 is 2.75 and becomes 3.
        double scale = static_cast<double>(m_ppem) / m_face->unitsPerEm;
        m_ascent = RoundHalfUp(m_face->winAscent * scale);
        m_descent = RoundHalfUp(m_face->winDescent * scale);
        m_averageWidth = RoundHalfUp(m_face->averageWidth * scale);
        // At least one pixel, so the underline does not fall on the baseline itself.
        m_underlinePosition = std::max(1, RoundHalfUp(m_face->underlinePosition * scale));
        m_maxWidth = RoundHalfUp(m_face->face->max_advance_width * scale);
    } else {
        // Without a face, plausible proportions keep layout working: 13 pixels give an ascent of
        // 12, a descent of 3 and an average width of 6.
        m_ascent = RoundHalfUp(m_ppem * 0.9);
        m_descent = RoundHalfUp(m_ppem * 0.2);
        m_averageWidth = m_ppem / 2;
        m_maxWidth = m_ppem;
    }
}

// Renders a character once and keeps the result, even when loading failed. The font's lock is
// taken before the engine's, so code holding the engine lock must not call this.
const Glyph& SizedFont::GlyphFor(wchar_t ch) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto key = static_cast<std::uint32_t>(ch);
    auto it = m_glyphs.find(key);
    if (it != m_glyphs.end()) return it->second;
    Glyph glyph;
    bool control = ch < 0x20 || ch == 0x7F;
    if (!m_face || m_face->face == nullptr) {
        glyph.advance = control ? 0 : m_ppem / 2;
    } else if (!control) {
        Engine& e = TheEngine();
        std::lock_guard<std::mutex> engineGuard(e.lock);
        FT_Face f = m_face->face;
        // The face is shared by several sizes, and another font may have left its own size set, so
        // it is set again before each load.
        FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(m_ppem));
        // A character the face lacks shows its missing-glyph box, as GDI does.
        FT_UInt index = FT_Get_Char_Index(f, static_cast<FT_ULong>(ch));
        if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) == 0) {
            // Thickened artificially only when the file is not bold already, and before rendering,
            // so that bitmap and advance both reflect it.
            if (IsBoldWeight(m_weight) && !m_face->bold) FT_GlyphSlot_Embolden(f->glyph);
            if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0) {
                FT_GlyphSlot slot = f->glyph;
                const FT_Bitmap& bm = slot->bitmap;
                // The advance is in 64ths of a pixel, and adding 32 rounds to the nearest: 470
                // gives 7, 490 gives 8.
                glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
                glyph.left = slot->bitmap_left;
                glyph.top = slot->bitmap_top;
                // Characters without a picture, such as the space, keep their advance and get no
                // coverage.
                if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer != nullptr) {
                    glyph.width = static_cast<int>(bm.width);
                    glyph.height = static_cast<int>(bm.rows);
                    glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
                    for (int y = 0; y < glyph.height; ++y) {
                        // Rows in FreeType's bitmap are `pitch` bytes apart, which can exceed the
                        // width or be negative, so the offset is signed. The copy is packed
                        // without gaps.
                        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
                        std::memcpy(glyph.coverage.data() + static_cast<std::size_t>(y) * glyph.width, row,
                                    static_cast<std::size_t>(glyph.width));
                    }
                }
            }
        }
    }
    return m_glyphs.emplace(key, std::move(glyph)).first->second;
}

// Equal requests return the same object, so its rendered glyphs are shared. The engine lock is
// held throughout, as the Locked helpers require.
std::shared_ptr<SizedFont> RealiseFont(const LOGFONTW& lf) {
    Engine& e = TheEngine();
    std::lock_guard<std::mutex> guard(e.lock);
    // A face name may fill its whole array without a terminator; the extra element ends it.
    wchar_t face[LF_FACESIZE + 1] = {};
    std::memcpy(face, lf.lfFaceName, sizeof(lf.lfFaceName));
    face[LF_FACESIZE] = L'\0';
    bool bold = IsBoldWeight(lf.lfWeight);
    bool italic = lf.lfItalic != 0;
    std::string path = ResolveLocked(e, FoldFace(face), face, bold, italic);
    std::shared_ptr<FaceFile> file = OpenFaceLocked(e, path);

    int ppem = kSystemFontPixels;
    // A negative height is the em size itself: -16 gives 16 pixels. Zero keeps the system font's
    // size.
    if (lf.lfHeight < 0) {
        ppem = -lf.lfHeight;
    } else if (lf.lfHeight > 0) {
        // A positive height is the cell (ascent + descent); the em is that much smaller.
        int cell = file->face ? file->winAscent + file->winDescent : 0;
        // With 2048 units per em and a cell of 2288 units, a height of 16 gives 14.32, so 14
        // pixels per em. Without a face the height is used as it is.
        ppem = cell > 0 ? RoundHalfUp(static_cast<double>(lf.lfHeight) * file->unitsPerEm / cell) : lf.lfHeight;
    }
    if (ppem < 1) ppem = 1;
    if (ppem > 1000) ppem = 1000;
    // The weight enters as one of two values, so 600 and 900 share a font; they would render
    // alike. Using the path lets different family names that resolve to one file share it as well.
    auto key = std::make_tuple(path, ppem, bold ? FW_BOLD : FW_NORMAL, italic);
    auto it = e.sized.find(key);
    if (it != e.sized.end()) return it->second;
    auto sized = std::make_shared<SizedFont>(file, ppem, lf.lfWeight, italic);
    e.sized.emplace(key, sized);
    return sized;
}

}  // namespace platform::gui

using platform::gui::TheEngine;

// Ties a name and weight class to a file, or removes the tie when the path is null or empty. Fonts
// realised earlier keep the file they were made with.
bool PLAT_PinFontFile(const wchar_t* faceName, LONG weight, const char* path) {
    auto& e = TheEngine();
    std::lock_guard<std::mutex> guard(e.lock);
    auto key = std::make_pair(platform::gui::FoldFace(faceName), platform::gui::IsBoldWeight(weight));
    e.resolved.clear();
    if (path == nullptr || *path == '\0') {
        e.pins.erase(key);
        return true;
    }
    std::shared_ptr<platform::gui::FaceFile> file = platform::gui::OpenFaceLocked(e, path);
    if (file->face == nullptr) {
        // The failed entry is removed from the cache so that a later call opens the path afresh,
        // for instance once the file is in place.
        e.faces.erase(path);
        return false;
    }
    e.pins[key] = path;
    return true;
}

// Reports the upright file for a name without opening it; empty when nothing matches. The answer
// is remembered and also serves RealiseFont.
std::string PLAT_ResolveFontFile(const wchar_t* faceName, LONG weight) {
    auto& e = TheEngine();
    std::lock_guard<std::mutex> guard(e.lock);
    return platform::gui::ResolveLocked(e, platform::gui::FoldFace(faceName), faceName,
                                        platform::gui::IsBoldWeight(weight), false);
}
