// Images: allocation through the display backend, PNG decode and encode,
// CPU-side drawing between images, pixel reads, 1-bit atlas unpacking and the
// cache of 1-bit hit masks used by collision tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "surf_types.h"

// Largest image side accepted anywhere (the record holds 16-bit sizes).
constexpr int SURF_IMAGE_MAX_SIDE = 32767;

// Bytes per row of an engine-made image: w x bytes per pixel rounded up to a
// multiple of 64; 0 for a format the engine does not allocate.
int32_t surf_image_stride(int w, int format);

// A zeroed image, or NULL when the engine is stopped, a side is not in
// 1..32767, the format is not RGB565, ARGB8888 or A8, or memory runs out.
// fast asks the backend's fast memory first.
surf_image* surf_image_alloc(int w, int h, int format, bool fast);
surf_image* surf_image_create(int w, int h, int format);
surf_image* surf_image_create_fast(int w, int h, int format);
// Frees the record; its pixels go back to the backend only while the engine
// runs (pixel memory cannot be returned to a backend that is gone). NULL is ignored.
void surf_image_free(surf_image* img);

// PNG data to an ARGB8888 (or A8: alpha only) image; NULL for anything that
// is not a well-formed PNG, a side above 32767, a stopped engine or no memory.
surf_image* surf_image_decode_png(const uint8_t* bytes, size_t length);
surf_image* surf_image_decode_png_a8(const uint8_t* bytes, size_t length);
// An RGBA PNG of the image, released with surf_png_free; NULL on failure.
uint8_t* surf_image_encode_png(const surf_image* img, size_t* out_length);
void surf_png_free(uint8_t* bytes);

// Fills the rectangle (clipped to the image): RGB565 with the colour,
// ARGB8888 with it opaque; A8 and 1-bit images are left alone.
void surf_image_fill(surf_image* img, surf_rect r, uint16_t colour);
// Blends the source rectangle onto dst with its top-left corner at x, y.
void surf_image_blend(surf_image* dst, const surf_image* src, surf_rect r, int x, int y);
// Like blend, turned counter-clockwise by `turns` quarter turns (low two bits).
void surf_image_blit(surf_image* dst, const surf_image* src, surf_rect r, int x, int y, int turns);
// Bilinear scale of src into all of dst (same format): the backend's scaler
// when it has one, else the built-in one for RGB565. True when dst was written.
bool surf_image_scale(surf_image* dst, const surf_image* src);
// The pixels were changed from outside: drops the hit mask, recomputes the
// opaque flag of ARGB8888 images and writes the pixels back from the CPU cache.
void surf_image_flush(surf_image* img);

// 0xRRGGBB of pixel (x, y) with its alpha in *alpha (may be NULL). No bounds check.
uint32_t surf_image_get_pixel(const surf_image* img, int x, int y, uint8_t* alpha);

// Converts a 1-bit atlas in place to A8 (other formats: nothing, true). On
// failure the record becomes an empty A8 image and the result is false.
bool surf_image_unpack_1bit(surf_image* img);

// The hit mask: rows of *words_per_row u32 words, pixel x in bit x % 32 of word
// x / 32, set where alpha >= 128. NULL when the whole image rectangle counts
// (opaque, fully set, RGB565) or on failure. Cached until the pixels change.
const uint32_t* surf_image_mask(const surf_image* img, int32_t* words_per_row);
void surf_image_mask_drop(const surf_image* img);
// For code that changes an image's pixels itself: drops its cached mask.
void surf_image_changed(const surf_image* img);
// Empties the mask cache (engine stop).
void surf_image_masks_free();
