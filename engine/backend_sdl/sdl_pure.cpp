// The SDL backend's pure parts: settings parsing, view geometry, the clock
// conversion, frame pacing and the PPM writer.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdl_backend.h"

// Parsing, geometry, time conversion, pacing and file output that use neither SDL nor the shared
// backend state; the pacing loop gets its clock, sleep and stop check as function pointers. The
// scale parser reads leading digits and ignores what follows, so "3x" gives 3, and a number too
// large for long gives 8 or 1 by its sign.
int32_t surf_sdl_parse_scale(const char* text) {
    if (!text) return 1;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE) return v > 0 && errno == ERANGE ? 8 : 1;
    if (v <= 0) return 1;
    return v > 8 ? 8 : static_cast<int32_t>(v);
}

// Scales are 16.16 fixed point, and fw and fh must not be zero. For 320x240 in 1300x965 the
// smaller scale is 263509, which is 1365 above 4.0, so it drops to 4.0 and the view is 1280x960 at
// (10, 2).
surf_sdl_view surf_sdl_compute_view(int32_t dw, int32_t dh, int32_t fw, int32_t fh) {
    const int64_t sy = int64_t{dh} * 65536 / fh;
    const int64_t sx = int64_t{dw} * 65536 / fw;
    int64_t s = std::min(sx, sy);
    // Just above a whole multiple: show crisp integer scaling.
    if (s > 65535 && (s & 65535) < 1600) s &= ~int64_t{65535};
    surf_sdl_view v;
    v.w = static_cast<int32_t>(std::min<int64_t>(dw, fw * s >> 16));
    v.h = static_cast<int32_t>(std::min<int64_t>(dh, fh * s >> 16));
    v.x = (dw - v.w) / 2;
    v.y = (dh - v.h) / 2;
    return v;
}

uint64_t surf_sdl_ticks_to_us(uint64_t counter, uint64_t frequency) {
    if (frequency == 0) return 0;
    // Whole seconds and the remainder are converted apart: 25 ticks at 10 per second give 2000000
    // + 500000.
    return counter / frequency * 1000000 + counter % frequency * 1000000 / frequency;
}

void surf_sdl_wait_schedule(uint64_t* deadline, int n, uint64_t (*clock)(), void (*delay_ms)(uint32_t),
                            bool (*stop)()) {
    if (n < 1) return;
    const uint64_t period = static_cast<uint64_t>(n) * 16667;
    uint64_t now = clock();
    const uint64_t d = *deadline;
    if (d == 0 || now >= d + period) {
        // First frame, or a whole period late: restart the schedule from now.
        *deadline = now + period;
        return;
    }
    // A call less than a period late skips the loop, and the next deadline still counts from d, so
    // small delays do not add up.
    while (now < d) {
        if (stop && stop()) {
            // Cut short: the next wait starts a new schedule.
            *deadline = 0;
            return;
        }
        // Sleeps aim to end 1 ms early, and the last 2 ms are spent polling the clock. With 5500
        // us left it sleeps 4 ms.
        if (d - now > 2000) {
            const uint64_t ms = std::min<uint64_t>((d - now - 1000) / 1000, SURF_SDL_WAIT_SLICE_MS);
            delay_ms(static_cast<uint32_t>(ms));
        }
        now = clock();
    }
    *deadline = d + period;
}

bool surf_ppm_write(const char* path, const uint16_t* pixels, int w, int h) {
    if (!pixels || !path || w <= 0 || h <= 0) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fprintf(f, "P6\n%d %d\n255\n", w, h) > 0;
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int y = 0; ok && y < h; ++y) {
        const uint16_t* src = pixels + static_cast<size_t>(y) * w;
        uint8_t* out = row.data();
        for (int x = 0; x < w; ++x) {
            const uint16_t p = src[x];
            // Repeating the top bits in the low ones maps 31 and 63 to 255.
            const unsigned r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
            *out++ = static_cast<uint8_t>(r5 << 3 | r5 >> 2);
            *out++ = static_cast<uint8_t>(g6 << 2 | g6 >> 4);
            *out++ = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // Closing flushes buffered data, so a write error may show only here.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

void* surf_sdl_aligned_alloc(uint32_t bytes) {
    // 100 bytes become 128, and a request for 0 still gets a 64-byte block.
    const size_t size = (static_cast<size_t>(bytes) + 63) & ~size_t{63};
    void* p = nullptr;
    if (posix_memalign(&p, 64, size ? size : 64) != 0) return nullptr;
    return p;
}
