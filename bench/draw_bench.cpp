// Vector drawing into a 1024 x 600 image.
//
// fill_*: one scene of 16 star polygons and a 128-sided ellipse polygon that
// almost fills the image, per iteration; px_per_s counts covered pixels
// (coverage summed, 255 = one pixel) per second. The scene is fixed by
// formula so that other rasterisers can be timed on exactly the same shapes:
// star j (0..15) has k = 5 + j % 4 tips, centre (128 + 256 (j % 4),
// 75 + 150 (j / 4)), vertices i = 0..2k-1 at radius 70 (even i) or 30 (odd i)
// and angle pi i / k + 0.1 j; the ellipse has vertices
// (512 + 500 cos(2 pi i / 128), 300 + 290 sin(2 pi i / 128)).
//
// stroke/N: a 2-pixel-wide polyline of N points (a bounded random walk of
// 6-pixel steps, so length grows with N), with its round joins; the
// complexity fit shows the cost per point.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "draw.h"
#include "image.h"

namespace {

constexpr int W = 1024, H = 600;

struct image {
    void* mem = nullptr;
    surf_image img{};
    explicit image(uint8_t format) {
        const int32_t stride = surf_image_stride(W, format);
        if (posix_memalign(&mem, 64, size_t(stride) * H) != 0) std::abort();
        std::memset(mem, 0, size_t(stride) * H);
        img = surf_image{mem, W, H, stride, format, uint8_t(format == SURF_FMT_RGB565), 0xFFFF};
    }
    ~image() { std::free(mem); }
};

int32_t fx(double v) { return int32_t(std::lround(v * 65536)); }

std::vector<std::vector<int32_t>> scene() {
    std::vector<std::vector<int32_t>> shapes;
    for (int j = 0; j < 16; ++j) {
        const int k = 5 + j % 4;
        const double cx = 128 + 256 * (j % 4), cy = 75 + 150 * (j / 4);
        std::vector<int32_t> p;
        for (int i = 0; i < 2 * k; ++i) {
            const double r = i % 2 ? 30 : 70, a = M_PI * i / k + 0.1 * j;
            p.push_back(fx(cx + r * std::cos(a)));
            p.push_back(fx(cy + r * std::sin(a)));
        }
        shapes.push_back(p);
    }
    std::vector<int32_t> e;
    for (int i = 0; i < 128; ++i) {
        e.push_back(fx(512 + 500 * std::cos(2 * M_PI * i / 128)));
        e.push_back(fx(300 + 290 * std::sin(2 * M_PI * i / 128)));
    }
    shapes.push_back(e);
    return shapes;
}

surf_paint solid() {
    surf_paint p{};
    p.colour0 = p.colour1 = 0xFD20;
    p.alpha0 = p.alpha1 = 255;
    return p;
}

// Covered pixels of one scene, each shape counted on its own.
double scene_pixels(const std::vector<std::vector<int32_t>>& shapes) {
    image a8(SURF_FMT_A8);
    double total = 0;
    for (const auto& s : shapes) {
        std::memset(a8.mem, 0, size_t(a8.img.stride) * H);
        surf_image_poly(&a8.img, s.data(), int(s.size() / 2), solid());
        const auto* p = static_cast<const uint8_t*>(a8.mem);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) total += p[size_t(y) * a8.img.stride + x];
    }
    return total / 255;
}

void fill_scene(benchmark::State& state, uint8_t format, surf_paint paint) {
    const auto shapes = scene();
    const double pixels = scene_pixels(shapes);
    image img(format);
    for (auto _ : state) {
        for (const auto& s : shapes) surf_image_poly(&img.img, s.data(), int(s.size() / 2), paint);
        benchmark::ClobberMemory();
    }
    state.counters["px_per_s"] = benchmark::Counter(pixels * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_fill_rgb565(benchmark::State& s) { fill_scene(s, SURF_FMT_RGB565, solid()); }
void BM_fill_argb8888(benchmark::State& s) { fill_scene(s, SURF_FMT_ARGB8888, solid()); }
void BM_fill_a8(benchmark::State& s) { fill_scene(s, SURF_FMT_A8, solid()); }
void BM_fill_rgb565_alpha(benchmark::State& s) {
    surf_paint p = solid();
    p.alpha0 = p.alpha1 = 160;
    fill_scene(s, SURF_FMT_RGB565, p);
}
void BM_fill_rgb565_gradient(benchmark::State& s) {
    surf_paint p{SURF_PAINT_LINEAR, 0xF800, 0x001F, 255, 128, fx(0), fx(0), fx(W), fx(H)};
    fill_scene(s, SURF_FMT_RGB565, p);
}

BENCHMARK(BM_fill_rgb565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_argb8888)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_a8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_rgb565_alpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_rgb565_gradient)->Unit(benchmark::kMillisecond);

void BM_stroke(benchmark::State& state) {
    const int n = int(state.range(0));
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> turn(-1.2, 1.2);
    std::vector<int32_t> pts;
    double x = W / 2.0, y = H / 2.0, a = 0;
    for (int i = 0; i < n; ++i) {
        pts.push_back(fx(x));
        pts.push_back(fx(y));
        a += turn(rng);
        x += 6 * std::cos(a);
        y += 6 * std::sin(a);
        if (x < 10 || x > W - 10) a = M_PI - a, x = std::fmin(std::fmax(x, 10), W - 10);
        if (y < 10 || y > H - 10) a = -a, y = std::fmin(std::fmax(y, 10), H - 10);
    }
    image img(SURF_FMT_RGB565);
    const surf_paint paint = solid();
    for (auto _ : state) {
        surf_image_lines(&img.img, pts.data(), n, fx(2), paint);
        benchmark::ClobberMemory();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_stroke)->Arg(1000)->Arg(2000)->Arg(4000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

// Geometry far beyond the image: 4096 random points over a 2000 x 34767
// area drawn into a 1 x 32767 A8 image, as a polygon, as a 100-pixel stroke
// and as a stroke of the widest width. Clipping keeps the cost to what
// reaches the image.
std::vector<int32_t> far_points() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> x(-1000, 1000), y(-1000, 33767);
    std::vector<int32_t> pts;
    for (int i = 0; i < 4096; ++i) pts.push_back(fx(x(rng))), pts.push_back(fx(y(rng)));
    return pts;
}

void far_geometry(benchmark::State& state, int32_t width) {
    const std::vector<int32_t> pts = far_points();
    surf_image img{};
    const int32_t stride = surf_image_stride(1, SURF_FMT_A8);
    std::vector<uint8_t> mem(size_t(stride) * 32767);
    img = surf_image{mem.data(), 1, 32767, stride, SURF_FMT_A8, 0, 0xFFFF};
    for (auto _ : state) {
        if (width)
            surf_image_lines(&img, pts.data(), 4096, width, solid());
        else
            surf_image_poly(&img, pts.data(), 4096, solid());
        benchmark::ClobberMemory();
    }
}
void BM_far_polygon(benchmark::State& s) { far_geometry(s, 0); }
void BM_far_stroke_100(benchmark::State& s) { far_geometry(s, fx(100)); }
void BM_far_stroke_widest(benchmark::State& s) { far_geometry(s, INT32_MAX); }
BENCHMARK(BM_far_polygon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_far_stroke_100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_far_stroke_widest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
