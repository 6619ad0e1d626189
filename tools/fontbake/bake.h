// The font baker: shared records of the glyphs it collects and the helpers
// that render, draw and pack them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FT_FaceRec_;

namespace bake {

enum Format : uint8_t { FMT_ARGB8888 = 1, FMT_A8 = 2, FMT_1BIT = 3 };

// One glyph picture: coverage (A8, 0..255) or colour (premultiplied-free
// ARGB8888, alpha in the top byte), w x h pixels, rows top to bottom.
struct Bitmap {
    int w = 0, h = 0;
    std::vector<uint8_t> a;      // coverage, A8 and 1-bit fonts
    std::vector<uint32_t> argb;  // colour, emoji sets
};

struct Glyph {
    uint32_t cp = 0;
    Bitmap bmp;
    int x_off = 0, y_off = 0, advance = 0;
    int ax = 0, ay = 0;  // place in the atlas
    std::string origin;  // where the pixels came from (manifest)
};

struct KernPair {
    uint32_t left, right;
    int adjust;
};

// What the registry says one font must be.
struct FontWant {
    const char* name;
    Format format;
    int atlas_w, atlas_h;
    int ascent, descent;
    char set;  // 'L', 'K', 'P', '1' (P1), '2' (P2), 'E'
    int mono;  // the one advance of a monospace font, 0 otherwise
    int kern_pairs;
};

struct Font {
    const FontWant* want;
    std::vector<Glyph> glyphs;  // sorted by code point
    std::vector<KernPair> pairs;
    std::string source;  // manifest line describing the source
};

// The glyph sets of the registry.
std::vector<uint32_t> glyph_set(char set);
// Code page 437's 256 graphic forms (index 0 is unused).
extern const uint32_t cp437[256];

// Failure: prints the message and ends the baker with status 1.
[[noreturn]] void fail(const std::string& msg);

// Crops a coverage bitmap to its ink; offsets are moved along. An empty
// bitmap becomes 0 x 0.
void trim(Glyph& g);

// Procedural box-drawing, block, shade and quadrant characters in a cell of
// w x h pixels (coverage 0/255, or anti-aliased arcs when smooth). False when
// the code point is not one of them.
bool draw_box(uint32_t cp, int w, int h, bool smooth, Bitmap& out);
bool is_box_or_block(uint32_t cp);

// Shelf-packs the glyph bitmaps into the atlas; false when they do not fit.
bool pack(std::vector<Glyph>& glyphs, int atlas_w, int atlas_h);

// The emoji table, sorted by name.
struct EmojiName {
    const char* name;
    uint32_t cp;
};
extern const EmojiName emoji_names[];
extern const int emoji_name_count;
// The code point that has no emoji of its own and is drawn by the baker.
constexpr uint32_t VELKO_CP = 0xE000;

// Renders the emoji set of one size from the colour emoji font.
void bake_emoji(Font& font, int size, const char* path);

}  // namespace bake
