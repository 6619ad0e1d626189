// One audio block: oscillators into their buses, bus hooks, mix, soft clip, clock.
#include "yva_render.h"
#include "yva_cv.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "yva_bus.h"
#include "yva_control.h"
#include "yva_delta.h"
#include "yva_dist.h"
#include "yva_fx.h"
#include "yva_hooks.h"
#include "yva_osc.h"
#include "yva_patches.h"
#include "yva_queue.h"
#include "yva_sequencer.h"
#include "yva_state.h"
#include "yva_tables.h"
#include "yva_waves.h"

namespace {

// Renders audio block by block. yva_render_block first brings sequencer steps, triggers, posted
// jobs and queued changes up to date, so they shape the block about to sound. Each sounding
// top-level oscillator then renders itself and its chain into a scratch buffer, which is panned
// into its bus. The output stage runs the bus effects, mixes the buses to 16-bit stereo and only
// then advances the clock. Everything works on yva_global, and the block counter in it is accessed
// atomically because other threads derive the time from it.
constexpr int32_t kQuiet = 8387;  // 0.001 of full scale

inline int32_t magnitude(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

// An oscillator's distortion, then its filter; a filter of an oscillator that is no
// longer sounding starts from rest next time.
int32_t distort_and_filter(int32_t* block, yva_osc* o, int32_t peak) {
    // Distortion reports a new peak that replaces the incoming one, and the filter is handed that
    // value, so the order of these two lines matters.
    if (o->dist_flags) peak = yva_osc_dist(block, o);
    if (o->filtype) peak = yva_osc_filter(block, o, peak);
    if (o->status != YVA_ON) yva_osc_filter_clear(o);
    return peak;
}

// Level of the voice that owns an oscillator: oscillators outside any voice play at 1.0.
float voice_level(int osc) { return yva_osc_voice_level(osc); }

void shift_time(uint32_t& t, uint32_t shift) {
    // YVA_NO_TIME marks an unset time; shifting it would turn it into an ordinary time.
    if (t != YVA_NO_TIME) t -= shift;
}

// Restarts the time base at 0: queued changes keep their distance from now, and the
// oscillators' times move with the clock so held notes and releases go on unchanged.
void rebase() {
    yva_engine_lock();
    const uint32_t now = yva_sysclock();
    // Queue times count in yva_sysclock units, unlike the oscillator times below, which shift by
    // samples. With now at 5000, a change at 5200 moves to 200, and an overdue one at 4990 becomes
    // 0 and stays due. The signed difference also copes with a clock that has wrapped, and the
    // list stays sorted.
    for (delta* d = yva_global.deltas_queue; d; d = d->next) d->time = (int32_t)(d->time - now) > 0 ? d->time - now : 0;
    // Taken before sample_clock is zeroed below, since every oscillator time moves by this amount.
    const uint32_t shift = yva_global.sample_clock;
    const int slots = yva_osc_slots();
    for (int i = 0; i < slots; i++) {
        yva_osc* o = yva_global.oscs[i];
        if (!o) continue;
        shift_time(o->note_on_time, shift);
        shift_time(o->note_off_time, shift);
        shift_time(o->render_stamp, shift);
        shift_time(o->control_stamp, shift);
        shift_time(o->mod_cache_time, shift);
    }
    std::atomic_ref<uint32_t>(yva_global.block_counter).store(0, std::memory_order_relaxed);
    yva_global.sample_clock = 0;
    yva_global.seconds = 0;
    std::atomic_ref<uint32_t>(yva_global.seq_tick).store(0, std::memory_order_relaxed);
    yva_sequencer_retime();
    yva_global.rebase_request = 0;
    yva_engine_unlock();
}

// After a top-level oscillator stopped: it and the stopped ones down its chain go off.
void settle_stopped(yva_osc* o) {
    // The count bounds the walk, so a chain that links back to itself still ends.
    for (int n = yva_osc_slots(); o && n > 0; n--) {
        if (o->status != YVA_ON) {
            yva_osc_reset_control(yva_global.controls[o->index]);
            yva_osc_reset_runtime(o);
        }
        o = o->chained == YVA_NO_OSC ? nullptr : yva_osc_at(o->chained);
    }
}

void render_oscillators() {
    const int max_oscs = yva_global.config.max_oscs;
    const int max_buses = yva_global.config.max_buses;
    for (int b = 0; b <= yva_global.highest_bus; b++)
        std::memset(yva_global.bus_buffers[b], 0, 2 * YVA_BLOCK * sizeof(int32_t));

    int32_t max_peak = 0;
    for (int i = 0; i < max_oscs; i++) {
        yva_osc* o = yva_global.oscs[i];
        // Chained oscillators are rendered by the oscillator they hang from.
        if (!o || o->status != YVA_ON || o->role == YVA_ROLE_CHAINED) continue;
        // An oscillator assigned to a bus that is not configured plays on bus 0.
        int bus = o->bus < max_buses ? o->bus : 0;
        // The loop at the top cleared only the buses in use so far. Newly reached ones, including
        // any skipped in between, are cleared here before the output stage mixes them.
        if (bus > yva_global.highest_bus) {
            for (int b = yva_global.highest_bus + 1; b <= bus; b++)
                std::memset(yva_global.bus_buffers[b], 0, 2 * YVA_BLOCK * sizeof(int32_t));
            yva_global.highest_bus = (uint16_t)bus;
        }
        int32_t* scratch = yva_global.scratch_buffers[bus];
        std::memset(scratch, 0, YVA_BLOCK * sizeof(int32_t));
        int32_t peak = yva_render_osc(i, scratch);
        max_peak = std::max(max_peak, peak);
        const yva_osc_control* c = yva_global.controls[i];
        // Pan is copied before settle_stopped, which resets the controls, so a stopping
        // oscillator's last block keeps its position.
        float prev_pan = c->prev_pan, pan = c->pan;
        if (o->status != YVA_ON) settle_stopped(o);
        // A hook that returns true has taken the block over, and it is left out of the bus.
        if (auto hook = yva_hook(yva_global.config.osc_hook); hook && hook((uint16_t)i, scratch, YVA_BLOCK)) continue;
        yva_pan_mix(yva_global.bus_buffers[bus], scratch, prev_pan, pan, voice_level(i));
    }

    if (yva_global.config.features & YVA_FEATURE_CHORUS) {
        for (int b = 0; b <= yva_global.highest_bus; b++) {
            const int slot = max_oscs + b;
            if (!yva_global.oscs[slot]) continue;  // made when the bus's chorus is first set up
            yva_osc_control_update(slot);
            yva_bus_state* s = yva_global.bus_states[b];
            // With the level at zero the buffer is neither cleared nor rendered, and keeps its old
            // contents.
            if (s->chorus_level != 0 && s->chorus_lfo) {
                std::memset(s->chorus_lfo, 0, YVA_BLOCK * sizeof(int32_t));
                yva_render_osc(slot, s->chorus_lfo);
            }
        }
    }

    if (yva_global.debug_once) {
        yva_global.debug_once = 0;
        std::fprintf(stderr, "time %u core %d bus 0 max_max=%.3f post-eq max=%.3f\n", yva_global.sample_clock, 0,
                     max_peak / 8388608.0, yva_block_peak(yva_global.bus_buffers[0], YVA_BLOCK) / 8388608.0);
    }
}

void capture(const int16_t* out) {
    if (yva_global.transfer_mode != YVA_TRANSFER_CAPTURE) return;
    uint32_t len = yva_global.transfer_length, cap = yva_global.transfer_capacity;
    // Sizes are in bytes: 256 is one block of 64 stereo 16-bit frames. With capacity 600 and
    // length 512, only the last 88 bytes are copied; the length then becomes 768, which ends the
    // capture.
    uint32_t n = len + 256 < cap ? 256 : (cap > len ? cap - len : 0);
    const void* src = yva_global.transfer_source == 1   ? (const void*)out
                      : yva_global.transfer_source == 2 ? (const void*)yva_global.audio_in
                                                        : nullptr;
    if (src && n && yva_global.transfer_buffer) std::memcpy(yva_global.transfer_buffer + len, src, n);
    yva_global.transfer_length = len + 256;
    if (yva_global.transfer_length >= cap) yva_global.transfer_mode = YVA_TRANSFER_IDLE;
}

void output_stage() {
    if (yva_global.rebase_request) rebase();
    if (auto hook = yva_hook(yva_global.config.block_hook)) hook();

    // Two output blocks alternate, so the block returned last time stays intact while this one is
    // written.
    yva_global.out_current ^= 1;
    int16_t* out = yva_global.out_blocks[yva_global.out_current];
    const int buses = yva_global.highest_bus + 1;

    for (int b = 0; b < buses; b++) {
        yva_bus_effects(b, yva_global.bus_buffers[b]);
        if (auto hook = yva_hook(yva_global.config.bus_hook)) hook((uint16_t)b, yva_global.bus_buffers[b], YVA_BLOCK);
    }

    for (int b = 0; b < buses; b++) {
        // Volume 1.0 gives 16384 * 819 >> 4 = 838656, about a tenth of full scale. After the
        // shifts in the mix, a full-scale bus then reaches about 3264 of 32767, which leaves
        // headroom for summing.
        int64_t g = ((int64_t)(yva_sat_i32((double)yva_global.bus_volume[b] * 8388608.0) >> 9) * 819) >> 4;
        yva_global.mix_gain[b] = yva_sat_i64(g);
    }
    for (int i = 0; i < YVA_BLOCK; i++) {
        // The sums are 64-bit and saturate once after the last bus, so loud buses of opposite sign
        // can cancel instead of clipping early.
        int64_t left = 0, right = 0;
        for (int b = 0; b < buses; b++) {
            const int32_t* buf = yva_global.bus_buffers[b];
            const int64_t g = yva_global.mix_gain[b] >> 12;
            left += (int64_t)(buf[i] >> 11) * g;
            right += (int64_t)(buf[YVA_BLOCK + i] >> 11) * g;
        }
        out[2 * i] = yva_soft_clip(yva_sat_i64(left));
        out[2 * i + 1] = yva_soft_clip(yva_sat_i64(right));
    }

    capture(out);

    // Other threads read the clock (yva_sysclock) while the audio thread advances it.
    std::atomic_ref<uint32_t>(yva_global.block_counter).store(yva_global.block_counter + 1, std::memory_order_relaxed);
    yva_global.sample_clock = yva_global.block_counter * (uint32_t)YVA_BLOCK;
    yva_global.seconds = (float)yva_global.sample_clock * (1.0f / 44100.0f);
    yva_global.last_out = out;
}

}  // namespace

int16_t yva_soft_clip(int32_t sum) {
    uint32_t m = (uint32_t)((sum < 0 ? -(int64_t)sum : (int64_t)sum) >> 8);
    // Linear up to 29490, then the table bends the curve up to 34404, and beyond that the output
    // is 32767. A sum of 8000000 gives m = 31250 and reads table entry 1759. The sign is put back
    // afterwards, so both halves are symmetric.
    int32_t v = m <= 29490 ? (int32_t)m : m > 34404 ? 32767 : yva_soft_clip_table[m - 29491];
    return (int16_t)(sum < 0 ? -v : v);
}

void yva_pan_mix(int32_t* bus, const int32_t* scratch, float prev_pan, float pan, float level) {
    // NaN fails p == p and becomes the centre.
    auto clamp01 = [](float p) { return p == p ? std::clamp(p, 0.0f, 1.0f) : 0.5f; };
    float p0 = clamp01(prev_pan), p1 = clamp01(pan);
    // Square-root gains keep the power constant across the pan range: 0 is full left, 1 full
    // right, and 0.5 gives each side about 0.707.
    int32_t gl = yva_q23(level * yva_fast_sqrt(1.0f - p0)), gr = yva_q23(level * yva_fast_sqrt(p0));
    int32_t gl1 = yva_q23(level * yva_fast_sqrt(1.0f - p1)), gr1 = yva_q23(level * yva_fast_sqrt(p1));
    // One 64th of the gain change is added per sample, gliding from the old pan to the new over
    // the block to avoid a click. The shift by 6 must match YVA_BLOCK.
    int32_t dl = (int32_t)(((int64_t)gl1 - gl) >> 6), dr = (int32_t)(((int64_t)gr1 - gr) >> 6);
    int32_t* right = bus + YVA_BLOCK;
    for (int i = 0; i < YVA_BLOCK; i++) {
        // The shifts by 11 and 12 together remove the 23 fraction bits of the product: 4096 * 2048
        // is full scale again.
        int64_t s = scratch[i] >> 11;
        bus[i] = yva_sat_i64(bus[i] + (gl >> 12) * s);
        right[i] = yva_sat_i64(right[i] + (gr >> 12) * s);
        gl += dl;
        gr += dr;
    }
}

int32_t yva_render_osc(int slot, int32_t* scratch) {
    yva_osc* o = yva_global.oscs[slot];
    const uint32_t now = yva_now_samples();
    if (o->render_stamp == now) return 0;  // already rendered this block
    // Stamped before the chain is followed, so a chain that loops back here returns 0 instead of
    // recursing forever.
    o->render_stamp = now;
    yva_osc_control* c = yva_global.controls[slot];
    int32_t peak = 0;

    if (o->amp_coefs[0] != 0) {
        yva_osc_control_update(slot);
        // A nonzero prev_amp still renders when amp has reached zero, so the level can ramp down
        // rather than cut off.
        if ((c->amp != 0 || c->prev_amp != 0) && o->wave != YVA_WAVE_AMP_STAGE) peak = yva_render_wave(scratch, slot);
    }
    // An amp stage waits with its distortion and filter until its chain has been added to the
    // scratch, because it processes the whole sum.
    if (o->wave != YVA_WAVE_AMP_STAGE) peak = distort_and_filter(scratch, o, peak);

    if (o->chained != YVA_NO_OSC) {
        yva_osc* ch = yva_osc_at(o->chained);
        if (ch && ch->status == YVA_ON) peak = std::max(peak, yva_render_osc(o->chained, scratch));
    }
    if (o->wave == YVA_WAVE_AMP_STAGE) peak = distort_and_filter(scratch, o, yva_render_amp_stage(scratch, slot));

    // Only a released note may stop this way; a quiet passage in a held one does not end it. The
    // whole chain is marked stopping, and render_oscillators resets it once the top-level call
    // returns.
    if (o->note_off_time != YVA_NO_TIME && peak <= kQuiet && o->stop_when_quiet) {
        yva_osc* p = o;
        for (int n = yva_osc_slots(); p && n > 0; n--) {
            yva_osc_control* pc = yva_global.controls[p->index];
            p->status = YVA_STOPPING;
            pc->filter_logfreq = 0;
            pc->resonance = 0.7f;
            p->phase_acc = 0;
            p = p->chained == YVA_NO_OSC ? nullptr : yva_osc_at(p->chained);
        }
    }
    return peak;
}

int16_t* yva_render_block() {
    if (!yva_global.running || !yva_global.oscs || !yva_global.bus_buffers || !yva_global.bus_states ||
        !yva_global.out_blocks[0] || !yva_global.out_blocks[1])
        return yva_global.last_out;  // a start that failed half-way renders nothing
    // Block start: due sequencer steps and CV triggers (with their layers), then the
    // jobs posted for the audio thread and the due changes.
    yva_sequencer_catch_up();
    yva_cv_trigger_step();
    yva_run_posted_jobs();
    yva_apply_due_deltas();
    render_oscillators();
    output_stage();
    return yva_global.last_out;
}

void yva_run_block_start_steps() {
    if (yva_tl_audio_thread) return;  // already inside a block's steps
    // With live audio, the posted job runs inside yva_render_block after the sequencer and
    // triggers, so only the due changes remain to be applied.
    if (yva_live_running()) {
        // The block that takes the job has just run its sequencer steps and triggers.
        yva_run_on_audio([](void*) { yva_apply_due_deltas(); }, nullptr);
        return;
    }
    // Without live audio the caller runs the steps itself, in the order yva_render_block uses.
    yva_sequencer_catch_up();
    yva_cv_trigger_step();
    yva_apply_due_deltas();
}

uint32_t yva_sysclock() {
    const uint32_t blocks = std::atomic_ref<uint32_t>(yva_global.block_counter).load(std::memory_order_relaxed);
    // Milliseconds, rounded down: 64 samples * 1000 / 44100 per block, so 690 blocks give 1001.
    // The product needs 64 bits, as it would overflow 32 after about 97 seconds.
    return (uint32_t)((uint64_t)blocks * 64000 / 44100);
}

void yva_set_external_input(const int16_t* samples) {
    // Expects a full block of stereo samples; input is ignored while no buffer exists.
    if (yva_global.external_in) std::memcpy(yva_global.external_in, samples, 2 * YVA_BLOCK * sizeof(int16_t));
}
