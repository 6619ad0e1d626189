// PNG decoding and encoding. PNG data is outside input: its chunk structure
// and checksums are verified before the decoder sees it, and only PNG is
// accepted. Decoding goes through libpng, which also checks the compressed
// stream (Adler-32 included) and every chunk rule; the stb writer encodes and
// is compiled here, static to this file.
#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "image.h"
#include "state.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STBIW_MALLOC(n) std::malloc(n)
#define STBIW_REALLOC(p, n) std::realloc(p, n)
#define STBIW_FREE(p) std::free(p)
#include <stb/stb_image_write.h>

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct crc_table {
    uint32_t t[256];
    constexpr crc_table() : t{} {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
    }
};
constexpr crc_table crc32_table;

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = crc32_table.t[(c ^ p[i]) & 255] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Checks the signature, the IHDR, every chunk's length and CRC up to IEND,
// and that the compressed data can hold the image at all (deflate expands at
// most 1032:1). Gives the image size.
bool png_check(const uint8_t* d, size_t n, int* w, int* h) {
    if (!d || n < 8 + 25 + 12 || std::memcmp(d, png_signature, 8) != 0) return false;
    size_t pos = 8, idat = 0;
    bool first = true;
    uint64_t packed_bytes = 0;
    for (;;) {
        if (n - pos < 12) return false;
        const uint32_t len = be32(d + pos);
        if (len > 0x7FFFFFFFu || n - pos - 12 < len) return false;
        const uint8_t* type = d + pos + 4;
        if (crc32(type, size_t(len) + 4) != be32(type + 4 + len)) return false;
        const bool ihdr = std::memcmp(type, "IHDR", 4) == 0;
        if (first != ihdr) return false;
        if (ihdr) {
            if (len != 13) return false;
            const uint8_t* p = type + 4;
            const uint32_t pw = be32(p), ph = be32(p + 4);
            if (pw == 0 || ph == 0 || pw > uint32_t(SURF_IMAGE_MAX_SIDE) || ph > uint32_t(SURF_IMAGE_MAX_SIDE))
                return false;
            const int depth = p[8], colour = p[9];
            const int channels = colour == 0   ? 1
                                 : colour == 2 ? 3
                                 : colour == 3 ? 1
                                 : colour == 4 ? 2
                                 : colour == 6 ? 4
                                               : 0;
            if (!channels) return false;
            *w = int(pw);
            *h = int(ph);
            packed_bytes = uint64_t(pw) * ph * channels * depth / 8;  // lower bound, also interlaced
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            idat += len;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        first = false;
        pos += 12 + size_t(len);
    }
    return uint64_t(idat) * 1032 + 1024 >= packed_bytes;
}

// The bytes libpng reads from; running past the end is an error.
struct png_source {
    const uint8_t* data;
    size_t size, pos;
};

void read_bytes(png_structp png, png_bytep out, size_t n) {
    auto* src = static_cast<png_source*>(png_get_io_ptr(png));
    if (src->size - src->pos < n) png_error(png, "truncated");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void on_warning(png_structp, png_const_charp) {}  // decoding stays silent

// Decodes a checked cw x ch PNG to 8-bit BGRA rows (the byte order of
// ARGB8888 words); the caller frees the pixels with std::free. Any fault
// libpng finds, benign ones included, fails the decode.
uint8_t* png_decode(const uint8_t* bytes, size_t length, const int cw, const int ch) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    png_source src{bytes, length, 0};
    uint8_t* volatile out = nullptr;
    png_bytep* volatile rows = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        std::free(out);
        std::free(rows);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &src, read_bytes);
    png_set_benign_errors(png, 0);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_user_limits(png, SURF_IMAGE_MAX_SIDE, SURF_IMAGE_MAX_SIDE);
    png_read_info(png, info);
    if (int(png_get_image_width(png, info)) != cw || int(png_get_image_height(png, info)) != ch) png_error(png, "size");
    // Every colour type and depth becomes 8-bit BGRA; 16-bit samples are
    // rounded to 8 bits, and no gamma is applied (the pixels are taken as
    // they are stored).
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t row = size_t(cw) * 4;
    if (png_get_rowbytes(png, info) != row) png_error(png, "layout");
    out = static_cast<uint8_t*>(std::malloc(row * size_t(ch)));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(ch)));
    if (!out || !rows) png_error(png, "memory");
    for (int y = 0; y < ch; ++y) rows[y] = out + size_t(y) * row;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

uint8_t* png_load(const uint8_t* bytes, size_t length, int* w, int* h) {
    if (!surf_state.backend || length > size_t(INT_MAX)) return nullptr;
    if (!png_check(bytes, length, w, h)) return nullptr;
    return png_decode(bytes, length, *w, *h);
}

}  // namespace

surf_image* surf_image_decode_png(const uint8_t* bytes, size_t length) {
    int w = 0, h = 0;
    uint8_t* bgra = png_load(bytes, length, &w, &h);
    if (!bgra) return nullptr;
    surf_image* img = surf_image_alloc(w, h, SURF_FMT_ARGB8888, false);
    if (img) {
        uint32_t all = 0xFF;
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = bgra + size_t(y) * size_t(w) * 4;
            uint8_t* d = static_cast<uint8_t*>(img->pixels) + ptrdiff_t(y) * img->stride;
            std::memcpy(d, s, size_t(w) * 4);
            for (int x = 0; x < w; ++x) all &= s[4 * x + 3];
        }
        img->opaque = all == 0xFF;
        img->tint = 0;
    }
    std::free(bgra);
    return img;
}

surf_image* surf_image_decode_png_a8(const uint8_t* bytes, size_t length) {
    int w = 0, h = 0;
    uint8_t* bgra = png_load(bytes, length, &w, &h);
    if (!bgra) return nullptr;
    surf_image* img = surf_image_alloc(w, h, SURF_FMT_A8, false);
    if (img) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = bgra + size_t(y) * size_t(w) * 4;
            uint8_t* d = static_cast<uint8_t*>(img->pixels) + ptrdiff_t(y) * img->stride;
            for (int x = 0; x < w; ++x) d[x] = s[4 * x + 3];
        }
    }
    std::free(bgra);
    return img;
}

uint8_t* surf_image_encode_png(const surf_image* img, size_t* out_length) {
    if (out_length) *out_length = 0;
    if (!img || !img->pixels || img->w <= 0 || img->h <= 0) return nullptr;
    if (img->format != SURF_FMT_RGB565 && img->format != SURF_FMT_ARGB8888 && img->format != SURF_FMT_A8)
        return nullptr;
    const int w = img->w, h = img->h;
    const size_t row = size_t(w) * 4;
    if ((row + 1) * size_t(h) > size_t(INT_MAX)) return nullptr;  // the writer sizes its buffers in int
    auto* rgba = static_cast<uint8_t*>(std::malloc(row * size_t(h)));
    if (!rgba) return nullptr;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = static_cast<const uint8_t*>(img->pixels) + ptrdiff_t(y) * img->stride;
        uint8_t* d = rgba + size_t(y) * row;
        for (int x = 0; x < w; ++x, d += 4) {
            if (img->format == SURF_FMT_ARGB8888) {
                uint32_t p = reinterpret_cast<const uint32_t*>(s)[x];
                d[0] = uint8_t(p >> 16), d[1] = uint8_t(p >> 8), d[2] = uint8_t(p), d[3] = uint8_t(p >> 24);
            } else if (img->format == SURF_FMT_A8) {
                d[0] = d[1] = d[2] = 255;
                d[3] = s[x];
            } else {
                uint32_t p = reinterpret_cast<const uint16_t*>(s)[x];
                uint32_t r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
                d[0] = uint8_t(r5 << 3 | r5 >> 2), d[1] = uint8_t(g6 << 2 | g6 >> 4), d[2] = uint8_t(b5 << 3 | b5 >> 2);
                d[3] = 255;
            }
        }
    }
    int len = 0;
    uint8_t* png = stbi_write_png_to_mem(rgba, int(row), w, h, 4, &len);
    std::free(rgba);
    if (!png || len <= 0) {
        std::free(png);
        return nullptr;
    }
    if (out_length) *out_length = size_t(len);
    return png;
}

void surf_png_free(uint8_t* bytes) { std::free(bytes); }
