/*
 * Generates the 64 NES colours and fills the video driver's palette from them. nes_palette_default
 * works out each colour from luma, hue and saturation once and keeps the table;
 * nes_palette_install copies such a table into the PPU record and passes the result to
 * vid_palette_set.
 */
#include "nes_palette.h"

#include <cmath>
#include <numbers>

#include "nes_ppu.h"
#include "nes_video.h"

// Luma by row for column 0, columns 1-12, column 13 and columns 14-15.
static const float luma[16] = {0.5f, 0.75f, 1.0f,  1.0f,  0.29f, 0.45f, 0.73f, 0.9f,
                               0.0f, 0.24f, 0.47f, 0.77f, 0.02f, 0.04f, 0.05f, 0.07f};
static const int hue[16] = {0, 240, 210, 180, 150, 120, 90, 60, 30, 0, 330, 300, 270, 0, 0, 0};
static float hue_offset = 334.0f;
static float saturation = 0.4f;

static const int32_t interface_colours[14][3] = {
    {0, 0, 0},   {63, 63, 63},  {127, 127, 127}, {191, 191, 191}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0},
    {0, 0, 255}, {255, 255, 0}, {255, 175, 0},   {255, 0, 255},   {63, 127, 127},  {0, 42, 0},  {0, 0, 63}};

static int32_t channel(double value) {
    const double v = std::trunc(value * 256.0);
    return v < 0 ? 0 : v > 255 ? 255 : int32_t(v);
}

const nes_rgb* nes_palette_default() {
    static int32_t table[64][3];
    static bool made = false;
    if (made) return table;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 16; ++c) {
            // Each group holds four rows: column 13, row 1 reads luma[9], 0.24.
            const int group = c == 0 ? 0 : c <= 12 ? 1 : c == 13 ? 2 : 3;
            const double y = luma[group * 4 + r];
            const double s = (c >= 1 && c <= 12) ? saturation : 0.0f;
            const float degrees = float(hue[c]) + hue_offset;
            const float theta = float(double(degrees) / 180.0 * std::numbers::pi);
            const double sn = std::sin(double(theta)), cs = std::cos(double(theta));
            int32_t* e = table[16 * r + c];
            e[0] = channel(y + s * sn);
            // The three offsets cancel under weights of 27, 53 and 10 for red, green and blue, so
            // a hue leaves the weighted brightness at y until channel clamps.
            e[1] = channel(y - (27.0 / 53.0) * s * sn + (10.0 / 53.0) * s * cs);
            e[2] = channel(y - s * cs);
        }
    made = true;
    return table;
}

void nes_palette_install(nes_ppu* ppu, const nes_rgb* colours) {
    if (!ppu || !colours) return;
    // The low six bits pick the colour, so entry 69 repeats colour 5 and a marked pixel looks like
    // an unmarked one.
    for (int i = 0; i < 192; ++i)
        for (int k = 0; k < 3; ++k) ppu->driver_palette[i][k] = colours[i & 63][k];
    for (int i = 0; i < 14; ++i)
        for (int k = 0; k < 3; ++k) ppu->driver_palette[192 + i][k] = interface_colours[i][k];
    vid_palette_set(ppu->driver_palette);
}
