// Text in the "ui" fonts drawn by the engine against the same text rendered
// by FreeType directly from the source font at the baked size (unhinted
// outlines at fractional pen positions): the ink boxes of words agree within
// a pixel.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "image.h"
#include "state.h"
#include "text.h"

namespace {

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    void add(int x, int y) { x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y); }
};

// Coverage at or above this counts as ink on both sides.
constexpr int INK = 96;

std::vector<uint32_t> codepoints(const std::string& s) {
    std::vector<uint32_t> out;
    int32_t i = 0;
    while (uint32_t cp = surf_utf8_decode(s.c_str(), &i)) out.push_back(cp);
    return out;
}

// Ink box of the text rendered by FreeType, relative to the pen start and the
// line top (baseline at the font's ascent).
Box freetype_box(FT_Face face, const std::string& text, int ascent) {
    Box b;
    FT_Pos pen = 0;  // 26.6
    for (uint32_t cp : codepoints(text)) {
        EXPECT_EQ(FT_Load_Char(face, cp, FT_LOAD_NO_HINTING), 0);
        FT_Outline_Translate(&face->glyph->outline, pen & 63, 0);
        EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int left = int(pen >> 6) + face->glyph->bitmap_left, top = ascent - face->glyph->bitmap_top;
        for (unsigned y = 0; y < bm.rows; ++y)
            for (unsigned x = 0; x < bm.width; ++x)
                if (bm.buffer[y * bm.pitch + x] >= INK) b.add(left + int(x), top + int(y));
        pen += face->glyph->linearHoriAdvance >> 10;  // 16.16 to 26.6
    }
    return b;
}

Box engine_box(const surf_font* font, const std::string& text) {
    Box b;
    surf_image* img = surf_text_to_image(font, text.c_str(), 0xFFFF, 0);
    EXPECT_NE(img, nullptr);
    if (!img) return b;
    for (int y = 0; y < img->h; ++y)
        for (int x = 0; x < img->w; ++x) {
            uint8_t a = 0;
            surf_image_get_pixel(img, x, y, &a);
            if (a >= INK) b.add(x, y);
        }
    surf_image_free(img);
    return b;
}

TEST(UiInk, MatchesFreeTypeWithinOnePixel) {
    ASSERT_TRUE(surf_init(fake_backend_open(64, 64), 64, 64, nullptr));
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    std::ifstream manifest(VELKO_FONTS_DIR "/fonts_manifest.txt");
    ASSERT_TRUE(manifest) << "no baked fonts";
    // Words: each advance is a whole pixel in the engine, so longer runs may
    // drift from FreeType's fractional pen by the rounding of every advance.
    const std::string texts[] = {
        "Hello,", "World!", "fjord", "quay", "0123", "4567", "89%&", "\xC3\x80\xC3\x89\xC3\x8E\xC3\xB5\xC3\xBC",
        "Typo",   "(WAVE)", "ill-",  "|{}",  "g@j"};
    int fonts = 0;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream in(line);
        std::string tag, name, kind, path;
        double em = 0;
        in >> tag >> name >> kind >> path >> em;
        if (tag != "font" || kind != "smooth" || name.rfind("ui", 0) != 0) continue;
        SCOPED_TRACE(name);
        FT_Face face;
        ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
        FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(em * 64)), 72, 72);
        const surf_font* font = surf_font_find(name.c_str());
        ASSERT_NE(font, nullptr);
        for (const std::string& t : texts) {
            SCOPED_TRACE(t);
            const Box want = freetype_box(face, t, font->ascent), got = engine_box(font, t);
            EXPECT_LE(std::abs(got.x0 - want.x0), 1);
            EXPECT_LE(std::abs(got.x1 - want.x1), 1);
            EXPECT_LE(std::abs(got.y0 - want.y0), 1);
            EXPECT_LE(std::abs(got.y1 - want.y1), 1);
        }
        FT_Done_Face(face);
        ++fonts;
    }
    EXPECT_EQ(fonts, 6);
    FT_Done_FreeType(lib);
    surf_deinit();
}

}  // namespace
