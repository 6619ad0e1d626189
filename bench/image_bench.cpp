// Full-frame (1024 x 600) blits into an RGB565 framebuffer. Each benchmark
// also reports x_memcpy: its time per frame over the time of a memcpy of the
// frame's 1,228,800 framebuffer bytes, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "fb_ops.h"
#include "image.h"

namespace {

constexpr int W = 1024, H = 600;
constexpr size_t frame_bytes = size_t(W) * H * 2;

struct frame {
    // Declared before fb because members are initialised in this order and fb takes the vector's
    // data pointer. A copied frame would still draw into the original's pixels.
    std::vector<uint16_t> fb_mem = std::vector<uint16_t>(size_t(W) * H, 0x1234);
    surf_fb fb{fb_mem.data(), W, H, {0, 0, 0, 0}, 0};
};

// A full-frame image of the format with random content; alpha-carrying
// formats get a mix of transparent, opaque and partial pixels.
struct image {
    // Owned by this struct and released in the destructor, while img only points at it. Pass
    // images by reference: a copy would free the same block twice.
    void* mem = nullptr;
    surf_image img{};
    explicit image(uint8_t format, int w = W, int h = H) {
        const int bpp = format == SURF_FMT_ARGB8888 ? 4 : format == SURF_FMT_A8 ? 1 : 2;
        // Rounds the row size up to a multiple of 64 bytes: an RGB565 row of 600 pixels takes 1200
        // bytes and gets a stride of 1216. With the aligned allocation, every row starts on a
        // 64-byte boundary.
        const int32_t stride = (w * bpp + 63) & ~63;
        if (posix_memalign(&mem, 64, size_t(stride) * h) != 0) std::abort();
        // The fixed seed gives each run the same pixels, and so the same mix of alpha cases.
        std::mt19937 rng(1);
        auto* p = static_cast<uint8_t*>(mem);
        for (size_t i = 0; i < size_t(stride) * h; ++i) p[i] = uint8_t(rng());
        if (format != SURF_FMT_RGB565)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // About a quarter of the pixels become fully transparent, a quarter opaque,
                    // and the other half get a random alpha. Plain random bytes would hit 0 or 255
                    // only about once in 128 pixels.
                    const uint32_t r = rng() % 4;
                    const uint8_t a = r == 0 ? 0 : r == 1 ? 255 : uint8_t(rng());
                    if (format == SURF_FMT_A8)
                        p[y * stride + x] = a;
                    else
                        p[y * stride + x * 4 + 3] = a;
                }
        img = surf_image{mem, int16_t(w), int16_t(h), stride, format, uint8_t(format == SURF_FMT_RGB565), 0xFFE0};
    }
    ~image() { std::free(mem); }
};

double memcpy_seconds() {
    std::vector<uint8_t> a(frame_bytes, 1), b(frame_bytes, 2);
    // Starts above any real time, so the first pass replaces it. Keeping the fastest of 30 copies
    // filters out interruptions and the first touches of cold memory.
    double best = 1e9;
    for (int i = 0; i < 30; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), frame_bytes);
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    benchmark::DoNotOptimize(b.data());
    return best;
}

// Times only the draw call, with its own clock around each iteration, and divides the mean by the
// memcpy time taken just before. With a memcpy of 0.1 ms, a draw of 0.6144 ms reports x_memcpy
// 6.144 and, over 614,400 pixels, 1 ns per pixel.
template <typename Fn>
void run(benchmark::State& state, Fn&& draw) {
    const double base = memcpy_seconds();
    frame f;
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        draw(&f.fb);
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double per = total / double(state.iterations());
    state.counters["x_memcpy"] = per / base;
    state.counters["ns_per_px"] = per * 1e9 / (double(W) * H);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame_bytes));
}

const surf_rect full{0, 0, W, H};

void BM_memcpy(benchmark::State& state) {
    run(state, [](surf_fb* fb) {
        // Static, so the source is allocated and filled on the first call only and later
        // iterations time just the copy.
        static std::vector<uint16_t> src(size_t(W) * H, 7);
        std::memcpy(fb->pixels, src.data(), frame_bytes);
    });
}

void BM_blit_rgb565(benchmark::State& state) {
    image img(SURF_FMT_RGB565);
    run(state, [&](surf_fb* fb) { surf_fb_blit(fb, &img.img, full, full); });
}

void BM_blit_alpha(benchmark::State& state) {
    image img(uint8_t(state.range(0)));
    const uint8_t opacity = uint8_t(state.range(1));
    run(state, [&](surf_fb* fb) { surf_fb_blit_alpha(fb, &img.img, full, full, opacity); });
}

void BM_blit_transform(benchmark::State& state) {
    image img(uint8_t(state.range(0)));
    const uint8_t turns = uint8_t(state.range(1));
    // Odd turns draw the frame-sized source squeezed into the turned frame.
    run(state, [&](surf_fb* fb) { surf_fb_blit_transform(fb, &img.img, full, full, full, turns, 0, 255); });
}

// Unscaled turns and mirrors: odd turns take a source of the turned frame's
// shape, so every destination pixel has exactly one source pixel.
void BM_blit_transform_exact(benchmark::State& state) {
    const uint8_t turns = uint8_t(state.range(1)), mirror = uint8_t(state.range(2));
    // For odd turns the source is 600 wide and 1024 high, which becomes 1024 x 600 once turned, so
    // nothing is scaled.
    image img(uint8_t(state.range(0)), turns & 1 ? H : W, turns & 1 ? W : H);
    const surf_rect src{0, 0, img.img.w, img.img.h};
    const uint8_t opacity = uint8_t(state.range(3));
    run(state, [&](surf_fb* fb) { surf_fb_blit_transform(fb, &img.img, src, full, full, turns, mirror, opacity); });
}

// Image.fill of a whole frame-sized image.
void BM_image_fill(benchmark::State& state) {
    image img(uint8_t(state.range(0)));
    const uint16_t colour = uint16_t(state.range(1));
    // The framebuffer argument is ignored because the image itself is the target. An ARGB8888
    // image holds four bytes per pixel, so its fill covers 2,457,600 bytes while x_memcpy still
    // compares with 1,228,800.
    run(state, [&](surf_fb*) { surf_image_fill(&img.img, full, colour); });
}

}  // namespace

BENCHMARK(BM_memcpy);
BENCHMARK(BM_blit_rgb565);
BENCHMARK(BM_blit_alpha)
    ->ArgNames({"format", "opacity"})
    ->Args({SURF_FMT_ARGB8888, 255})
    ->Args({SURF_FMT_ARGB8888, 200})
    ->Args({SURF_FMT_A8, 255})
    ->Args({SURF_FMT_RGB565, 128});
BENCHMARK(BM_blit_transform)
    ->ArgNames({"format", "turns"})
    ->Args({SURF_FMT_RGB565, 0})
    ->Args({SURF_FMT_RGB565, 1})
    ->Args({SURF_FMT_ARGB8888, 0})
    ->Args({SURF_FMT_ARGB8888, 1});
// The values in each Args list are read by position as range(0) to range(3), so their order must
// match both the names here and the function.
BENCHMARK(BM_blit_transform_exact)
    ->ArgNames({"format", "turns", "mirror", "opacity"})
    ->Args({SURF_FMT_ARGB8888, 0, 1, 255})
    ->Args({SURF_FMT_ARGB8888, 0, 2, 255})
    ->Args({SURF_FMT_ARGB8888, 1, 0, 255})
    ->Args({SURF_FMT_ARGB8888, 2, 0, 255})
    ->Args({SURF_FMT_ARGB8888, 3, 1, 255})
    ->Args({SURF_FMT_ARGB8888, 1, 0, 200})
    ->Args({SURF_FMT_RGB565, 1, 0, 255})
    ->Args({SURF_FMT_A8, 3, 0, 255});

// The two halves of 0x4242 are the same byte, unlike those of 0x1234, so the pair shows whether a
// colour that repeats bytewise fills faster.
BENCHMARK(BM_image_fill)
    ->ArgNames({"format", "colour"})
    ->Args({SURF_FMT_RGB565, 0x1234})
    ->Args({SURF_FMT_RGB565, 0x4242})
    ->Args({SURF_FMT_ARGB8888, 0x1234});

BENCHMARK_MAIN();
