// The SDL backend's framebuffer drawing and pixel-move operations, written
// against a plain framebuffer description so they run on any RGB565 memory.
// None of them clips: callers pass rectangles inside both image and framebuffer.
#pragma once

#include <cstdint>

#include "surf_types.h"

// An RGB565 framebuffer whose row length in pixels equals its width, and the
// rectangle that must be uploaded to the screen besides the frame's damage.
struct surf_fb {
    uint16_t* pixels;
    int32_t width;
    int32_t height;
    surf_rect upload;
    uint8_t upload_set;  // 0 = upload is empty
};

// Opaque copy of the source rectangle to dst_point (its x, y).
void surf_fb_blit(surf_fb* fb, const surf_image* img, surf_rect src, surf_rect dst_point);

// Blend of the source rectangle at dst_point with an overall opacity 0..255.
void surf_fb_blit_alpha(surf_fb* fb, const surf_image* img, surf_rect src, surf_rect dst_point, uint8_t opacity);

// Nearest-neighbour scaled, quarter-turned (counter-clockwise) and mirrored blit
// of src into dst, drawing only the pixels inside clip. Mirror bit 0 flips
// horizontally, bit 1 vertically, both before the turn.
void surf_fb_blit_transform(surf_fb* fb, const surf_image* img, surf_rect src, surf_rect dst, surf_rect clip,
                            uint8_t turns, uint8_t mirror, uint8_t opacity);

// Moves the rows of r up by dy (down for negative dy); uncovered rows keep
// their pixels. Marks r for upload.
void surf_fb_scroll_v(surf_fb* fb, surf_rect r, int dy);

// Moves the contents of r by (dx, dy) within r; uncovered strips keep their
// pixels. Marks r for upload.
void surf_fb_move_rect(surf_fb* fb, surf_rect r, int dx, int dy);
