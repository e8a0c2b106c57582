// Draws the picture resources of VeltoShell: the family logos, the OK and not-OK symbols
// and the power-off symbol. The PNG files it writes are committed in ../pictures and
// compiled into the program; this program is their source. Run it after changing a design:
//
//   build/dev/bin/velto_draw_pictures ui/resources/pictures
//
// Shapes are rendered with 16 x 16 samples per pixel; the logo text is Liberation Sans Bold
// (the face "Arial" resolves to) rendered by FreeType from a fixed file, so the output does
// not depend on the host's font configuration.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/imaging.h"

namespace {

constexpr const char* kBoldFace = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
constexpr int kSamples = 16;

struct Colour {
    double r, g, b;
};

// Straight-alpha RGBA canvas in floating point.
struct Canvas {
    int w, h;
    std::vector<double> r, g, b, a;
    Canvas(int width, int height, Colour background, double alpha)
        : w(width),
          h(height),
          r(w * h, background.r),
          g(w * h, background.g),
          b(w * h, background.b),
          a(w * h, alpha) {}

    // Paints `colour` with per-pixel coverage (0..1) over what is there.
    void Over(const std::function<double(int, int)>& coverage, Colour colour, double opacity = 1.0) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                double c = coverage(x, y) * opacity;
                if (c <= 0) continue;
                std::size_t i = static_cast<std::size_t>(y) * w + x;
                double outA = c + a[i] * (1 - c);
                if (outA <= 0) continue;
                r[i] = (colour.r * c + r[i] * a[i] * (1 - c)) / outA;
                g[i] = (colour.g * c + g[i] * a[i] * (1 - c)) / outA;
                b[i] = (colour.b * c + b[i] * a[i] * (1 - c)) / outA;
                a[i] = outA;
            }
        }
    }

    bool Save(const std::filesystem::path& file, bool withAlpha) const {
        std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
        auto q = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v * 255.0), 0L, 255L)); };
        for (std::size_t i = 0; i < px.size(); ++i) {
            double alpha = withAlpha ? a[i] : 1.0;
            // Fully clear pixels carry no colour, which keeps the files small and exact.
            if (withAlpha && q(alpha) == 0) {
                px[i] = 0;
                continue;
            }
            px[i] = (q(alpha) << 24) | (q(r[i]) << 16) | (q(g[i]) << 8) | q(b[i]);
        }
        return platform::WritePngFile(file, px.data(), w, h, w, withAlpha);
    }
};

// Coverage of a shape given by an "inside" test at sample points.
std::function<double(int, int)> Shape(std::function<bool(double, double)> inside) {
    return [inside](int px, int py) {
        int hits = 0;
        for (int sy = 0; sy < kSamples; ++sy) {
            for (int sx = 0; sx < kSamples; ++sx) {
                if (inside(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples)) ++hits;
            }
        }
        return static_cast<double>(hits) / (kSamples * kSamples);
    };
}

double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

auto Disc(double cx, double cy, double radius) {
    return Shape([=](double x, double y) { return std::hypot(x - cx, y - cy) <= radius; });
}

// A stroke through the points with round caps and joins.
auto Stroke(std::vector<std::pair<double, double>> points, double width) {
    return Shape([=](double x, double y) {
        for (std::size_t i = 1; i < points.size(); ++i) {
            if (SegmentDistance(x, y, points[i - 1].first, points[i - 1].second, points[i].first, points[i].second) <=
                width / 2) {
                return true;
            }
        }
        return false;
    });
}

// An arc of a ring around (cx, cy) between the angles (degrees, counter-clockwise from the
// positive x axis, y pointing down on screen), with round ends.
auto Arc(double cx, double cy, double radius, double width, double fromDeg, double toDeg) {
    const double pi = 3.14159265358979323846;
    double a0 = fromDeg * pi / 180, a1 = toDeg * pi / 180;
    double e0x = cx + radius * std::cos(a0), e0y = cy - radius * std::sin(a0);
    double e1x = cx + radius * std::cos(a1), e1y = cy - radius * std::sin(a1);
    return Shape([=](double x, double y) {
        double d = std::hypot(x - cx, y - cy);
        double angle = std::atan2(cy - y, x - cx);
        if (angle < a0) angle += 2 * pi;
        if (angle >= a0 && angle <= a1 && std::fabs(d - radius) <= width / 2) return true;
        return std::hypot(x - e0x, y - e0y) <= width / 2 || std::hypot(x - e1x, y - e1y) <= width / 2;
    });
}

// Coverage of a text run rendered by FreeType with its baseline at (x, baseline).
std::function<double(int, int)> Text(FT_Face face, const char* text, int pixels, int x, int baseline, double tracking) {
    struct Glyph {
        int left, top, w, h;
        std::vector<unsigned char> bits;
    };
    std::vector<Glyph> glyphs;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    double pen = x;
    for (const char* p = text; *p; ++p) {
        if (FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
        FT_GlyphSlot s = face->glyph;
        Glyph g{static_cast<int>(std::lround(pen)) + s->bitmap_left,
                baseline - s->bitmap_top,
                static_cast<int>(s->bitmap.width),
                static_cast<int>(s->bitmap.rows),
                {}};
        for (int row = 0; row < g.h; ++row) {
            const unsigned char* line = s->bitmap.buffer + row * s->bitmap.pitch;
            g.bits.insert(g.bits.end(), line, line + g.w);
        }
        glyphs.push_back(std::move(g));
        pen += s->advance.x / 64.0 + tracking;
    }
    return [glyphs](int px, int py) {
        double c = 0;
        for (const Glyph& g : glyphs) {
            if (px >= g.left && px < g.left + g.w && py >= g.top && py < g.top + g.h) {
                c = std::max(c, g.bits[static_cast<std::size_t>(py - g.top) * g.w + (px - g.left)] / 255.0);
            }
        }
        return c;
    };
}

int TextWidth(FT_Face face, const char* text, int pixels, double tracking) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    double pen = 0;
    for (const char* p = text; *p; ++p) {
        if (FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_NO_HINTING) == 0) {
            pen += face->glyph->advance.x / 64.0 + tracking;
        }
    }
    return static_cast<int>(std::lround(pen - tracking));
}

// 213 x 77: a signal mark (a source with three waves) and the family name.
bool DrawLogo(FT_Face face, const char* family, Colour ink, Colour accent, const std::filesystem::path& file) {
    Canvas c(213, 77, Colour{1, 1, 1}, 0.0);
    const double sx = 22, sy = 56;  // the source of the waves
    c.Over(Disc(sx, sy, 6.5), accent);
    for (int i = 0; i < 3; ++i) c.Over(Arc(sx, sy, 16 + 13 * i, 5.5, 8, 82), accent);
    int size = 52;
    double tracking = 1.5;
    int width = TextWidth(face, family, size, tracking);
    int x = 72 + (134 - width) / 2;
    c.Over(Text(face, family, size, x, 56, tracking), ink);
    // A rule under the name, in the accent colour.
    c.Over(Shape([&](double px, double py) { return px >= x && px <= x + width && py >= 63 && py <= 67; }), accent);
    return c.Save(file, true);
}

// 18 x 18 round symbols: a tick on green, a cross on red.
bool DrawOk(const std::filesystem::path& file) {
    Canvas c(18, 18, Colour{1, 1, 1}, 0.0);
    c.Over(Disc(9, 9, 8.6), Colour{0.13, 0.58, 0.25});
    c.Over(Stroke({{4.6, 9.4}, {7.6, 12.4}, {13.4, 5.8}}, 2.4), Colour{1, 1, 1});
    return c.Save(file, true);
}

bool DrawNotOk(const std::filesystem::path& file) {
    Canvas c(18, 18, Colour{1, 1, 1}, 0.0);
    c.Over(Disc(9, 9, 8.6), Colour{0.80, 0.15, 0.13});
    c.Over(Stroke({{5.6, 5.6}, {12.4, 12.4}}, 2.4), Colour{1, 1, 1});
    c.Over(Stroke({{12.4, 5.6}, {5.6, 12.4}}, 2.4), Colour{1, 1, 1});
    return c.Save(file, true);
}

// 22 x 22 without alpha, on the soft keys' face colour: the standard power symbol.
bool DrawPowerOff(const std::filesystem::path& file) {
    Colour face{178 / 255.0, 178 / 255.0, 178 / 255.0};
    Canvas c(22, 22, face, 1.0);
    Colour ink{0.10, 0.10, 0.10};
    c.Over(Arc(11, 12, 7.2, 2.6, -235 + 360, 55 + 360), ink);
    c.Over(Stroke({{11, 2.8}, {11, 10.5}}, 2.6), ink);
    return c.Save(file, false);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velto_draw_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kBoldFace, 0, &face) != 0) {
        std::fprintf(stderr, "velto_draw_pictures: cannot open %s (package fonts-liberation2)\n", kBoldFace);
        return 1;
    }
    Colour navy{0.10, 0.20, 0.42};
    Colour orange{0.93, 0.49, 0.10};
    Colour grey{0.30, 0.30, 0.30};
    Colour lightGrey{0.55, 0.55, 0.55};
    bool ok = DrawLogo(face, "QRT", navy, orange, out / "RC_SHELL_LOGO_QRT.png") &&
              DrawLogo(face, "KLB", navy, orange, out / "RC_SHELL_LOGO_KLB.png") &&
              DrawLogo(face, "KLB", grey, lightGrey, out / "RC_SHELL_LOGO_KLB_NC.png") &&
              DrawOk(out / "RC_SHELL_OK.png") && DrawNotOk(out / "RC_SHELL_NOT_OK.png") &&
              DrawPowerOff(out / "RC_SHELL_POWER_OFF.png");
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok) {
        std::fprintf(stderr, "velto_draw_pictures: writing into %s failed\n", out.c_str());
        return 1;
    }
    return 0;
}
