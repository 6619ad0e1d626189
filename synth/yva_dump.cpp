// Debug dump of the queue and the engine state. The state is copied where it is
// consistent (on the audio thread while live audio runs) and printed afterwards.
#include "yva_dump.h"
#include "yva_cv.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "yva_bus.h"
#include "yva_control.h"
#include "yva_mappings.h"
#include "yva_midi.h"
#include "yva_osc.h"
#include "yva_patches.h"
#include "yva_queue.h"
#include "yva_sequencer.h"
#include "yva_serialize.h"
#include "yva_state.h"
#include "yva_synths.h"

namespace {

constexpr int kQueueShown = 25;
constexpr int kOscsShown = 10;
constexpr int kBusesShown = 64;

// The breakpoints get arrays of their own, so printing reads these copies and not the oscillator's
// storage while the audio thread may be changing it.
struct OscCopy {
    bool present;
    yva_osc osc;
    yva_osc_control control;
    int32_t times[2][YVA_BP_MAX];
    float values[2][YVA_BP_MAX];
};

struct Snapshot {
    int level;
    int buses;
    float volume[kBusesShown];
    float bend;
    float eq[3];
    OscCopy oscs[kOscsShown];
};

// Copies and does no printing, because it may run on the audio thread, where slow output would
// hold up rendering.
void take(void* ctx) {
    Snapshot* s = (Snapshot*)ctx;
    yva_global.debug_once = (uint8_t)(s->level > 0 ? s->level : 0);
    // Below level 2 the other fields keep whatever an earlier dump left in them; the printing code
    // uses them from level 2 up only.
    if (s->level < 2) return;
    // No volume array means no buses to copy. The count is then cut to 64 to fit the snapshot.
    s->buses = yva_global.bus_volume ? yva_global.config.max_buses : 0;
    if (s->buses > kBusesShown) s->buses = kBusesShown;
    for (int b = 0; b < s->buses; b++) s->volume[b] = yva_global.bus_volume[b];
    s->bend = yva_global.pitch_bend;
    if (yva_global.bus_states && yva_global.bus_states[0]) {
        const yva_bus_state* b = yva_global.bus_states[0];
        // Q23 to float: 8388608 prints as 1.0.
        s->eq[0] = b->eq_low / 8388608.0f;
        s->eq[1] = b->eq_mid / 8388608.0f;
        s->eq[2] = b->eq_high / 8388608.0f;
    }
    for (int i = 0; i < kOscsShown; i++) {
        OscCopy& c = s->oscs[i];
        const yva_osc* o = yva_osc_at(i);
        c.present = o != nullptr;
        // Only the present flag is valid for a missing oscillator, and print_osc tests it before
        // anything else.
        if (!o) continue;
        c.osc = *o;
        c.control = *yva_global.controls[i];
        for (int k = 0; k < 2; k++) {
            int n = o->bp_capacity[k] < YVA_BP_MAX ? o->bp_capacity[k] : YVA_BP_MAX;
            // The copied capacity is lowered to the number of entries really copied, since
            // print_osc uses it as its loop bound over the fixed arrays.
            c.osc.bp_capacity[k] = (uint8_t)n;
            std::memcpy(c.times[k], o->bp_times[k], n * sizeof(int32_t));
            std::memcpy(c.values[k], o->bp_values[k], n * sizeof(float));
        }
    }
}

void print_vector(const char* name, const float* v) {
    std::fprintf(stderr, "  %s:", name);
    for (int i = 0; i < YVA_COEFS; i++) std::fprintf(stderr, " %.3f", v[i]);
    std::fprintf(stderr, "\n");
}

void print_osc(int i, const OscCopy& c, int level) {
    if (!c.present) {
        std::fprintf(stderr, "osc %u not defined\n", (unsigned)i);
        return;
    }
    const yva_osc& o = c.osc;
    std::fprintf(stderr,
                 "osc %u: status %u role %u wave %u mode %u mod_source %u,%u velocity %f logratio %f feedback %f "
                 "filtype %u resonance %f portamento_alpha %f chained %u algo %u algo_source %u,%u,%u,%u,%u,%u  \n",
                 (unsigned)i, o.status, o.role, o.wave, o.mode, o.mod_source[0], o.mod_source[1], o.velocity,
                 o.logratio, o.feedback, o.filtype, o.resonance, o.portamento_alpha, o.chained, o.algo,
                 (uint16_t)o.algo_source[0], (uint16_t)o.algo_source[1], (uint16_t)o.algo_source[2],
                 (uint16_t)o.algo_source[3], (uint16_t)o.algo_source[4], (uint16_t)o.algo_source[5]);
    print_vector("amp_coefs", o.amp_coefs);
    print_vector("lfr_coefs", o.lfr_coefs);
    print_vector("flf_coefs", o.flf_coefs);
    print_vector("dut_coefs", o.dut_coefs);
    print_vector("pan_coefs", o.pan_coefs);
    print_vector("dsd_coefs", o.dsd_coefs);
    print_vector("dsm_coefs", o.dsm_coefs);
    // Breakpoints and the current control values are added from level 4 on.
    if (level < 4) return;
    for (int k = 0; k < 2; k++) {
        std::fprintf(stderr, "  eg%u (type %u): ", (unsigned)k, o.eg_type[k]);
        for (int j = 0; j < o.bp_capacity[k]; j++) std::fprintf(stderr, "%i: %f ", c.times[k][j], c.values[k][j]);
        std::fprintf(stderr, "\n");
    }
    const yva_osc_control& m = c.control;
    std::fprintf(stderr,
                 "mod osc %u: amp: %f, logfreq %f duty %f filter_logfreq %f resonance %f fb/bw %f pan %f state %u\n",
                 (unsigned)i, m.amp, m.logfreq, m.duty, m.filter_logfreq, m.resonance, m.feedback, m.pan, m.state);
}

}  // namespace

// Levels add up: 1 prints the queue and sequencer, 2 the global values and first ten oscillators,
// 4 their breakpoints, 5 patches, 6 mappings, MIDI channels and CV triggers, 7 the synths as wire
// text. Level 0 or less only clears debug_once.
void yva_debug_dump(int level) {
    if (!yva_global.running) return;
    // Static storage also keeps the address handed to the audio thread valid whatever happens to
    // the wait, which is bounded.
    static Snapshot s;  // large; the dump is a debugging aid, not re-entered
    static std::mutex one_dump;
    // Held until printing ends, so a second caller can neither overwrite the snapshot while it is
    // being printed nor mix its lines into this dump.
    std::lock_guard<std::mutex> lock(one_dump);
    s.level = level;
    // Runs at every level, because take also sets debug_once.
    yva_run_on_audio(take, &s);
    if (level < 1) return;

    delta entries[kQueueShown];
    uint32_t length = 0;
    // The queue is read after the state and in a separate step, so the two parts of a dump can be
    // from different moments.
    const int n = yva_queue_snapshot(entries, kQueueShown, &length);
    for (int i = 0; i < n; i++) {
        uint32_t bits;
        // An entry does not say whether its value is a float or an integer, so both readings are
        // printed. The copy gets the raw bits without reading the union through the wrong member.
        std::memcpy(&bits, &entries[i].value, sizeof bits);
        std::fprintf(stderr, "%u time %u osc %u param %d - %f %u\n", (unsigned)i, entries[i].time, entries[i].osc,
                     (int)entries[i].parameter, entries[i].value.f, bits);
    }
    std::fprintf(stderr, "deltas_queue len %i, free len %i\n", (int)length, (int)yva_delta_free_count());
    yva_sequencer_debug();
    if (level >= 2) {
        std::fprintf(stderr, "global: volume");
        for (int b = 0; b < s.buses; b++) std::fprintf(stderr, " %.3f", s.volume[b]);
        std::fprintf(stderr, " bend %f bus 0 eq: %f %f %f \n", s.bend, s.eq[0], s.eq[1], s.eq[2]);
        for (int i = 0; i < kOscsShown; i++) print_osc(i, s.oscs[i], level);
    }
    if (level >= 5) yva_patch_debug();
    if (level >= 6) {
        yva_mappings_debug();
        yva_midi_debug_channels();
        yva_cv_trigger_debug();
    }
    if (level >= 7) {
        for (int n = 0; n < 32; n++) {
            if (!yva_synth_quiet(n)) continue;
            std::fprintf(stderr, "synth %d:\n", n);
            yva_event e;
            char line[YVA_COMMAND_TEXT];
            for (int c = 0;;) {
                // c is a cursor: each call fills one event and returns where to go on, with 0
                // after the last. The event is printed before the test, so the last one is not
                // lost and each synth listed prints at least one line.
                c = yield_synth_events(n, &e, true, c);
                yva_event_to_text(&e, line, sizeof line, false);
                std::fprintf(stderr, "%s\n", line);
                if (c == 0) break;
            }
        }
    }
    std::fprintf(stderr, "\n");
}
