// The mesh rasteriser on a 5,120-triangle icosphere filling most of a
// 400 x 400 image, turning a little every iteration: time per render, and
// hardware instructions per target pixel, per covered pixel and per triangle
// where the kernel grants the counter. Also the loader on the same file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "glb_build.h"
#include "instructions.h"
#include "mesh.h"

namespace {

constexpr int W = 400, H = 400;

struct target {
    std::vector<uint8_t> mem;
    surf_image img{};
    explicit target(uint8_t format) {
        const int bpp = format == SURF_FMT_ARGB8888 ? 4 : 2;
        const int32_t stride = (W * bpp + 63) & ~63;
        mem.assign(size_t(stride) * H, 0);
        img = surf_image{mem.data(), W, H, stride, format, 1, 0xFFFF};
    }
    int64_t covered() const {
        int64_t n = 0;
        const int bpp = img.format == SURF_FMT_ARGB8888 ? 4 : 2;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t* p = mem.data() + size_t(y) * img.stride + x * bpp;
                bool set = false;
                for (int b = 0; b < bpp; ++b) set = set || p[b];
                n += set;
            }
        return n;
    }
};

surf_mesh* sphere() {
    static surf_mesh* m = [] {
        const std::vector<uint8_t> glb = icosphere_glb(4, 5123);
        char err[64];
        surf_mesh* mesh = surf_mesh_load(glb.data(), glb.size(), nullptr, 0, false, err, sizeof err);
        if (!mesh || mesh->tri_count != 5120) std::abort();
        return mesh;
    }();
    return m;
}

void render(benchmark::State& state, uint8_t format, int cull) {
    surf_mesh* m = sphere();
    target t(format);
    float angle = 0;
    surf_mesh_render(m, &t.img, cull, 20, angle, 0, 130, W / 2, H / 2);  // scratch grown outside the timing
    const int64_t covered = t.covered();
    const uint64_t i0 = instructions();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        angle += 1.0f;
        surf_mesh_render(m, &t.img, cull, 20, angle, 0, 130, W / 2, H / 2);
        benchmark::ClobberMemory();
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const uint64_t i1 = instructions();
    const double n = double(state.iterations());
    state.counters["us_per_render"] = secs * 1e6 / n;
    state.counters["covered_px"] = double(covered);
    state.counters["ns_per_tri"] = secs * 1e9 / (n * m->tri_count);
    if (instruction_counter() >= 0) {
        const double per_render = double(i1 - i0) / n;
        state.counters["instr_per_px"] = per_render / (W * H);
        state.counters["instr_per_covered_px"] = per_render / double(covered);
        state.counters["instr_per_tri"] = per_render / m->tri_count;
    }
}

void BM_MeshRgb565(benchmark::State& state) { render(state, SURF_FMT_RGB565, 1); }
void BM_MeshArgb(benchmark::State& state) { render(state, SURF_FMT_ARGB8888, 1); }
void BM_MeshRgb565EveryFace(benchmark::State& state) { render(state, SURF_FMT_RGB565, 0); }

// A fixed number of renders, for instruction counts under callgrind where the
// kernel does not grant the counter:
//   valgrind --tool=callgrind --toggle-collect='surf_mesh_render*' mesh_bench --benchmark_filter=Fixed
// (100 renders here plus one that grows the scratch).
void BM_MeshRgb565Fixed(benchmark::State& state) { render(state, SURF_FMT_RGB565, 1); }

void BM_MeshLoad(benchmark::State& state) {
    const std::vector<uint8_t> glb = icosphere_glb(4, 5123);
    char err[64];
    for (auto _ : state) {
        surf_mesh* m = surf_mesh_load(glb.data(), glb.size(), nullptr, 0, false, err, sizeof err);
        benchmark::DoNotOptimize(m);
        surf_mesh_free(m);
    }
    state.counters["tris"] = 5120;
}

}  // namespace

BENCHMARK(BM_MeshRgb565);
BENCHMARK(BM_MeshArgb);
BENCHMARK(BM_MeshRgb565EveryFace);
BENCHMARK(BM_MeshRgb565Fixed)->Iterations(100);
BENCHMARK(BM_MeshLoad);
BENCHMARK_MAIN();
