// widgetgen OUT.cpp: writes the 20 built-in widget images as constant pixel
// arrays and their surf_image records. Shapes are signed distance functions
// sampled at pixel centres with a one-pixel anti-aliased edge. Nine-patch
// images are checked: their centre and edge slices must be one opaque colour,
// so that the compositor fills them instead of stretching pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct rgb {
    int r, g, b;
};

// One generated image: ARGB8888 words or A8 bytes.
struct picture {
    std::string name;
    int w, h;
    bool a8;
    std::vector<uint32_t> px;                // ARGB, or the alpha in the low byte for A8
    int inset_l, inset_t, inset_r, inset_b;  // nine-patch insets; -1 = not a nine-patch
};

// Turns a signed distance, negative inside the shape, into pixel coverage: -0.5 or less is full, 0
// on the outline is half, 0.5 or more is none.
float coverage(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

// Rounded box centred at (cx, cy) with half sizes hx, hy and corner radius r.
float rounded_box(float x, float y, float cx, float cy, float hx, float hy, float r) {
    // Measures from an inner box that is smaller by r on each side; subtracting r at the end grows
    // it back with round corners. For an 18 x 18 box with radius 6, the corner pixel at (0.5, 0.5)
    // gives 5.5 on both axes, hypot 7.78, distance 1.78: empty. The middle of an edge gives 5.5 -
    // 6 = -0.5: fully covered.
    const float qx = std::fabs(x - cx) - (hx - r), qy = std::fabs(y - cy) - (hy - r);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    // The first term counts only outside the inner box; the second is negative only within it, so
    // the distance keeps falling towards the middle.
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

// Distance to a line from a to b with round ends and half width r. The two points must differ, as
// their squared distance is a divisor.
float segment(float x, float y, float ax, float ay, float bx, float by, float r) {
    const float vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
    // t is the position of the nearest point along the line; clamping it to 0..1 makes points
    // beyond an end measure to that end, which rounds it.
    const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / len2, 0.0f, 1.0f);
    return std::hypot(x - ax - t * vx, y - ay - t * vy) - r;
}

// Source-over of colour c with coverage a onto ARGB word dst.
uint32_t over(uint32_t dst, rgb c, float a) {
    const float da = float(dst >> 24) / 255.0f;
    const float oa = a + da * (1 - a);
    // Nothing covers the pixel, so return transparent before ch would divide by zero.
    if (oa <= 0) return 0;
    // Colours are stored without alpha multiplied in, hence the division by oa. Half coverage over
    // an empty pixel keeps the full colour of c and sets alpha to 128, so edges don't darken.
    auto ch = [&](int s, int shift) {
        const float d = float((dst >> shift) & 255);
        return int(std::lround((s * a + d * da * (1 - a)) / oa));
    };
    return uint32_t(std::lround(oa * 255)) << 24 | uint32_t(ch(c.r, 16)) << 16 | uint32_t(ch(c.g, 8)) << 8 |
           uint32_t(ch(c.b, 0));
}

using field = std::function<float(float x, float y)>;

// Paints a shape of one colour over the picture (frame offset ox).
void paint(picture& p, int ox, int fw, const field& f, rgb c) {
    // The shape is evaluated in coordinates local to the frame; only the destination index adds
    // ox. The same field can therefore be painted into several frames of a strip.
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < fw; ++x) {
            const float a = coverage(f(x + 0.5f, y + 0.5f));
            if (a > 0) p.px[y * p.w + ox + x] = over(p.px[y * p.w + ox + x], c, a);
        }
}

// A8: value = coverage x level, kept at the largest.
void paint_a8(picture& p, int ox, int fw, const field& f, int level) {
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < fw; ++x) {
            uint32_t& v = p.px[y * p.w + ox + x];
            // Taking the maximum means overlapping shapes don't add up and their painting order
            // doesn't matter.
            v = std::max<uint32_t>(v, uint32_t(std::lround(coverage(f(x + 0.5f, y + 0.5f)) * level)));
        }
}

// A8: sets value = coverage x level where the shape covers (cuts grooves).
void carve_a8(picture& p, int ox, int fw, const field& f, int level) {
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < fw; ++x) {
            const float a = coverage(f(x + 0.5f, y + 0.5f));
            uint32_t& v = p.px[y * p.w + ox + x];
            // The level is scaled by the value already there, so a groove can't make empty pixels
            // visible. At full coverage and level 150, 255 becomes 150 and 0 stays 0. The body
            // must therefore be painted before it is carved.
            v = uint32_t(std::lround(float(v) * (1 - a) + float(level) * a * float(v) / 255.0f));
        }
}

// Pixels start at zero, which is fully transparent in both formats. Leaving out the insets gives
// -1, which exempts the image from check_ninepatch.
picture make(const std::string& name, int w, int h, bool a8, int l = -1, int t = -1, int r = -1, int b = -1) {
    return {name, w, h, a8, std::vector<uint32_t>(size_t(w) * h, 0), l, t, r, b};
}

picture transpose(const picture& p, const std::string& name) {
    // Left swaps with top and right with bottom, along with the sides: an 8 x 14 track with insets
    // 0, 5, 0, 5 becomes 14 x 8 with 5, 0, 5, 0.
    picture q = make(name, p.h, p.w, p.a8, p.inset_t, p.inset_l, p.inset_b, p.inset_r);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) q.px[x * q.w + y] = p.px[y * p.w + x];
    return q;
}

const rgb button_up{60, 74, 94}, button_down{76, 120, 196}, track{28, 34, 44}, panel{42, 52, 66};
const rgb outline{128, 144, 168}, accent{76, 140, 224}, white{240, 244, 250}, thumb{138, 148, 166};
const rgb bar_track{34, 42, 54}, arrow{200, 208, 220};

// A flat rounded box filling the whole picture.
picture flat_box(const std::string& name, int w, int h, float r, rgb c, int l, int t, int rr, int b) {
    // The half sizes reach the picture border, so straight edge pixels are fully covered and only
    // the corners are translucent. Here r is the radius and rr the right inset.
    picture p = make(name, w, h, false, l, t, rr, b);
    paint(
        p, 0, w, [&](float x, float y) { return rounded_box(x, y, w / 2.0f, h / 2.0f, w / 2.0f, h / 2.0f, r); }, c);
    return p;
}

// The order of the push_back calls is the order of the records main writes, so moving one changes
// the index of an image in the table.
std::vector<picture> build() {
    std::vector<picture> out;

    picture arrow_img = make("dropdown_arrow", 24, 8, false);
    for (int k = 0; k < 2; ++k) {
        // A chevron pointing down (closed) or up (open).
        const float tip = k == 0 ? 6.0f : 2.0f, base = k == 0 ? 2.0f : 6.0f;
        paint(
            arrow_img, k * 12, 12,
            [=](float x, float y) {
                // The smaller of two distances is the union of both strokes. Painting them as one
                // shape keeps the joint at the tip from being blended twice.
                return std::min(segment(x, y, 2.5f, base, 6, tip, 1.1f), segment(x, y, 6, tip, 9.5f, base, 1.1f));
            },
            arrow);
    }
    out.push_back(arrow_img);

    out.push_back(flat_box("button_up", 18, 18, 6, button_up, 6, 6, 6, 6));
    out.push_back(flat_box("button_down", 18, 18, 6, button_down, 6, 6, 6, 6));

    // The insets of 5 hold the rounded ends of radius 4, leaving rows 5 to 8 as the plain middle.
    picture thin_track_v = flat_box("thin_track_v", 8, 14, 4, track, 0, 5, 0, 5);
    out.push_back(thin_track_v);
    out.push_back(transpose(thin_track_v, "thin_track_h"));

    picture thin_thumb_v = make("thin_thumb_v", 24, 14, true);
    paint_a8(
        thin_thumb_v, 0, 24, [](float x, float y) { return rounded_box(x, y, 12, 7, 12, 7, 4); }, 255);
    carve_a8(
        thin_thumb_v, 0, 24, [](float x, float y) { return rounded_box(x, y, 12, 7, 7, 0.8f, 0.8f); }, 150);
    out.push_back(thin_thumb_v);
    out.push_back(transpose(thin_thumb_v, "thin_thumb_h"));

    out.push_back(flat_box("thick_track_v", 48, 330, 12, track, 0, 12, 0, 12));
    out.push_back(flat_box("thick_track_h", 36, 36, 12, track, 12, 0, 12, 0));

    picture thick_thumb_v = make("thick_thumb_v", 30, 56, true);
    paint_a8(
        thick_thumb_v, 0, 30, [](float x, float y) { return rounded_box(x, y, 15, 28, 15, 28, 6); }, 255);
    // Each groove is two rows high: around 20, rows 19 and 20 are fully covered and their
    // neighbours not at all. The 8-pixel spacing keeps the three apart, centred on the thumb's
    // middle at 28.
    for (float gy : {20.0f, 28.0f, 36.0f})
        carve_a8(
            thick_thumb_v, 0, 30, [=](float x, float y) { return rounded_box(x, y, 15, gy, 8, 1, 1); }, 130);
    out.push_back(thick_thumb_v);
    out.push_back(transpose(thick_thumb_v, "thick_thumb_h"));

    picture checkbox = make("checkbox_box", 56, 28, false);
    for (int k = 0; k < 2; ++k) {
        auto box = [](float x, float y) { return rounded_box(x, y, 14, 14, 12, 12, 5); };
        // Frame 0 is unchecked: the smaller box painted next leaves a 2-pixel outline. Frame 1
        // stays solid accent with a tick on top.
        paint(checkbox, k * 28, 28, box, k ? accent : outline);
        if (k == 0)
            paint(
                checkbox, 0, 28, [](float x, float y) { return rounded_box(x, y, 14, 14, 10, 10, 3.5f); }, track);
        else
            paint(
                checkbox, 28, 28,
                [](float x, float y) {
                    return std::min(segment(x, y, 8, 14.5f, 12, 18.5f, 1.6f), segment(x, y, 12, 18.5f, 20, 9, 1.6f));
                },
                white);
    }
    out.push_back(checkbox);

    out.push_back(flat_box("dropdown_panel", 24, 24, 6, panel, 8, 8, 8, 8));

    picture radio = make("radio_box", 48, 24, false);
    for (int k = 0; k < 2; ++k) {
        // Both frames get a ring 2 pixels wide, radius 10 minus 8; only the selected one, k = 1,
        // also gets the dot.
        paint(
            radio, k * 24, 24, [](float x, float y) { return circle(x, y, 12, 12, 10); }, k ? accent : outline);
        paint(
            radio, k * 24, 24, [](float x, float y) { return circle(x, y, 12, 12, 8); }, track);
        if (k)
            paint(
                radio, 24, 24, [](float x, float y) { return circle(x, y, 12, 12, 4.5f); }, white);
    }
    out.push_back(radio);

    // Nine rows less two insets of 4 leave a single middle row to fill from.
    picture bar_thumb_v = flat_box("scrollbar_thumb_v", 6, 9, 3, thumb, 0, 4, 0, 4);
    picture bar_track_v = flat_box("scrollbar_track_v", 6, 9, 3, bar_track, 0, 4, 0, 4);
    out.push_back(bar_thumb_v);
    out.push_back(transpose(bar_thumb_v, "scrollbar_thumb_h"));
    out.push_back(bar_track_v);
    out.push_back(transpose(bar_track_v, "scrollbar_track_h"));

    // Tabs: rounded top corners, square bottom.
    picture tabs = make("tabs_face", 24, 24, true);
    // The two radii meet at half height, where both shapes have the same straight sides, so no
    // seam shows.
    paint_a8(
        tabs, 0, 24,
        [](float x, float y) {
            return y < 12 ? rounded_box(x, y, 12, 12, 12, 12, 8) : rounded_box(x, y, 12, 12, 12, 12, 0);
        },
        255);
    out.push_back(tabs);

    // LED: six brightness steps, a dim lens up to a bright core with a halo.
    picture led = make("led_strip", 96, 16, true);
    for (int k = 0; k < 6; ++k) {
        // Runs from 0 to 1 over the six frames: the halo level rises from 40 to 100 and the core
        // from 70 to 255. The core is the brighter in each frame, so paint_a8's maximum keeps it.
        const float b = k / 5.0f;
        paint_a8(
            led, k * 16, 16, [](float x, float y) { return circle(x, y, 8, 8, 7.5f); }, int(40 + 60 * b));
        paint_a8(
            led, k * 16, 16, [](float x, float y) { return circle(x, y, 8, 8, 5.5f); }, int(70 + 185 * b));
    }
    out.push_back(led);
    return out;
}

// Whether a rectangle of the picture holds one opaque colour.
bool uniform(const picture& p, int x0, int y0, int w, int h) {
    // An inset of 0 gives an empty slice, which passes. This must come before first is read, as
    // the start of an empty slice may lie outside the picture.
    if (w <= 0 || h <= 0) return true;
    const uint32_t first = p.px[y0 * p.w + x0];
    if ((first >> 24) != 255) return false;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (p.px[y * p.w + x] != first) return false;
    return true;
}

bool check_ninepatch(const picture& p) {
    // A8 pictures keep alpha in the low byte, so the opacity test in uniform, which reads the top
    // byte, doesn't apply to them.
    if (p.inset_l < 0 || p.a8) return true;
    // Slice i runs from xs[i] to xs[i + 1]: a width of 18 with insets of 6 gives 0, 6, 12, 18.
    const int xs[4] = {0, p.inset_l, p.w - p.inset_r, p.w};
    const int ys[4] = {0, p.inset_t, p.h - p.inset_b, p.h};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (i != 1 && j != 1) continue;  // corners are drawn as they are
            // A three-patch (no insets across one axis) has rounded ends, not edges.
            const bool three = (p.inset_l == 0 && p.inset_r == 0) || (p.inset_t == 0 && p.inset_b == 0);
            // For these only the centre slice is tested, since the end slices contain the
            // translucent rounded corners.
            if (three && (i != 1 || j != 1)) continue;
            if (!uniform(p, xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j])) {
                std::fprintf(stderr, "widgetgen: %s slice %d,%d is not one colour\n", p.name.c_str(), i, j);
                return false;
            }
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: widgetgen OUT.cpp\n");
        return 2;
    }
    const std::vector<picture> pics = build();
    // All pictures are checked before the output is opened, so a failed check leaves an existing
    // file untouched.
    for (const picture& p : pics)
        if (!check_ninepatch(p)) return 1;
    FILE* f = std::fopen(argv[1], "w");
    if (!f) return 1;
    std::fprintf(f, "// Generated by tools/widgetgen: the built-in widget images.\n#include \"widget_images.h\"\n\n");
    std::fprintf(f, "namespace {\n\n");
    for (const picture& p : pics) {
        std::fprintf(f, "alignas(64) %s px_%s[%zu] = {", p.a8 ? "uint8_t" : "uint32_t", p.name.c_str(), p.px.size());
        // Sixteen values go on a line, with two hex digits for an A8 byte and eight for an ARGB
        // word, matching the element type above.
        for (size_t i = 0; i < p.px.size(); ++i)
            std::fprintf(f, "%s%s0x%0*X,", i % 16 ? "" : "\n    ", i % 16 ? " " : "", p.a8 ? 2 : 8, p.px[i]);
        std::fprintf(f, "\n};\n\n");
    }
    std::fprintf(f, "}  // namespace\n\nsurf_image surf_py_widget_images[SURF_PY_WIDGET_IMAGES] = {\n");
    for (const picture& p : pics) {
        // A8 images are never marked opaque; an ARGB image loses the mark with its first pixel
        // whose alpha is below 255, so rounded corners are enough.
        bool opaque = !p.a8;
        for (uint32_t v : p.px) opaque = opaque && (v >> 24) == 255;
        // The number after the height is the row length in bytes: a width of 24 gives 96 for ARGB
        // and 24 for A8.
        std::fprintf(f, "    {px_%s, %d, %d, %d, %d, %d, 0},\n", p.name.c_str(), p.w, p.h, p.w * (p.a8 ? 1 : 4),
                     p.a8 ? 2 : 1, opaque ? 1 : 0);
    }
    std::fprintf(f, "};\n");
    // Closing flushes the buffered text, so a failure there, such as a full disk, gives exit code
    // 1.
    return std::fclose(f) == 0 ? 0 : 1;
}
