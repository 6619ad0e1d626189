// fontbake OUTDIR: bakes the 47 built-in fonts and the emoji table from the
// Debian font packages into OUTDIR/builtin_fonts.bin (the atlases) and
// OUTDIR/builtin_fonts.cpp (the records, glyph and kerning tables and the
// emoji names), plus OUTDIR/fonts_manifest.txt telling where each glyph came
// from. It fails when any font differs from the registry it must match.
//
// How glyphs are made:
// - "ui" fonts: Inter Regular rendered by FreeType (light hinting, A8) at an
//   em of ascent / 0.96875 pixels; "ui16b" is DejaVu Sans Bold rendered
//   1-bit, with its 106 strongest kerning pairs at that size.
// - "mono16": DejaVu Sans Mono at 16 px (A8), one advance of 10.
// - bitmap fonts: glyphs of an X11 PCF font, every source pixel made an
//   sx x sy block. helv/ncen keep the source's offsets and advances. The
//   "k" fonts are proportional: the ink keeps its rows, loses its side
//   bearings, and advances by its width plus one source pixel. The PC fonts
//   keep their cell: source row r lands on row r * sy of the line, and the
//   source cell is centred in the advance; pixels outside the line are cut.
// - Box-drawing and block characters of monospace fonts are drawn to fill the
//   cell unless the primary source has them and its cell is the font's cell.
// - Glyphs the primary source lacks come from the X11 ISO 10646 fonts whose
//   cell is nearest, then from DejaVu Sans Mono rendered 1-bit.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "bake.h"

namespace bake {
namespace {

FT_Library library;

const std::string MISC = "/usr/share/fonts/X11/misc/";
const std::string DPI100 = "/usr/share/fonts/X11/100dpi/";
const std::string INTER = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
const std::string DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const std::string DEJAVU_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::string DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string NOTO_EMOJI = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// The registry every baked font must match.
const FontWant specs[47] = {
    {"ui12", FMT_A8, 256, 128, 13, -4, 'L', 0, 0},          {"ui16", FMT_A8, 256, 128, 17, -5, 'L', 0, 0},
    {"ui16b", FMT_1BIT, 256, 128, 17, -4, 'L', 0, 106},     {"ui23", FMT_A8, 256, 256, 25, -7, 'L', 0, 0},
    {"ui28", FMT_A8, 512, 256, 30, -8, 'L', 0, 0},          {"ui36", FMT_A8, 512, 256, 38, -10, 'L', 0, 0},
    {"ui48", FMT_A8, 512, 512, 51, -14, 'L', 0, 0},         {"kpixel16", FMT_1BIT, 128, 128, 10, -2, 'K', 0, 0},
    {"kpixel32", FMT_1BIT, 256, 256, 20, -4, 'K', 0, 0},    {"kpixel48", FMT_1BIT, 512, 256, 30, -6, 'K', 0, 0},
    {"kpixel64", FMT_1BIT, 512, 512, 40, -8, 'K', 0, 0},    {"kmini16", FMT_1BIT, 256, 128, 16, -4, 'K', 0, 0},
    {"kmini32", FMT_1BIT, 512, 256, 32, -8, 'K', 0, 0},     {"khigh32", FMT_1BIT, 256, 256, 24, -4, 'K', 0, 0},
    {"kblocks16", FMT_1BIT, 256, 256, 20, -4, 'K', 0, 0},   {"mono16", FMT_A8, 256, 256, 15, -4, '2', 10, 0},
    {"bigblue12", FMT_1BIT, 256, 128, 10, -2, '1', 8, 0},   {"portfolio6x8", FMT_1BIT, 128, 128, 7, -1, 'P', 6, 0},
    {"apricot8x10", FMT_1BIT, 256, 128, 9, -1, 'P', 8, 0},  {"phoenix8x8", FMT_1BIT, 256, 128, 7, -1, 'P', 8, 0},
    {"xga7x15", FMT_1BIT, 256, 128, 11, -4, 'P', 7, 0},     {"robotron8x16", FMT_1BIT, 256, 128, 12, -4, 'P', 8, 0},
    {"fmtowns8x16", FMT_1BIT, 256, 128, 14, -2, 'P', 8, 0}, {"toshiba9x16", FMT_1BIT, 256, 128, 13, -3, '1', 9, 0},
    {"dosv12x24", FMT_1BIT, 512, 256, 22, -2, 'P', 12, 0},  {"cordata16x26", FMT_1BIT, 512, 256, 20, -6, '1', 16, 0},
    {"wyse16x32", FMT_1BIT, 512, 256, 26, -6, 'P', 16, 0},  {"helvR08", FMT_1BIT, 128, 128, 10, -2, 'L', 0, 0},
    {"helvR10", FMT_1BIT, 256, 128, 13, -3, 'L', 0, 0},     {"helvR12", FMT_1BIT, 256, 128, 14, -4, 'L', 0, 0},
    {"helvR14", FMT_1BIT, 256, 256, 16, -4, 'L', 0, 0},     {"helvR18", FMT_1BIT, 256, 256, 22, -5, 'L', 0, 0},
    {"helvR24", FMT_1BIT, 512, 256, 28, -7, 'L', 0, 0},     {"helvB08", FMT_1BIT, 128, 128, 10, -2, 'L', 0, 0},
    {"helvB10", FMT_1BIT, 256, 128, 13, -3, 'L', 0, 0},     {"helvB12", FMT_1BIT, 256, 128, 14, -4, 'L', 0, 0},
    {"helvB14", FMT_1BIT, 256, 256, 16, -5, 'L', 0, 0},     {"helvB18", FMT_1BIT, 256, 256, 22, -5, 'L', 0, 0},
    {"helvB24", FMT_1BIT, 512, 256, 28, -7, 'L', 0, 0},     {"ncenR08", FMT_1BIT, 128, 128, 10, -2, 'L', 0, 0},
    {"ncenR10", FMT_1BIT, 256, 128, 13, -3, 'L', 0, 0},     {"ncenR12", FMT_1BIT, 256, 128, 14, -3, 'L', 0, 0},
    {"ncenR14", FMT_1BIT, 256, 256, 16, -4, 'L', 0, 0},     {"ncenR18", FMT_1BIT, 256, 256, 21, -5, 'L', 0, 0},
    {"ncenR24", FMT_1BIT, 512, 256, 29, -7, 'L', 0, 0},     {"emoji12", FMT_ARGB8888, 512, 142, 12, 0, 'E', 12, 0},
    {"emoji16", FMT_ARGB8888, 512, 237, 16, 0, 'E', 16, 0},
};

// How each font is made (see the comment at the top).
enum Kind { SMOOTH, SHARP, BITMAP, PROPORTIONAL, CELL, EMOJI };
struct Recipe {
    Kind kind;
    std::string file;
    double em;  // pixels per em (scalable sources)
    int sx, sy;
};

Recipe recipe_for(const FontWant& s) {
    const std::string n = s.name;
    if (n == "ui16b") return {SHARP, DEJAVU_BOLD, 17 / 0.928, 1, 1};
    if (n.rfind("ui", 0) == 0) return {SMOOTH, INTER, s.ascent / 0.96875, 1, 1};
    if (n == "mono16") return {SMOOTH, DEJAVU_MONO, 16, 1, 1};
    if (n.rfind("emoji", 0) == 0) return {EMOJI, NOTO_EMOJI, double(s.ascent), 1, 1};
    if (n.rfind("helv", 0) == 0 || n.rfind("ncen", 0) == 0) return {BITMAP, DPI100 + n + ".pcf.gz", 0, 1, 1};
    static const std::map<std::string, Recipe> table = {
        {"kpixel16", {PROPORTIONAL, MISC + "6x12.pcf.gz", 0, 1, 1}},
        {"kpixel32", {PROPORTIONAL, MISC + "6x12.pcf.gz", 0, 2, 2}},
        {"kpixel48", {PROPORTIONAL, MISC + "6x12.pcf.gz", 0, 3, 3}},
        {"kpixel64", {PROPORTIONAL, MISC + "6x12.pcf.gz", 0, 4, 4}},
        {"kmini16", {PROPORTIONAL, MISC + "6x10.pcf.gz", 0, 2, 2}},
        {"kmini32", {PROPORTIONAL, MISC + "6x10.pcf.gz", 0, 4, 4}},
        {"khigh32", {PROPORTIONAL, MISC + "7x14.pcf.gz", 0, 2, 2}},
        {"kblocks16", {PROPORTIONAL, MISC + "5x8.pcf.gz", 0, 3, 3}},
        {"bigblue12", {CELL, MISC + "clR8x12.pcf.gz", 0, 1, 1}},
        {"portfolio6x8", {CELL, MISC + "clR6x8.pcf.gz", 0, 1, 1}},
        {"apricot8x10", {CELL, MISC + "clR8x10.pcf.gz", 0, 1, 1}},
        {"phoenix8x8", {CELL, MISC + "clR8x8.pcf.gz", 0, 1, 1}},
        {"xga7x15", {CELL, MISC + "7x14.pcf.gz", 0, 1, 1}},
        {"robotron8x16", {CELL, MISC + "clR8x16.pcf.gz", 0, 1, 1}},
        {"fmtowns8x16", {CELL, MISC + "8x16.pcf.gz", 0, 1, 1}},
        {"toshiba9x16", {CELL, MISC + "9x15.pcf.gz", 0, 1, 1}},
        {"dosv12x24", {CELL, MISC + "12x24.pcf.gz", 0, 1, 1}},
        {"cordata16x26", {CELL, MISC + "8x13.pcf.gz", 0, 2, 2}},
        {"wyse16x32", {CELL, MISC + "8x16.pcf.gz", 0, 2, 2}},
    };
    auto it = table.find(n);
    if (it == table.end()) fail("no recipe for " + n);
    return it->second;
}

// X11 fonts with wide Unicode coverage, for glyphs a primary source lacks.
const char* const fallback_files[] = {"5x8", "6x10", "6x12", "6x13", "7x13", "7x14", "8x13", "9x15", "9x18", "10x20"};

struct Face {
    FT_Face face = nullptr;
    int ascent = 0, descent = 0, advance = 0, height = 0;  // bitmap fonts: the cell
};

std::map<std::string, Face> faces;

Face& open_face(const std::string& path, double em) {
    const std::string key = path + "@" + std::to_string(em);
    auto it = faces.find(key);
    if (it != faces.end()) return it->second;
    Face f;
    if (FT_New_Face(library, path.c_str(), 0, &f.face))
        fail("cannot open " + path + " (install the font packages listed in tools/deps.txt)");
    if (f.face->num_fixed_sizes > 0) {
        FT_Select_Size(f.face, 0);
        f.ascent = int(f.face->size->metrics.ascender >> 6);
        f.descent = int(-(f.face->size->metrics.descender >> 6));
        f.height = f.ascent + f.descent;
        if (!FT_Load_Char(f.face, 'M', FT_LOAD_DEFAULT)) f.advance = int(f.face->glyph->advance.x >> 6);
    } else {
        FT_Set_Char_Size(f.face, 0, FT_F26Dot6(std::lround(em * 64)), 72, 72);
    }
    return faces.emplace(key, f).first->second;
}

// One glyph from a face as coverage; false when the face lacks it.
bool load(Face& f, uint32_t cp, bool sharp, Glyph& g) {
    const FT_UInt index = FT_Get_Char_Index(f.face, cp);
    if (index == 0) return false;
    const FT_Int32 flags = FT_LOAD_RENDER | (sharp ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_LIGHT);
    if (FT_Load_Glyph(f.face, index, flags)) return false;
    const FT_GlyphSlot s = f.face->glyph;
    const FT_Bitmap& bm = s->bitmap;
    g.cp = cp;
    g.bmp.w = int(bm.width), g.bmp.h = int(bm.rows);
    g.bmp.a.assign(size_t(g.bmp.w) * g.bmp.h, 0);
    for (int y = 0; y < g.bmp.h; ++y) {
        const uint8_t* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
        for (int x = 0; x < g.bmp.w; ++x) {
            uint8_t v;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            else
                v = row[x];
            if (sharp) v = v >= 128 ? 255 : 0;
            g.bmp.a[size_t(y) * g.bmp.w + x] = v;
        }
    }
    g.x_off = s->bitmap_left;
    g.y_off = -s->bitmap_top;
    g.advance = int((s->advance.x + 32) >> 6);
    return true;
}

void scale(Glyph& g, int sx, int sy) {
    if (sx == 1 && sy == 1) return;
    Bitmap out;
    out.w = g.bmp.w * sx, out.h = g.bmp.h * sy;
    out.a.resize(size_t(out.w) * out.h);
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) out.a[size_t(y) * out.w + x] = g.bmp.a[size_t(y / sy) * g.bmp.w + x / sx];
    g.bmp = std::move(out);
    g.x_off *= sx, g.y_off *= sy, g.advance *= sx;
}

// Cuts the glyph to the box [0, w) x [top, bottom) relative to the pen and baseline.
void crop(Glyph& g, int w, int top, int bottom) {
    Bitmap& b = g.bmp;
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            const int px = g.x_off + x, py = g.y_off + y;
            if (px < 0 || px >= w || py < top || py >= bottom) b.a[size_t(y) * b.w + x] = 0;
        }
}

// A glyph of a bitmap face placed in a PC font's cell.
Glyph cell_glyph(Face& f, uint32_t cp, int sx, int sy, const FontWant& s, bool& ok) {
    Glyph g;
    ok = load(f, cp, true, g);
    if (!ok) return g;
    scale(g, sx, sy);
    g.y_off += f.ascent * sy - s.ascent;  // source cell top on the line top
    g.x_off += (s.mono - f.advance * sx) / 2;
    g.advance = s.mono;
    crop(g, s.mono, -s.ascent, -s.descent);
    return g;
}

// A glyph for a monospace font from the nearest fallback source.
bool fallback_glyph(uint32_t cp, const FontWant& s, int sx, int sy, bool smooth, Glyph& g) {
    const int line = s.ascent - s.descent;
    std::vector<std::pair<int, std::string>> order;
    for (const char* name : fallback_files) {
        Face& f = open_face(MISC + name + ".pcf.gz", 0);
        order.push_back({std::abs(f.height * sy - line) * 4 + std::abs(f.advance * sx - s.mono), name});
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!smooth) {
        for (const auto& [score, name] : order) {
            Face& f = open_face(MISC + name + ".pcf.gz", 0);
            bool ok;
            g = cell_glyph(f, cp, sx, sy, s, ok);
            if (ok) {
                g.origin = "fallback " + name;
                return true;
            }
        }
    }
    // DejaVu, scaled so its line fits the font's line.
    for (const std::string& file : {DEJAVU_MONO, DEJAVU_SANS}) {
        Face& f = open_face(file, line / 1.164);
        if (!load(f, cp, !smooth, g)) continue;
        if (g.bmp.w > s.mono) {  // too wide: cut symmetrically
            g.x_off = 0;
        }
        g.x_off = (s.mono - g.bmp.w) / 2;
        g.advance = s.mono;
        crop(g, s.mono, -s.ascent, -s.descent);
        g.origin = "dejavu";
        return true;
    }
    return false;
}

// Adds the glyph found for cp to the font; a code point no source has ends the bake.
void keep_glyph(Font& font, uint32_t cp, bool found, Glyph& g) {
    if (!found) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s: no source has U+%04X", font.want->name, unsigned(cp));
        fail(buf);
    }
    g.cp = cp;
    trim(g);
    font.glyphs.push_back(std::move(g));
}

void bake_bitmap(Font& font, const Recipe& r) {
    const FontWant& s = *font.want;
    Face& f = open_face(r.file, 0);
    const bool cell_matches = f.height * r.sy == s.ascent - s.descent && f.advance * r.sx == s.mono;
    for (uint32_t cp : glyph_set(s.set)) {
        Glyph g;
        g.cp = cp;
        bool ok = false;
        if (r.kind == CELL && is_box_or_block(cp) && !(cell_matches && FT_Get_Char_Index(f.face, cp))) {
            draw_box(cp, s.mono, s.ascent - s.descent, false, g.bmp);
            g.x_off = 0, g.y_off = -s.ascent, g.advance = s.mono;
            g.origin = "drawn";
            ok = true;
        } else if (r.kind == CELL) {
            g = cell_glyph(f, cp, r.sx, r.sy, s, ok);
            if (ok) g.origin = "source";
            if (!ok) ok = fallback_glyph(cp, s, r.sx, r.sy, false, g);
        } else {
            ok = load(f, cp, true, g);
            if (!ok && cp == 0xA0) {  // no-break space: the space's advance
                ok = load(f, 0x20, true, g);
                g.cp = cp;
            }
            if (ok) {
                g.origin = "source";
                scale(g, r.sx, r.sy);
                if (r.kind == PROPORTIONAL) {
                    const int src_adv = g.advance;
                    g.y_off += f.ascent * r.sy - s.ascent;
                    trim(g);
                    if (g.bmp.w == 0)
                        g.advance = (src_adv / r.sx / 2 + 1) * r.sx;
                    else
                        g.advance = g.bmp.w + r.sx, g.x_off = 0;
                }
            }
        }
        keep_glyph(font, cp, ok, g);
    }
    font.source = std::string(r.kind == CELL           ? "cell"
                              : r.kind == PROPORTIONAL ? "proportional"
                                                       : "bitmap") +
                  " " + r.file + " " + std::to_string(r.sx) + " " + std::to_string(r.sy) + " " +
                  std::to_string(f.ascent);
}

void bake_outline(Font& font, const Recipe& r) {
    const FontWant& s = *font.want;
    const bool sharp = r.kind == SHARP;
    Face& f = open_face(r.file, r.em);
    for (uint32_t cp : glyph_set(s.set)) {
        Glyph g;
        bool ok = false;
        if (s.mono && is_box_or_block(cp)) {
            draw_box(cp, s.mono, s.ascent - s.descent, !sharp, g.bmp);
            g.x_off = 0, g.y_off = -s.ascent, g.advance = s.mono;
            g.origin = "drawn";
            ok = true;
        } else if ((ok = load(f, cp, sharp, g))) {
            g.origin = "source";
            if (s.mono) {
                g.x_off += (s.mono - g.advance) / 2;
                g.advance = s.mono;
            }
        } else if (s.mono) {
            ok = fallback_glyph(cp, s, 1, 1, !sharp, g);
        }
        keep_glyph(font, cp, ok, g);
    }
    if (s.kern_pairs > 0) {
        // The strongest pairs among the font's own characters at this size.
        std::vector<KernPair> all;
        for (const Glyph& a : font.glyphs)
            for (const Glyph& b : font.glyphs) {
                FT_Vector v;
                const FT_UInt ia = FT_Get_Char_Index(f.face, a.cp), ib = FT_Get_Char_Index(f.face, b.cp);
                if (!ia || !ib || FT_Get_Kerning(f.face, ia, ib, FT_KERNING_DEFAULT, &v)) continue;
                const int adj = int(std::lround(v.x / 64.0));
                if (adj != 0) all.push_back({a.cp, b.cp, adj});
            }
        std::stable_sort(all.begin(), all.end(),
                         [](const KernPair& a, const KernPair& b) { return std::abs(a.adjust) > std::abs(b.adjust); });
        if (int(all.size()) < s.kern_pairs) fail(std::string(s.name) + ": too few kerning pairs in the source");
        all.resize(size_t(s.kern_pairs));
        std::sort(all.begin(), all.end(), [](const KernPair& a, const KernPair& b) {
            return a.left != b.left ? a.left < b.left : a.right < b.right;
        });
        font.pairs = all;
    }
    char em[32];
    std::snprintf(em, sizeof em, "%.4f", r.em);
    font.source = std::string(sharp ? "sharp " : "smooth ") + r.file + " " + em;
}

// Everything the registry demands of one baked font.
void check(const Font& font) {
    const FontWant& s = *font.want;
    const std::vector<uint32_t> want = glyph_set(s.set);
    auto bad = [&](const std::string& what) { fail(std::string(s.name) + ": " + what); };
    if (font.glyphs.size() != want.size()) bad("wrong glyph count");
    for (size_t i = 0; i < want.size(); ++i)
        if (font.glyphs[i].cp != want[i]) bad("glyph set differs");
    for (const Glyph& g : font.glyphs) {
        if (g.ax < 0 || g.ay < 0 || g.ax + g.bmp.w > s.atlas_w || g.ay + g.bmp.h > s.atlas_h) bad("glyph off atlas");
        if (g.advance < 0 || g.advance > 32767) bad("bad advance");
    }
    const size_t expected_sizes[] = {194, 192, 255, 265, 287, 403};
    const char sets[] = "LKP12E";
    if (want.size() != expected_sizes[std::strchr(sets, s.set) - sets]) bad("set size");
    if (s.mono) {
        for (const Glyph& g : font.glyphs)
            if (g.advance != s.mono) bad("advance differs from the monospace advance");
    } else {
        int first = -1;
        bool varies = false;
        for (const Glyph& g : font.glyphs)
            if (g.advance > 0) {
                if (first < 0) first = g.advance;
                varies |= g.advance != first;
            }
        if (!varies) bad("a proportional font with one advance");
    }
    if (int(font.pairs.size()) != s.kern_pairs) bad("kerning pair count");
    if (s.format == FMT_ARGB8888)
        for (const Glyph& g : font.glyphs)
            if (g.advance != s.ascent || g.y_off != -g.bmp.h || g.bmp.w > s.ascent || g.bmp.h > s.ascent)
                bad("emoji metrics");
}

void check_emoji_table() {
    if (emoji_name_count != 403) fail("emoji table must have 403 names");
    std::vector<uint32_t> cps;
    for (int i = 0; i < emoji_name_count; ++i) {
        const char* n = emoji_names[i].name;
        if (!*n) fail("empty emoji name");
        for (const char* p = n; *p; ++p)
            if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_'))
                fail(std::string("bad emoji name ") + n);
        if (i > 0 && std::strcmp(emoji_names[i - 1].name, n) >= 0) fail(std::string("emoji names unsorted at ") + n);
        cps.push_back(emoji_names[i].cp);
    }
    std::sort(cps.begin(), cps.end());
    if (std::adjacent_find(cps.begin(), cps.end()) != cps.end()) fail("two emoji names share a code point");
    const EmojiName telling[] = {
        {"check", 0x2705}, {"check_mark", 0x2714}, {"cross", 0x274C},    {"cross_mark", 0x274E},   {"o_mark", 0x2B55},
        {"star", 0x2B50},  {"star2", 0x1F31F},     {"hundred", 0x1F4AF}, {"cool_button", 0x1F192}, {"free", 0x1F193},
        {"new", 0x1F195},  {"mask", 0x1F637},      {"info", 0x2139},     {"screwdriver", 0x1FA9B}, {"heart", 0x2764}};
    for (const EmojiName& t : telling) {
        bool found = false;
        for (int i = 0; i < emoji_name_count; ++i)
            if (!std::strcmp(emoji_names[i].name, t.name)) found = emoji_names[i].cp == t.cp;
        if (!found) fail(std::string("emoji ") + t.name + " has the wrong code point");
    }
    if (std::strcmp(emoji_names[201].name, "mask")) fail("\"mask\" must be entry 201");
    if (cps.front() != 0x2139 || cps.back() != 0x1FA9B) fail("emoji code points out of their range");
}

// Atlas bytes as stored: A8 W per row, 1-bit W/8 per row, ARGB 4W per row.
std::vector<uint8_t> atlas_bytes(const Font& font) {
    const FontWant& s = *font.want;
    const int W = s.atlas_w, H = s.atlas_h;
    const int stride = s.format == FMT_A8 ? W : s.format == FMT_1BIT ? W / 8 : W * 4;
    std::vector<uint8_t> out(size_t(stride) * H, 0);
    for (const Glyph& g : font.glyphs)
        for (int y = 0; y < g.bmp.h; ++y)
            for (int x = 0; x < g.bmp.w; ++x) {
                const int px = g.ax + x, py = g.ay + y;
                const size_t i = size_t(y) * g.bmp.w + x;
                uint8_t* row = out.data() + size_t(py) * stride;
                if (s.format == FMT_A8)
                    row[px] = g.bmp.a[i];
                else if (s.format == FMT_1BIT) {
                    if (g.bmp.a[i] >= 128) row[px >> 3] |= uint8_t(0x80 >> (px & 7));
                } else {
                    std::memcpy(row + px * 4, &g.bmp.argb[i], 4);  // little-endian u32
                }
            }
    return out;
}

std::string escape_path(const std::string& p) {
    std::string o;
    for (char c : p) {
        if (c == '"' || c == '\\') o += '\\';
        o += c;
    }
    return o;
}

void write_output(const std::string& dir, std::vector<Font>& fonts) {
    const std::string bin_path = dir + "/builtin_fonts.bin";
    std::vector<uint8_t> blob;
    std::vector<size_t> offsets;
    for (const Font& f : fonts) {
        blob.resize((blob.size() + 63) & ~size_t(63), 0);
        offsets.push_back(blob.size());
        const std::vector<uint8_t> a = atlas_bytes(f);
        blob.insert(blob.end(), a.begin(), a.end());
    }
    {
        std::ofstream bin(bin_path + ".tmp", std::ios::binary);
        bin.write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
        if (!bin) fail("cannot write " + bin_path);
    }
    std::rename((bin_path + ".tmp").c_str(), bin_path.c_str());

    std::ostringstream o;
    o << "// Generated by tools/fontbake from the Debian font packages: the built-in\n"
         "// fonts and the emoji table. Do not edit.\n"
         "#include \"font.h\"\n\n"
         "__asm__(\".section .rodata\\n.balign 64\\n.globl surf_font_blob\\n.hidden surf_font_blob\\n"
         "surf_font_blob:\\n.incbin \\\""
      << escape_path(escape_path(bin_path)) << "\\\"\\n.previous\\n\");\n"
      << "extern \"C\" const uint8_t surf_font_blob[];\n\nnamespace {\n\n";
    for (size_t i = 0; i < fonts.size(); ++i) {
        o << "const surf_glyph glyphs_" << i << "[] = {\n";
        for (const Glyph& g : fonts[i].glyphs)
            o << "    {0x" << std::hex << g.cp << std::dec << ", " << g.ax << ", " << g.ay << ", " << g.bmp.w << ", "
              << g.bmp.h << ", " << g.x_off << ", " << g.y_off << ", " << g.advance << "},\n";
        o << "};\n";
        if (!fonts[i].pairs.empty()) {
            o << "const surf_kern_pair pairs_" << i << "[] = {\n";
            for (const KernPair& k : fonts[i].pairs)
                o << "    {0x" << std::hex << k.left << ", 0x" << k.right << std::dec << ", " << k.adjust << "},\n";
            o << "};\n";
        }
    }
    o << "\n}  // namespace\n\nconst char* const surf_builtin_font_names[SURF_BUILTIN_FONTS] = {\n";
    for (const Font& f : fonts) o << "    \"" << f.want->name << "\",\n";
    o << "};\n\nconst surf_font surf_builtin_font_data[SURF_BUILTIN_FONTS] = {\n";
    for (size_t i = 0; i < fonts.size(); ++i) {
        const FontWant& s = *fonts[i].want;
        const int stride = s.format == FMT_A8 ? s.atlas_w : s.format == FMT_1BIT ? s.atlas_w / 8 : s.atlas_w * 4;
        o << "    {{const_cast<uint8_t*>(surf_font_blob + " << offsets[i] << "), " << s.atlas_w << ", " << s.atlas_h
          << ", " << stride << ", " << int(s.format) << ", 0, 0}, " << s.ascent << ", " << s.descent << ", 0, glyphs_"
          << i << ", " << fonts[i].glyphs.size() << ", ";
        if (fonts[i].pairs.empty())
            o << "nullptr, 0";
        else
            o << "pairs_" << i << ", " << fonts[i].pairs.size();
        o << ", nullptr},\n";
    }
    o << "};\n\nconst surf_emoji_entry surf_emoji_table[SURF_EMOJI_COUNT] = {\n";
    for (int i = 0; i < emoji_name_count; ++i)
        o << "    {\"" << emoji_names[i].name << "\", 0x" << std::hex << emoji_names[i].cp << std::dec << "},\n";
    o << "};\n";
    const std::string cpp_path = dir + "/builtin_fonts.cpp";
    {
        std::ofstream cpp(cpp_path + ".tmp");
        cpp << o.str();
        if (!cpp) fail("cannot write " + cpp_path);
    }
    std::rename((cpp_path + ".tmp").c_str(), cpp_path.c_str());

    std::ofstream man(dir + "/fonts_manifest.txt");
    for (const Font& f : fonts) {
        man << "font " << f.want->name << " " << f.source << "\n";
        for (const Glyph& g : f.glyphs) man << "glyph " << g.cp << " " << g.origin << "\n";
    }
}

}  // namespace
}  // namespace bake

int main(int argc, char** argv) {
    using namespace bake;
    if (argc != 2) fail("usage: fontbake OUTDIR");
    if (FT_Init_FreeType(&library)) fail("FreeType did not start");
    check_emoji_table();
    std::vector<Font> fonts;
    for (const FontWant& s : specs) {
        Font font;
        font.want = &s;
        const Recipe r = recipe_for(s);
        if (r.kind == EMOJI)
            bake_emoji(font, s.ascent, r.file.c_str());
        else if (r.kind == SMOOTH || r.kind == SHARP)
            bake_outline(font, r);
        else
            bake_bitmap(font, r);
        if (!pack(font.glyphs, s.atlas_w, s.atlas_h)) fail(std::string(s.name) + ": glyphs do not fit the atlas");
        check(font);
        fonts.push_back(std::move(font));
    }
    write_output(argv[1], fonts);
    return 0;
}
