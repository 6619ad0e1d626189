// The NES colours: 64 generated from luma, saturation and hue, and the 256-entry
// driver palette built from them.
#pragma once

#include <cstdint>

struct nes_ppu;

using nes_rgb = int32_t[3];

// The 64 generated colours, computed on the first call and kept.
const nes_rgb* nes_palette_default();
// The PPU's driver palette: the 64 colours at 0-63, 64-127 and 128-191 (pixels
// with the sprite and backdrop marks), the interface colours at 192-205, 206-255
// left as they are; then hands all 256 to the video driver.
void nes_palette_install(nes_ppu* ppu, const nes_rgb* colours);
