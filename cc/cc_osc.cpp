// Custom-oscillator slots and the bus effect: attaching, the detach protocol, the
// per-oscillator state table and the renders on the audio thread.
#include "cc_osc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "rv32_vm.h"
#include "yva_custom.h"
#include "yva_hooks.h"
#include "yva_osc.h"

namespace {

// A slot or the effect. The program fields are written while `active` is 0 and
// published by its store of 1; the audio thread reads them only after seeing 1.
struct cc_slot {
    std::atomic<int32_t> active{0};
    cc_attach_target target{};
    std::atomic<int32_t> runs{0};
    std::atomic<const char*> error{nullptr};
};

struct cc_effect {
    cc_slot run;
    uint16_t bus = 0;
    std::atomic<yva_bus_hook_fn> previous{nullptr};
};

// Per-oscillator state between blocks, reset at each note start.
struct cc_osc_state {
    uint32_t phase;
    uint32_t samples;
    uint8_t note_on;
    int32_t state[8];
};

// The state table: `count` entries. A bigger table replaces a smaller one; the old one
// stays allocated, linked from the new one, since a render may still hold it. One
// pointer load gives a consistent count and entries.
struct cc_osc_states {
    cc_osc_states* replaced;
    uint32_t count;
    cc_osc_state entry[1];
};

cc_slot slots[CC_SLOTS];
cc_effect effect;
std::atomic<cc_osc_states*> states{nullptr};

// Odd while an audio-thread run of a slot (or of the effect) is in progress. A run
// increments it before it reads `active` and again when it has finished with the
// program; a detach clears `active` and then reads it. With both sides sequentially
// consistent, a detach that reads an even value knows that any later run sees
// `active` 0, and one that reads an odd value need only wait for that run to end.
std::atomic<uint32_t> osc_runs_seq{0};
std::atomic<uint32_t> effect_runs_seq{0};

// Stack of the audio-thread runs (they run one at a time); starts cleared.
alignas(16) uint8_t audio_stack[CC_AUDIO_STACK_BYTES];

// Waits until no run that may have seen the flag set is still in progress. Returns at
// once when none runs; otherwise for as long as that one run takes.
void wait_for_runs(const std::atomic<uint32_t>& seq) {
    const uint32_t seen = seq.load(std::memory_order_seq_cst);
    if (!(seen & 1)) return;
    while (seq.load(std::memory_order_seq_cst) == seen) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void detach(cc_slot& s, const std::atomic<uint32_t>& seq) {
    s.active.store(0, std::memory_order_seq_cst);
    wait_for_runs(seq);
    s.target = cc_attach_target{};
}

void fill(cc_slot& s, const cc_attach_target& target) {
    s.target = target;
    s.runs.store(0, std::memory_order_relaxed);
    s.error.store(nullptr, std::memory_order_relaxed);
}

cc_run_stats stats_of(const cc_slot& s) {
    return {s.active.load(std::memory_order_acquire) != 0, s.runs.load(std::memory_order_relaxed),
            s.error.load(std::memory_order_relaxed)};
}

// Makes the table cover at least `needed` oscillators (at least one). False when
// out of memory.
bool grow_states(uint32_t needed) {
    needed = std::max<uint32_t>(needed, 1);
    cc_osc_states* old = states.load(std::memory_order_acquire);
    if (old && old->count >= needed) return true;
    const size_t bytes = offsetof(cc_osc_states, entry) + sizeof(cc_osc_state) * needed;
    auto* grown = static_cast<cc_osc_states*>(std::calloc(1, bytes));
    if (!grown) return false;
    grown->count = needed;
    grown->replaced = old;
    if (old) std::memcpy(grown->entry, old->entry, sizeof(cc_osc_state) * old->count);
    states.store(grown, std::memory_order_seq_cst);
    return true;
}

cc_osc_state* state_of(uint16_t osc) {
    cc_osc_states* t = states.load(std::memory_order_acquire);
    return t && osc < t->count ? &t->entry[osc] : nullptr;
}

// Clamps to 0..hi (below 0 and NaN give 0) and scales, truncating toward zero.
int32_t scaled(double v, double hi, double scale) {
    if (!(v > 0)) return 0;
    return static_cast<int32_t>(std::min(v, hi) * scale);
}

// Frequency x 2^32 / 44100, truncated, low 32 bits.
uint32_t phase_step(double hz) {
    const double v = hz * 97391.54866213152;
    if (!(v > 0)) return 0;
    if (v < 9.2e18) return static_cast<uint32_t>(static_cast<uint64_t>(v));
    return static_cast<uint32_t>(std::fmod(v, 4294967296.0));
}

void fill_params(int32_t* p, uint16_t osc, const yva_osc* o, const yva_osc_control* c, const cc_osc_state* st,
                 int slot) {
    std::memset(p, 0, 32 * sizeof(int32_t));
    const double hz = yva_freq_of_logfreq(c->logfreq);
    p[0] = osc;
    p[1] = st->note_on;
    p[2] = o->note_off_time != YVA_NO_TIME;
    p[3] = static_cast<int32_t>(st->samples);
    p[4] = YVA_SAMPLE_RATE;
    p[5] = static_cast<int32_t>(phase_step(hz));
    p[6] = static_cast<int32_t>(st->phase);
    p[7] = scaled(hz, 32767, 65536);
    const float note = o->midi_note;
    p[8] = note >= 0 && note < 128 ? static_cast<int32_t>(note * 256.0f) : -1;
    p[9] = scaled(o->velocity, 16, 32768);
    p[10] = scaled(c->prev_amp, 64, 8388608.0);
    p[11] = scaled(c->amp, 64, 8388608.0);
    p[12] = (p[11] - p[10]) / 64;
    p[13] = scaled(c->duty, 1, 32768);
    p[14] = scaled(c->pan, 1, 32768);
    p[15] = scaled(c->feedback, 16, 32768);
    p[16] = scaled(yva_freq_of_logfreq(c->filter_logfreq), 30000, 1);
    p[17] = scaled(c->resonance, 64, 256);
    p[18] = slot;
    p[19] = o->bus;
    std::memcpy(p + 24, st->state, sizeof st->state);
}

// Runs one function on the audio thread over the mapped block; the fault message or null.
const char* run_on_audio_thread(const cc_attach_target& t, uint8_t* block, uint32_t block_bytes, uint32_t a1,
                                uint32_t a2, int32_t* params) {
    cc_machine m;
    cc_machine_init(&m, audio_stack, CC_AUDIO_STACK_BYTES, t.image, t.image_bytes, t.code);
    cc_machine_map(&m, CC_BUFFER_BASE, block_bytes, block, true);
    if (params) cc_machine_map(&m, CC_PARAM_BASE, 32 * sizeof(int32_t), reinterpret_cast<uint8_t*>(params), true);
    const uint32_t args[3] = {CC_BUFFER_BASE, a1, a2};
    cc_vm_run(&m, CC_IMAGE_BASE + static_cast<uint32_t>(t.entry), args, 3, CC_AUDIO_BUDGET);
    return m.error;
}

void op_nothing() {}

void op_note_on(uint16_t osc, float) {
    cc_osc_state* st = state_of(osc);
    const yva_osc* o = yva_osc_at(osc);
    if (!st || !o) return;
    const float f = o->phase;
    st->phase = f > 0 && f < 1 ? static_cast<uint32_t>(static_cast<double>(f) * 4294967296.0) : 0;
    st->samples = 0;
    st->note_on = 1;
    std::memset(st->state, 0, sizeof st->state);
}

void op_note_off(uint16_t osc) {
    if (yva_osc* o = yva_osc_at(osc)) yva_osc_release(o);
}

void op_mod_trigger(uint16_t) {}

int32_t op_mod_value(uint16_t) { return 0; }

// Engine start: the state table grows to the oscillators of the new configuration
// (the audio thread is idle while the engine starts).
void op_init() {
    if (states.load(std::memory_order_acquire)) grow_states(static_cast<uint32_t>(yva_osc_slots()));
}

}  // namespace

const yva_custom_osc cc_custom_osc = {op_init,        op_nothing,    op_note_on,  op_note_off,
                                      op_mod_trigger, cc_osc_render, op_mod_value};

uint32_t cc_osc_state_count() {
    cc_osc_states* t = states.load(std::memory_order_acquire);
    return t ? t->count : 0;
}

int cc_osc_attach(int slot, const cc_attach_target& target) {
    if (!grow_states(static_cast<uint32_t>(yva_osc_slots()))) return CC_ATTACH_NO_MEMORY;
    const yva_custom_osc* installed = yva_custom_table();
    if (!installed)
        yva_set_custom_osc(&cc_custom_osc);
    else if (installed != &cc_custom_osc)
        return CC_ATTACH_TAKEN;
    cc_slot& s = slots[slot];
    fill(s, target);
    s.active.store(1, std::memory_order_seq_cst);
    return CC_ATTACH_OK;
}

void cc_osc_detach(int slot) { detach(slots[slot], osc_runs_seq); }

cc_run_stats cc_osc_stats(int slot) { return stats_of(slots[slot]); }

const uint8_t* cc_osc_image(int slot) { return slots[slot].target.image; }

void cc_effect_attach(const cc_attach_target& target, uint16_t bus) {
    fill(effect.run, target);
    effect.bus = bus;
    const yva_bus_hook_fn current = yva_hook(yva_global.config.bus_hook);
    if (current != cc_effect_hook) {
        effect.previous.store(current, std::memory_order_release);
        yva_set_hook(yva_global.config.bus_hook, cc_effect_hook);
    }
    effect.run.active.store(1, std::memory_order_seq_cst);
}

void cc_effect_detach() { detach(effect.run, effect_runs_seq); }

cc_run_stats cc_effect_stats() { return stats_of(effect.run); }

const uint8_t* cc_effect_image() { return effect.run.target.image; }

void cc_synth_release(const uint8_t* image) {
    if (!image) return;
    if (effect.run.target.image == image) cc_effect_detach();
    for (int k = 0; k < CC_SLOTS; k++)
        if (slots[k].target.image == image) cc_osc_detach(k);
}

int32_t cc_osc_render(int32_t* block, uint16_t osc) {
    yva_osc* o = yva_osc_at(osc);
    if (!o) return 0;
    yva_osc_control* c = yva_global.controls[osc];
    const int slot = static_cast<uint16_t>(o->preset) < CC_SLOTS ? static_cast<uint16_t>(o->preset) : 0;
    cc_slot& s = slots[slot];
    int32_t peak = 0;

    osc_runs_seq.fetch_add(1, std::memory_order_seq_cst);
    cc_osc_state* st = state_of(osc);
    if (s.active.load(std::memory_order_seq_cst) && st && (c->amp != 0 || c->prev_amp != 0)) {
        const cc_attach_target t = s.target;
        alignas(8) int32_t params[32];
        fill_params(params, osc, o, c, st, slot);
        const char* error = run_on_audio_thread(t, reinterpret_cast<uint8_t*>(block), YVA_BLOCK * sizeof(int32_t),
                                                YVA_BLOCK, CC_PARAM_BASE, params);
        if (error) {
            s.error.store(error, std::memory_order_relaxed);
            s.active.store(0, std::memory_order_release);
            std::memset(block, 0, YVA_BLOCK * sizeof(int32_t));
        }
        std::memcpy(st->state, params + 24, sizeof st->state);
        st->phase += 64u * static_cast<uint32_t>(params[5]);
        st->samples += 64;
        st->note_on = 0;
        for (int i = 0; i < YVA_BLOCK; i++)
            if (block[i] != INT32_MIN) peak = std::max(peak, block[i] < 0 ? -block[i] : block[i]);
        s.runs.fetch_add(1, std::memory_order_relaxed);
    }
    c->prev_amp = c->amp;
    osc_runs_seq.fetch_add(1, std::memory_order_seq_cst);
    return peak;
}

void cc_effect_hook(uint16_t bus, int32_t* block, int count) {
    // A chain that leads back here (a hook installed after this one and then
    // passed over by a new attach) runs each link once.
    static bool inside = false;
    if (inside) return;
    inside = true;
    const yva_bus_hook_fn previous = effect.previous.load(std::memory_order_acquire);
    if (previous && previous != cc_effect_hook) previous(bus, block, count);

    cc_slot& s = effect.run;
    effect_runs_seq.fetch_add(1, std::memory_order_seq_cst);
    if (s.active.load(std::memory_order_seq_cst) && bus == effect.bus && count > 0) {
        const cc_attach_target t = s.target;
        const uint32_t frames = static_cast<uint32_t>(count);
        const char* error = run_on_audio_thread(t, reinterpret_cast<uint8_t*>(block), frames * 8, frames, 2, nullptr);
        if (error) {
            s.error.store(error, std::memory_order_relaxed);
            s.active.store(0, std::memory_order_release);
        }
        s.runs.fetch_add(1, std::memory_order_relaxed);
    }
    effect_runs_seq.fetch_add(1, std::memory_order_seq_cst);
    inside = false;
}
