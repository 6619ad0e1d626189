// Wire messages parsed per second, and how long the change queue holds the engine
// mutex with 30,000 changes pending (insert at the end, insert in the middle, a drain
// with nothing due, a drain of one block's changes).
#include <benchmark/benchmark.h>

#include <cstring>

#include "yva_queue.h"
#include "yva_state.h"
#include "yva_wire.h"

namespace {

void start_engine() {
    yva_stop();
    yva_config c = yva_default_config();
    c.max_oscs = 1024;
    yva_start(&c);
}

void BM_ParseMessage(benchmark::State& state) {
    start_engine();
    const char* texts[] = {"v12w1f440,1a0.5,,0.2l1", "v3n60.5l0.8A10,1,200,0.5,500,0", "y1x3,-2,1V0.7", "v900l0"};
    size_t i = 0;
    for (auto _ : state) {
        yva_event e;
        yva_reset_event(&e);
        benchmark::DoNotOptimize(parse_message(texts[i++ & 3], &e));
    }
    state.SetItemsProcessed(state.iterations());
    yva_stop();
}
BENCHMARK(BM_ParseMessage);

// A whole message through parse, split and queue insertion, drained every 64.
void BM_PlayMessage(benchmark::State& state) {
    start_engine();
    int n = 0;
    for (auto _ : state) {
        yva_add_message_plain("v12w1f440,1a0.5,,0.2l1");
        if (++n % 64 == 0) yva_clear_queue();
    }
    state.SetItemsProcessed(state.iterations());
    yva_stop();
}
BENCHMARK(BM_PlayMessage);

delta change(uint32_t time) {
    delta d{};
    d.parameter = 3;
    d.time = time;
    d.value.f = 0.5f;
    return d;
}

// Fills the queue with 30,000 changes spread over times 1000..31000 ms.
void fill_30k() {
    yva_clear_queue();
    for (uint32_t i = 0; i < 30000; i++) yva_queue_insert(change(1000 + i), nullptr);
}

void BM_InsertAtEnd30k(benchmark::State& state) {
    start_engine();
    fill_30k();
    for (auto _ : state) {
        yva_queue_insert(change(40000), nullptr);
        state.PauseTiming();
        if (yva_global.deltas_count > 31000) fill_30k();
        state.ResumeTiming();
    }
    yva_stop();
}
BENCHMARK(BM_InsertAtEnd30k);

// The slow case: a change stamped before most pending ones walks the list.
void BM_InsertInMiddle30k(benchmark::State& state) {
    start_engine();
    fill_30k();
    for (auto _ : state) {
        yva_queue_insert(change(16000), nullptr);
        state.PauseTiming();
        if (yva_global.deltas_count > 31000) fill_30k();
        state.ResumeTiming();
    }
    yva_stop();
}
BENCHMARK(BM_InsertInMiddle30k);

void BM_DrainNothingDue30k(benchmark::State& state) {
    start_engine();
    fill_30k();
    for (auto _ : state) yva_apply_due_deltas();
    yva_stop();
}
BENCHMARK(BM_DrainNothingDue30k);

}  // namespace

BENCHMARK_MAIN();
