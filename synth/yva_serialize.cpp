// The event serializer.
#include "yva_serialize.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yva_bus.h"
#include "yva_control.h"
#include "yva_cv.h"
#include "yva_mappings.h"
#include "yva_osc.h"
#include "yva_patches.h"
#include "yva_state.h"
#include "yva_synths.h"

namespace {

constexpr float kNaN = __builtin_nanf("");

bool any_set(const float* v, int n) {
    for (int i = 0; i < n; i++)
        if (yva_is_set(v[i])) return true;
    return false;
}

// Appends formatted text, never past the buffer; counts only what was written and
// notes when something did not fit.
struct Out {
    char* buf;
    size_t size;
    size_t len = 0;
    bool cut = false;
    // Once only the terminator's byte is left, further calls just set cut and return, so callers
    // can go on adding without checking.
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (len + 1 >= size) {
            cut = true;
            return;
        }
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, size - len, fmt, ap);
        va_end(ap);
        if (n <= 0) return;
        if ((size_t)n >= size - len) cut = true;
        // vsnprintf returns the length it wanted. With size 8, len 5 and a 4-character text, 3
        // bytes are left: two characters and the terminator are written, cut is set and len
        // becomes 7, not 9.
        len += (size_t)n < size - len ? (size_t)n : size - len - 1;
    }
    void number(const char* prefix, float v) {
        char text[64];
        yva_format_number(text, sizeof text, prefix, v);
        add("%s", text);
    }
    // A list up to its last set element, unset ones written as nothing.
    void list(const char* prefix, const float* v, int n) {
        // Trailing unset elements are dropped but inner ones keep their comma, because position
        // names the element: 1, unset, 0.5, unset after prefix a becomes a1,,0.5.
        int last = -1;
        for (int i = 0; i < n; i++)
            if (yva_is_set(v[i])) last = i;
        if (last < 0) return;
        add("%s", prefix);
        for (int i = 0; i <= last; i++) {
            if (i) add(",");
            if (yva_is_set(v[i])) number("", v[i]);
        }
    }
};

// The comma comes with the second value, so a lone second one keeps its place: unset and 5 give
// L,5 while 3 and unset give L3.
void pair_u16(Out& o, const char* prefix, const uint16_t* v, uint16_t unset) {
    if (v[0] == unset && v[1] == unset) return;
    o.add("%s", prefix);
    if (v[0] != unset) o.add("%d", v[0]);
    if (v[1] != unset) o.add(",%d", v[1]);
}

// Times and values alternate in one comma list, and a negative time counts as unset. Times 0 and
// 100 with values 1 and unset give "A0,1,100,", where the final comma holds the place of the
// missing value.
void breakpoints(Out& o, const char* prefix, const int32_t* times, const float* values) {
    int last = -1;
    for (int j = 0; j < YVA_EVENT_BPS; j++)
        if (times[j] >= 0 || yva_is_set(values[j])) last = j;
    if (last < 0) return;
    o.add("%s", prefix);
    for (int j = 0; j <= last; j++) {
        if (j) o.add(",");
        if (times[j] >= 0) o.add("%u", (unsigned)times[j]);
        o.add(",");
        if (yva_is_set(values[j])) o.number("", values[j]);
    }
}

void labelled_list(Out& o, const char* label, const float* v, int n) {
    if (!any_set(v, n)) return;
    o.add("%s", label);
    o.list("", v, n);
}

// The oscillator snapshot a serializer reads: the record and its breakpoints, copied on
// the audio thread between blocks.
struct OscCopy {
    bool exists;
    yva_osc o;
    int32_t times[2][YVA_BP_MAX];
    float values[2][YVA_BP_MAX];
    uint8_t count[2];
};

struct CopyJob {
    uint16_t base;
    unsigned count;
    OscCopy* out;
};

void copy_oscs(void* ctx) {
    CopyJob* j = (CopyJob*)ctx;
    for (unsigned i = 0; i < j->count; i++) {
        OscCopy& c = j->out[i];
        const yva_osc* o = yva_osc_at(j->base + (int)i);
        c.exists = o != nullptr;
        if (!o) continue;
        c.o = *o;
        for (int k = 0; k < 2; k++) {
            c.count[k] = o->bp_capacity[k] > YVA_BP_MAX ? YVA_BP_MAX : o->bp_capacity[k];
            for (int b = 0; b < c.count[k]; b++) c.times[k][b] = o->bp_times[k][b], c.values[k][b] = o->bp_values[k][b];
        }
    }
}

// Turns an absolute oscillator number into an offset from the voice's first one: 102 with base 100
// gives 2. The no-oscillator mark has to pass unchanged, or the subtraction would make it look
// like a real number.
uint16_t relative(uint16_t v, uint16_t base) { return v == YVA_NO_OSC ? YVA_NO_OSC : (uint16_t)(v - base); }

// Writes just the fields that differ from a reset oscillator, so an unset field means the default
// and the event describes the sound only relative to a reset one. For a missing oscillator it
// carries the number alone. References to other oscillators are made relative to base.
void event_of_copy(const OscCopy& c, uint16_t base, uint16_t osc, yva_event* e) {
    yva_reset_event(e);
    e->osc = osc;
    if (!c.exists) return;
    const yva_osc& o = c.o;
    // The reset record's values, as yva_osc_reset leaves them.
    static const float amp0[YVA_COEFS] = {1, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    static const float lfr0[YVA_COEFS] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0};
    if (o.wave != YVA_WAVE_SINE) e->wave = o.wave;
    if (o.preset != 0x7FFF) e->preset = o.preset;
    if (o.mode != 0) e->mode = o.mode;
    for (int i = 0; i < YVA_COEFS; i++) {
        if (o.amp_coefs[i] != amp0[i]) e->amp_coefs[i] = o.amp_coefs[i];
        if (o.lfr_coefs[i] != lfr0[i]) e->freq_coefs[i] = i == 0 ? yva_freq_of_logfreq(o.lfr_coefs[0]) : o.lfr_coefs[i];
        if (o.flf_coefs[i] != 0)
            e->filter_freq_coefs[i] = i == 0 ? yva_freq_of_logfreq(o.flf_coefs[0]) : o.flf_coefs[i];
        if (o.dut_coefs[i] != (i == 0 ? 0.5f : 0.0f)) e->duty_coefs[i] = o.dut_coefs[i];
        if (o.pan_coefs[i] != (i == 0 ? 0.5f : 0.0f)) e->pan_coefs[i] = o.pan_coefs[i];
        if (o.dsd_coefs[i] != 0) {
            const float x = o.dsd_coefs[i];
            // The stored drive is a base-2 logarithm. It is limited to -4..4 first, so the event's
            // value lies between 0.0625 and 16; a stored 1 gives 2.
            e->dist_drive_coefs[i] = i == 0 ? std::exp2(x < -4 ? -4 : x > 4 ? 4 : x) : x;
        }
        if (o.dsm_coefs[i] != (i == 0 ? 1.0f : 0.0f)) e->dist_mix_coefs[i] = o.dsm_coefs[i];
    }
    if (o.feedback != 0) e->feedback = o.feedback;
    if (yva_is_set(o.phase)) e->phase = o.phase;
    if (o.sample_offset != 0xFFFF) e->sample_offset = o.sample_offset;
    if (yva_is_set(o.fit)) e->fit = o.fit;
    if (o.fit_search != 0xFFFF) e->fit_search = o.fit_search;
    if (yva_is_set(o.logratio)) e->ratio = std::exp2(o.logratio);
    if (o.resonance != 0.7f) e->resonance = o.resonance;
    // Solves alpha = 1 - 1.4512472 / (ms + 1) for ms. An alpha of 0.985487528 leaves 0.014512472,
    // the quotient is 100 and the result 99; rounding absorbs the float error of alpha.
    if (o.portamento_alpha != 0) e->portamento_ms = (uint16_t)(std::lround(1.4512472 / (1.0 - o.portamento_alpha)) - 1);
    if (o.chained != YVA_NO_OSC) e->chained_osc = relative(o.chained, base);
    for (int k = 0; k < 2; k++)
        if (o.mod_source[k] != YVA_NO_OSC) e->mod_source[k] = relative(o.mod_source[k], base);
    if (o.algo != 0) e->algorithm = o.algo;
    if (o.filtype != 0) e->filter_type = o.filtype;
    if (o.dist_flags & 1) e->dist_clip = 1;
    if (o.dist_flags & 2) e->dist_fold = 1;
    if (o.dist_flags & 4) e->dist_crush = 1;
    if (o.crush_bits != 16) e->dist_bits = o.crush_bits;
    if (o.crush_rate != 1) e->dist_rate = o.crush_rate;
    bool sources = false;
    // A single source brings out all six positions, with the unused ones unset. With base 100, a
    // first source of 101 alone ends up in the letter form as "O1,,,,,".
    for (int16_t s : o.algo_source) sources |= s != 0x7FFF;
    if (sources)
        for (int i = 0; i < 6; i++)
            e->algo_source[i] = o.algo_source[i] == 0x7FFF ? YVA_UNSET_I16 : (int16_t)(o.algo_source[i] - base);
    for (int k = 0; k < 2; k++) {
        // Envelope 0 of a reset oscillator: (0, 1), (0, 0); envelope 1 empty.
        bool fresh = true;
        for (int b = 0; b < c.count[k]; b++) {
            const int32_t t0 = k == 0 && b < 2 ? 0 : -1;
            const float v0 = k == 0 && b == 0 ? 1.0f : k == 0 && b == 1 ? 0.0f : kNaN;
            const float v = c.values[k][b];
            // One differing breakpoint sends out the whole envelope. Two unset values need the
            // yva_is_set half of the test to count as equal, since NaN == NaN is false.
            if (c.times[k][b] != t0 || !(v == v0 || (!yva_is_set(v) && !yva_is_set(v0)))) fresh = false;
        }
        if (fresh) continue;
        for (int b = 0; b < c.count[k] && b < YVA_EVENT_BPS; b++) {
            const int32_t t = c.times[k][b];
            // Sample counts become milliseconds at 44100 samples per second: 4410 gives 100. A
            // negative time becomes the unset mark -1.
            e->eg_times[k][b] = t < 0 ? -1 : (int32_t)std::lround(t / 44.1);
            e->eg_values[k][b] = c.values[k][b];
        }
    }
    if (o.eg_type[0] != 0) e->eg_type[0] = o.eg_type[0];
    if (o.eg_type[1] != 0) e->eg_type[1] = o.eg_type[1];
}

}  // namespace

// Distortion fields serve both oscillators and buses, and osc decides between them: with an
// oscillator addressed they count here, without one they count in yva_event_is_bus_level. An osc
// number alone is not enough to return true, whereas a bus number is.
bool yva_event_is_osc_level(const yva_event* e) {
    const bool addressed = e->osc != YVA_UNSET_U16;
    bool bp = false;
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < YVA_EVENT_BPS; j++) bp |= e->eg_times[k][j] >= 0 || yva_is_set(e->eg_values[k][j]);
    bool sources = false;
    for (int16_t s : e->algo_source) sources |= s != YVA_UNSET_I16;
    const bool dist = e->dist_clip != YVA_UNSET_U8 || e->dist_fold != YVA_UNSET_U8 || e->dist_crush != YVA_UNSET_U8 ||
                      e->dist_bits != YVA_UNSET_U8 || e->dist_rate != YVA_UNSET_U16 ||
                      any_set(e->dist_drive_coefs, YVA_EVENT_COEFS) || any_set(e->dist_mix_coefs, YVA_EVENT_COEFS);
    return e->wave != YVA_UNSET_U16 || e->preset != YVA_UNSET_I16 || yva_is_set(e->midi_note) ||
           yva_is_set(e->velocity) || e->patch_number != YVA_UNSET_U16 || any_set(e->amp_coefs, YVA_EVENT_COEFS) ||
           any_set(e->freq_coefs, YVA_EVENT_COEFS) || any_set(e->filter_freq_coefs, YVA_EVENT_COEFS) ||
           any_set(e->duty_coefs, YVA_EVENT_COEFS) || any_set(e->pan_coefs, YVA_EVENT_COEFS) ||
           yva_is_set(e->feedback) || yva_is_set(e->phase) || e->sample_offset != YVA_UNSET_U16 || yva_is_set(e->fit) ||
           e->fit_search != YVA_UNSET_U16 || yva_is_set(e->pitch_bend) || yva_is_set(e->tempo) ||
           e->latency_ms != YVA_UNSET_U16 || yva_is_set(e->ratio) || yva_is_set(e->resonance) ||
           e->portamento_ms != YVA_UNSET_U16 || e->chained_osc != YVA_UNSET_U16 || e->mod_source[0] != YVA_UNSET_U16 ||
           e->mod_source[1] != YVA_UNSET_U16 || e->algorithm != YVA_UNSET_U8 || e->filter_type != YVA_UNSET_U8 ||
           e->bp_is_set[0] != YVA_UNSET_U16 || e->bp_is_set[1] != YVA_UNSET_U16 || sources || bp ||
           e->eg_type[0] != YVA_UNSET_U8 || e->eg_type[1] != YVA_UNSET_U8 || e->reset_osc != YVA_UNSET_U32 ||
           e->bus != YVA_UNSET_U16 || (addressed && dist);
}

// The synth number itself is not tested: an event that names a synth but sets none of these fields
// gives false. The three level tests are independent, so one event can pass more than one.
bool yva_event_is_synth_level(const yva_event* e) {
    return e->synth_flags != YVA_UNSET_U32 || yva_is_set(e->synth_level) || e->synth_delay_ms != YVA_UNSET_U16 ||
           e->to_synth != YVA_UNSET_U8 || e->grab_midi_notes != YVA_UNSET_U8 ||
           e->note_source_channel != YVA_UNSET_U8 || e->pedal != YVA_UNSET_U8 || e->num_voices != YVA_UNSET_U16 ||
           e->oscs_per_voice != YVA_UNSET_U8;
}

bool yva_event_is_bus_level(const yva_event* e) {
    const float v[] = {e->volume,       e->eq_l,        e->eq_m,         e->eq_h,         e->echo_level,
                       e->echo_delay,   e->echo_max,    e->echo_fb,      e->echo_filt,    e->chorus_level,
                       e->chorus_delay, e->chorus_lfo,  e->chorus_depth, e->reverb_level, e->reverb_live,
                       e->reverb_damp,  e->reverb_xover};
    if (any_set(v, (int)(sizeof v / sizeof v[0]))) return true;
    return e->osc == YVA_UNSET_U16 &&
           (e->dist_clip != YVA_UNSET_U8 || e->dist_fold != YVA_UNSET_U8 || e->dist_crush != YVA_UNSET_U8 ||
            e->dist_bits != YVA_UNSET_U8 || e->dist_rate != YVA_UNSET_U16 ||
            any_set(e->dist_drive_coefs, YVA_EVENT_COEFS) || any_set(e->dist_mix_coefs, YVA_EVENT_COEFS));
}

// Uses the fewest decimals that show the value, three at most. 0.25 is scaled to 2.5 and then 25,
// a whole number after two steps, and prints as 0.25; a third stops after three steps and prints
// as 0.333, so finer detail is lost. The scaling stays in float, where 0.1 times 10 rounds to
// exactly 1.
int yva_format_number(char* buf, size_t size, const char* prefix, float value) {
    if (size == 0) return 0;
    int d = 0;
    float scaled = value;
    while (scaled != std::round(scaled) && d < 3) {
        scaled *= 10.0f;
        d++;
    }
    const int n = std::snprintf(buf, size, "%s%.*f", prefix, d, (double)value);
    if (n < 0) return 0;
    return (size_t)n < size ? n : (int)size - 1;
}

// One walk over the fields serves two forms: with letters, a command text closed by Z; without, a
// labelled listing. Past the listing's header, unset fields are left out of both. The return value
// is the length written. A text that was cut short still stands in buf, so a caller who wants to
// replay it has to look at truncated.
int yva_event_to_text(const yva_event* e, char* buf, size_t size, bool letters, bool* truncated) {
    if (truncated) *truncated = size == 0;
    if (size == 0) return 0;
    buf[0] = 0;
    Out o{buf, size};
    const bool L = letters;
    if (!L)
        o.add("yva_event(time=%u, osc=%u, addr_osc=%d adr_syn=%d adr_bus=%d): ", e->time, e->osc,
              yva_event_is_osc_level(e), yva_event_is_synth_level(e), yva_event_is_bus_level(e));
    else if (e->osc != YVA_UNSET_U16)
        o.add("v%u", e->osc);
    auto integer = [&](bool set, const char* letter, const char* label, long v) {
        if (set) o.add("%s%ld", L ? letter : label, v);
    };
    auto num = [&](const char* letter, const char* label, float v) {
        if (yva_is_set(v)) o.number(L ? letter : label, v);
    };
    auto lst = [&](const char* letter, const char* label, const float* v, int n) {
        if (L)
            o.list(letter, v, n);
        else
            labelled_list(o, label, v, n);
    };
    integer(e->wave != YVA_UNSET_U16, "w", " wave: ", e->wave);
    integer(e->preset != YVA_UNSET_I16, "p", " preset: ", e->preset);
    integer(e->mode != YVA_UNSET_U16, "ww", " mode: ", e->mode);
    num("n", " midi_note: ", e->midi_note);
    num("l", " velocity: ", e->velocity);
    integer(e->patch_number != YVA_UNSET_U16, "K", " patch_number: ", e->patch_number);
    lst("a", " amp_coefs: ", e->amp_coefs, YVA_EVENT_COEFS);
    lst("f", " freq_coefs: ", e->freq_coefs, YVA_EVENT_COEFS);
    lst("F", " filter_freq_coefs: ", e->filter_freq_coefs, YVA_EVENT_COEFS);
    lst("d", " duty_coefs: ", e->duty_coefs, YVA_EVENT_COEFS);
    lst("Q", " pan_coefs: ", e->pan_coefs, YVA_EVENT_COEFS);
    num("b", " feedback: ", e->feedback);
    num("P", " phase: ", e->phase);
    integer(e->sample_offset != YVA_UNSET_U16, "po", " sample_offset: ", e->sample_offset);
    num("pF", " fit: ", e->fit);
    integer(e->fit_search != YVA_UNSET_U16, "pS", " fit_search: ", e->fit_search);
    num("s", " pitch_bend: ", e->pitch_bend);
    num("j", " tempo: ", e->tempo);
    integer(e->latency_ms != YVA_UNSET_U16, "N", " latency_ms: ", e->latency_ms);
    num("I", " ratio: ", e->ratio);
    num("R", " resonance: ", e->resonance);
    integer(e->portamento_ms != YVA_UNSET_U16, "m", " portamento_ms: ", e->portamento_ms);
    integer(e->chained_osc != YVA_UNSET_U16, "c", " chained_osc: ", e->chained_osc);
    pair_u16(o, L ? "L" : " mod_source: ", e->mod_source, YVA_UNSET_U16);
    integer(e->algorithm != YVA_UNSET_U8, "o", " algorithm: ", e->algorithm);
    integer(e->filter_type != YVA_UNSET_U8, "G", " filter_type: ", e->filter_type);
    integer(e->dist_clip != YVA_UNSET_U8, "GC", " dist_clip: ", e->dist_clip);
    integer(e->dist_fold != YVA_UNSET_U8, "GF", " dist_fold: ", e->dist_fold);
    if (L) {
        // Crush takes its bits and rate as arguments: on with 8 bits and rate 4 is GH8,4, on with
        // the rate alone GH,4, and off is GH0.
        if (e->dist_crush == 0) {
            o.add("GH0");
        } else if (e->dist_crush != YVA_UNSET_U8) {
            o.add("GH");
            if (e->dist_bits != YVA_UNSET_U8) o.add("%d", e->dist_bits);
            if (e->dist_rate != YVA_UNSET_U16) o.add(",%d", e->dist_rate);
        }
    } else {
        if (e->dist_crush != YVA_UNSET_U8) o.add(" dist_crush: %d", e->dist_crush);
        integer(e->dist_bits != YVA_UNSET_U8, "", " dist_bits: ", e->dist_bits);
        integer(e->dist_rate != YVA_UNSET_U16, "", " dist_rate: ", e->dist_rate);
    }
    lst("GD", " dist_drive_coefs: ", e->dist_drive_coefs, YVA_EVENT_COEFS);
    lst("GM", " dist_mix_coefs: ", e->dist_mix_coefs, YVA_EVENT_COEFS);
    pair_u16(o, L ? "??" : " bp_is_set: ", e->bp_is_set, YVA_UNSET_U16);
    bool sources = false;
    for (int16_t s : e->algo_source) sources |= s != YVA_UNSET_I16;
    if (sources) {
        o.add("%s", L ? "O" : " algo_source: ");
        for (int i = 0; i < 6; i++) {
            if (i) o.add(",");
            if (e->algo_source[i] != YVA_UNSET_I16) o.add("%d", e->algo_source[i]);
        }
    }
    breakpoints(o, L ? "A" : " eg0: ", e->eg_times[0], e->eg_values[0]);
    breakpoints(o, L ? "B" : " eg1: ", e->eg_times[1], e->eg_values[1]);
    integer(e->eg_type[0] != YVA_UNSET_U8, "T", " eg_type[0]: ", e->eg_type[0]);
    integer(e->eg_type[1] != YVA_UNSET_U8, "X", " eg_type[1]: ", e->eg_type[1]);
    integer(e->synth != YVA_UNSET_U8, "i", " synth: ", e->synth);
    integer(e->synth_flags != YVA_UNSET_U32, "if", " synth_flags: ", e->synth_flags);
    num("iV", " synth_level: ", e->synth_level);
    integer(e->synth_delay_ms != YVA_UNSET_U16, "id", " synth_delay_ms: ", e->synth_delay_ms);
    integer(e->to_synth != YVA_UNSET_U8, "it", " to_synth: ", e->to_synth);
    integer(e->grab_midi_notes != YVA_UNSET_U8, "im", " grab_midi_notes: ", e->grab_midi_notes);
    integer(e->note_source_channel != YVA_UNSET_U8, "iM", " note_source_channel: ", e->note_source_channel);
    integer(e->pedal != YVA_UNSET_U8, "ip", " pedal: ", e->pedal);
    integer(e->num_voices != YVA_UNSET_U16, "iv", " num_voices: ", e->num_voices);
    integer(e->oscs_per_voice != YVA_UNSET_U8, "in", " oscs_per_voice: ", e->oscs_per_voice);
    integer(e->reset_osc != YVA_UNSET_U32, "S", " reset_osc: ", (long)e->reset_osc);
    integer(e->bus != YVA_UNSET_U16, "y", " bus: ", e->bus);
    num("V", " volume: ", e->volume);
    // The letter form packs each effect into one list where position names the parameter, so the
    // order of these arrays is part of the format: a lone reverb_damp of 0.5 becomes h,,0.5. The
    // listing gives each value its own label.
    if (L) {
        const float eq[3] = {e->eq_l, e->eq_m, e->eq_h};
        o.list("x", eq, 3);
        const float echo[5] = {e->echo_level, e->echo_delay, e->echo_max, e->echo_fb, e->echo_filt};
        o.list("M", echo, 5);
        const float chorus[4] = {e->chorus_level, e->chorus_delay, e->chorus_lfo, e->chorus_depth};
        o.list("k", chorus, 4);
        const float reverb[4] = {e->reverb_level, e->reverb_live, e->reverb_damp, e->reverb_xover};
        o.list("h", reverb, 4);
        // An event with nothing set stays an empty string, not a bare Z.
        if (o.len > 0) o.add("Z");
    } else {
        const struct {
            const char* label;
            float v;
        } fx[] = {{" eq_l: ", e->eq_l},
                  {" eq_m: ", e->eq_m},
                  {" eq_h: ", e->eq_h},
                  {" echo_level: ", e->echo_level},
                  {" echo_delay: ", e->echo_delay},
                  {" echo_max: ", e->echo_max},
                  {" echo_fb: ", e->echo_fb},
                  {" echo_filt: ", e->echo_filt},
                  {" chorus_level: ", e->chorus_level},
                  {" chorus_delay: ", e->chorus_delay},
                  {" chorus_lfo: ", e->chorus_lfo},
                  {" chorus_depth: ", e->chorus_depth},
                  {" reverb_level: ", e->reverb_level},
                  {" reverb_live: ", e->reverb_live},
                  {" reverb_damp: ", e->reverb_damp},
                  {" reverb_xover: ", e->reverb_xover}};
        for (const auto& f : fx) num("", f.label, f.v);
    }
    if (truncated) *truncated = o.cut;
    return (int)o.len;
}

// osc is the offset within the voice, so base + osc is the oscillator copied and osc the number
// written. If memory runs out, e comes back with nothing set, the osc number included.
void yva_osc_to_event(uint16_t base, uint16_t osc, yva_event* e) {
    OscCopy* c = (OscCopy*)std::calloc(1, sizeof(OscCopy));
    if (!c) {
        yva_reset_event(e);
        return;
    }
    CopyJob job{(uint16_t)(base + osc), 1, c};
    // The copy is read and freed right after this, so the job has to be finished when the call
    // returns.
    yva_run_on_audio(copy_oscs, &job);
    event_of_copy(*c, base, osc, e);
    std::free(c);
}

// Reads all oscillators in one audio job, so their records belong to the same moment. Each becomes
// an event at time 0 with osc counted from 0, which makes the captured deltas independent of where
// the voice sits. If memory runs out, list is left as it was.
void yva_capture_voice(uint16_t base, unsigned count, yva_delta_list* list) {
    OscCopy* c = (OscCopy*)std::calloc(count ? count : 1, sizeof(OscCopy));
    if (!c) return;
    CopyJob job{base, count, c};
    yva_run_on_audio(copy_oscs, &job);
    for (unsigned i = 0; i < count; i++) {
        yva_event e;
        event_of_copy(c[i], base, (uint16_t)i, &e);
        e.time = 0;
        yva_event_to_deltas(&e, 0, 0, list);
    }
    std::free(c);
}

// The bus number is set before the range check, so a bus that does not exist yields an event with
// that number and no values. Unlike in the oscillator event, the equalizer, reverb and chorus
// settings are written even at their defaults.
void yva_bus_to_event(yva_event* e, int bus) {
    yva_reset_event(e);
    e->bus = (uint16_t)bus;
    if (!yva_global.bus_states || bus < 0 || bus >= yva_global.config.max_buses) return;
    const yva_bus_state* s = yva_global.bus_states[bus];
    const float q = 1.0f / 8388608.0f;
    if (yva_global.bus_volume) e->volume = yva_global.bus_volume[bus];
    // Q23 gains go back to decibels: 8388608 is 0 dB, half of that about -6.02 dB.
    e->eq_l = 20.0f * std::log10((float)s->eq_low * q);
    e->eq_m = 20.0f * std::log10((float)s->eq_mid * q);
    e->eq_h = 20.0f * std::log10((float)s->eq_high * q);
    e->reverb_level = (float)s->reverb_level * q;
    e->reverb_live = s->reverb_liveness;
    e->reverb_damp = s->reverb_damping;
    e->reverb_xover = s->reverb_crossover;
    e->chorus_level = (float)s->chorus_level * q;
    e->chorus_delay = (float)s->chorus_max_delay;
    e->chorus_lfo = s->chorus_lfo_hz;
    e->chorus_depth = s->chorus_depth;
    e->echo_level = (float)s->echo_level * q;
    e->echo_delay = (float)s->echo_delay * 1000.0f / 44100.0f;
    if (s->echo_max_delay != 32768) e->echo_max = (float)s->echo_max_delay * 1000.0f / 44100.0f;
    e->echo_fb = (float)s->echo_feedback * q;
    e->echo_filt = (float)s->echo_filter * q;
    // With one stage on, the off ones are written as 0 and the other settings go along; with no
    // stage on, the distortion fields stay unset.
    if (s->dist_flags) {
        e->dist_clip = (s->dist_flags & 1) ? 1 : 0;
        e->dist_fold = (s->dist_flags & 2) ? 1 : 0;
        e->dist_crush = (s->dist_flags & 4) ? 1 : 0;
        e->dist_bits = s->crush_bits;
        e->dist_rate = s->crush_rate;
        e->dist_drive_coefs[0] = s->dist_drive;
        e->dist_mix_coefs[0] = s->dist_mix;
    }
}

// Cursor 0 gives the synth's own settings, 1 to n the oscillators of its first voice, and n + 1
// the bus if asked for. The return value is the next cursor, or 0 with the last event, so e has to
// be used before the 0 is acted on. With 2 oscillators and the bus, cursors 0, 1, 2, 3 return 1,
// 2, 3, 0. A synth without voices also returns 0, with e reset.
int yield_synth_events(int synth, yva_event* e, bool with_bus, int cursor) {
    yva_reset_event(e);
    instrument copy;
    const instrument* s = yva_synth_copy(synth, &copy) ? &copy : nullptr;
    if (!s || s->num_voices == 0) {
        std::fprintf(stderr, "yield_synth_events: synth %d has no voices.\n", synth);
        return 0;
    }
    // The first voice stands for the rest. With a base of 0xFFFF n is 0, which leaves just the
    // synth event and, if asked for, the bus.
    const uint16_t base = yva_voice_base(s->voices[0]);
    const int n = base == 0xFFFF ? 0 : yva_voice_osc_count(s->voices[0]);
    const int last = with_bus ? n + 1 : n;
    if (cursor == 0) {
        e->num_voices = s->num_voices;
        e->oscs_per_voice = s->oscs_per_voice;
        if (s->flags) e->synth_flags = s->flags;
        if (s->level != 1.0f) e->synth_level = s->level;
        // Left out when the bus event follows, as that one names the bus itself.
        if (s->bus != 0 && !with_bus) e->bus = s->bus;
    } else if (cursor <= n) {
        yva_osc_to_event(base, (uint16_t)(cursor - 1), e);
    } else if (cursor == n + 1 && with_bus) {
        yva_bus_to_event(e, s->bus);
    } else {
        return 0;
    }
    return cursor >= last ? 0 : cursor + 1;
}

// A text that did not fit is reported and dropped: replayed, a cut command would set
// wrong values.
static void report_cut(const char* what, int number, char* buf, size_t size) {
    std::fprintf(stderr, "%s %d: command text longer than %zu bytes, left out\n", what, number, size - 1);
    buf[0] = 0;
}

// Joins three sources under one cursor: below 1023 the events of yield_synth_events, at 1023 the
// note output, from 1024 the mappings. A caller starts at 0 and passes each result back until 0
// comes; an empty buf on the way is not the end. The oscillator and bus cursors have to stay below
// 1023 to keep the ranges apart.
int yva_yield_synth_commands(int synth, char* buf, size_t size, bool with_bus, int cursor) {
    if (size) buf[0] = 0;
    if (cursor < 1023) {
        yva_event e;
        const int next = yield_synth_events(synth, &e, with_bus, cursor);
        if (!yva_synth_quiet(synth)) return 0;
        bool cut = false;
        yva_event_to_text(&e, buf, size, true, &cut);
        if (cut) report_cut("synth", synth, buf, size);
        // A 0 from yield_synth_events ends the events, not the whole walk, so it becomes the
        // cursor of the note output.
        return next ? next : 1023;
    }
    // 1023: the synth's note output, then from 1024 its MIDI mappings, one per cursor.
    if (!yva_synth_quiet(synth)) return 0;
    if (cursor == 1023) {
        yva_note_output_serialize(synth, buf, size);
        // The text names its synth; the cursor's callers prefix the synth themselves.
        if (buf[0]) {
            const char* rest = std::strstr(buf, "iG");
            // Source and target overlap, which memcpy does not allow; the extra byte moves the
            // terminator.
            std::memmove(buf, rest, std::strlen(rest) + 1);
        }
        return 1024;
    }
    if (!yva_mapping_text(synth, cursor - 1024, buf, size)) return 0;
    // There is no cut flag here, so a text that fills buf to its last byte is taken as cut: with
    // size 16, a text of 15 characters is dropped even if it was complete.
    if (size && std::strlen(buf) + 1 >= size) report_cut("synth", synth, buf, size);
    return cursor + 1;
}

// The bus number is itself the cursor: with a highest bus of 2, 0 returns 1, 1 returns 2 and 2
// returns 0. A number out of range gives empty text and 0.
int yva_yield_bus_commands(char* buf, size_t size, int bus) {
    if (size) buf[0] = 0;
    if (bus < 0 || bus > yva_global.highest_bus) return 0;
    yva_event e;
    yva_bus_to_event(&e, bus);
    bool cut = false;
    yva_event_to_text(&e, buf, size, true, &cut);
    if (cut) report_cut("bus", bus, buf, size);
    return bus + 1 > yva_global.highest_bus ? 0 : bus + 1;
}
