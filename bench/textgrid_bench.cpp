// Text grid and text edit costs through the SDL backend's drawing over
// memory: a screen-filling grid redrawn by its direct framebuffer drawer, as
// a ratio to filling the same area (target: at most 8), and one keystroke
// (insert, layout, scroll to the caret and the frame that draws it) at the
// end of a 20 KB text area (target: at most 2 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "memory_backend.h"
#include "sdl_backend.h"
#include "state.h"
#include "text.h"
#include "textedit.h"
#include "textgrid.h"

namespace {

constexpr int W = 1024, H = 600;

std::vector<uint16_t> fb;

void start() { memory_backend::start(fb, W, H); }

double frame_us(surf_node* node) {
    const auto t0 = std::chrono::steady_clock::now();
    surf_node_damage(node);
    surf_tick();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// Every cell of a screen-sized mono16 grid holds a character; each
// iteration redraws the whole grid and then fills a rect of its size.
void BM_textgrid_full_redraw_vs_fill(benchmark::State& state) {
    start();
    surf_node* g = surf_textgrid_create(surf_font_find("mono16"), 1, 1, 0xCE7A, 0x10A3);
    const uint32_t cs = surf_textgrid_cell_size(g);
    surf_node_destroy(g);
    const int cols = W / int(cs & 0xFFFF), rows = H / int(cs >> 16);
    g = surf_textgrid_create(surf_font_find("mono16"), cols, rows, 0xCE7A, 0x10A3);
    surf_node_add(surf_screen(), g);
    std::string line;
    for (int c = 0; c < cols; ++c) line += char('!' + (c * 7) % 90);
    for (int r = 0; r < rows; ++r) surf_textgrid_set_row(g, r, line.c_str() + (r % 5));
    surf_node* fill = surf_rect_create(0, 0, g->w, g->h, 0x1234);
    surf_tick();
    double grid = 0, rect = 0;
    for (auto _ : state) {
        grid += frame_us(g);
        surf_node_add(surf_screen(), fill);
        rect += frame_us(fill);
        surf_node_detach(fill);
        surf_tick();
    }
    const double n = double(state.iterations());
    state.counters["grid_us"] = grid / n;
    state.counters["fill_us"] = rect / n;
    state.counters["ratio"] = grid / rect;
    state.counters["cells"] = double(cols * rows);
    surf_deinit();
}
BENCHMARK(BM_textgrid_full_redraw_vs_fill)->Unit(benchmark::kMillisecond);

// 20 KB of words in lines of about 70 characters, the caret at the end of
// an area of 30 rows; each keystroke inserts or deletes one character there
// and runs the frame that draws it.
void BM_textarea_keystroke_20kb(benchmark::State& state) {
    start();
    surf_font* f = surf_font_find("ui16");
    surf_node* a = surf_textarea_create(f, 0, 0, 900, 30, 0xFFFF);
    surf_node_add(surf_screen(), a);
    std::string text;
    const char* words[] = {"quick ", "brown ", "fox ", "jumps ", "over ", "the ", "lazy ", "dog "};
    for (int i = 0; text.size() < 20000; ++i) {
        text += words[i % 8];
        if (i % 12 == 11) text += "\n";
    }
    surf_textedit_set_text(a, text.c_str());
    surf_textedit_set_focus(a, true);
    surf_tick();
    double worst = 0, total = 0;
    bool insert = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (insert)
            surf_textedit_insert(a, "x");
        else
            surf_textedit_backspace(a);
        surf_tick();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        total += ms;
        worst = std::max(worst, ms);
        insert = !insert;
    }
    state.counters["ms_per_key"] = total / double(state.iterations());
    state.counters["worst_ms"] = worst;
    state.counters["bytes"] = double(text.size());
    surf_deinit();
}
BENCHMARK(BM_textarea_keystroke_20kb)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
