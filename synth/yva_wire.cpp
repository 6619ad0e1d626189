// The wire-message parser. Wire text is outside input: characters are classified as
// ASCII bytes, numbers saturate, and every read stays inside the string.
#include "yva_wire.h"
#include "yva_cv.h"
#include "yva_transfer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "yva_control.h"
#include "yva_dump.h"
#include "yva_mappings.h"
#include "yva_midi.h"
#include "yva_patches.h"
#include "yva_pcm.h"
#include "yva_queue.h"
#include "yva_render.h"
#include "yva_sequencer.h"
#include "yva_state.h"

namespace {

// Turns wire text into events and queues them. A message is a run of commands, each a letter with
// its argument, closed by 'Z' or the end of the text; play_message parses each one into a fresh
// event and passes it to add_event. The walk in parse_from writes most commands into the event,
// while some synth and transfer commands act at once through other layers. A restart inside a
// message splits it: parse_one either restarts and goes on with the same event, or hands the event
// and the remaining text to yva_resume_message. Text is parsed under the shared message lock,
// except on the audio thread and in a direct parse_message call.
constexpr float kNaN = __builtin_nanf("");

// Plain range tests, because the standard character functions depend on the locale and are
// undefined for negative char values.
inline bool is_alpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// strchr also finds the terminator of the set, so without the first test a zero byte would count
// as a member.
inline bool in_set(unsigned char c, const char* set) { return c && std::strchr(set, c) != nullptr; }

// The set decides where a list ends: the first character outside it stops the run. The unsigned
// set has no '-', so a minus sign ends such a list.
constexpr const char* kFloatSet = " -0123456789,.";
constexpr const char* kUnsignedSet = " 0123456789,";
constexpr const char* kSignedSet = " -0123456789,";
constexpr const char* kBreakpointSet = " 0123456789-,.";

template <typename T>
T clamp_to(int64_t v, int64_t lo, int64_t hi) {
    return (T)(v < lo ? lo : v > hi ? hi : v);
}
// Out-of-range numbers go to the nearest limit instead of wrapping: 70000 becomes 65535 and -1
// becomes 0, where a plain cast would give 4464 and 65535.
inline uint16_t to_u16(int32_t v) { return clamp_to<uint16_t>(v, 0, 0xFFFF); }
inline uint8_t to_u8(int32_t v) { return clamp_to<uint8_t>(v, 0, 0xFF); }
inline int16_t to_i16(int32_t v) { return clamp_to<int16_t>(v, INT16_MIN, INT16_MAX); }

// Tells an empty item from a written 0. A lone '-' or spaces count as empty, so the item keeps its
// default.
bool has_digit(const char* s, const char* end) {
    for (; s < end; s++)
        if (is_digit((unsigned char)*s)) return true;
    return false;
}

// A list: items separated by ',' over the run of characters of its set; items
// without digits and slots after the last item take the default.
template <typename T, typename Read>
void parse_list(const char* s, const char* end, const char* set, T* out, int max, T fallback, Read read) {
    // The run is measured first, so the scan for commas cannot cross into the next command's text.
    const char* run = s;
    while (run < end && in_set((unsigned char)*run, set)) run++;
    for (int i = 0; i < max; i++) out[i] = fallback;
    int item = 0;
    const char* p = s;
    // For "1,,3" with room for 4, the slots become 1, default, 3, default. The loop ends after the
    // item that reaches the end of the run, so a trailing comma adds one empty item.
    while (true) {
        const char* q = p;
        while (q < run && *q != ',') q++;
        if (item < max) {
            if (has_digit(p, q)) out[item] = read(p, q);
        } else {
            std::fprintf(stderr, "WARNING: parse__list_##type: More than %d values in \"%.*s\"\n", max, (int)(run - s),
                         s);
            break;
        }
        item++;
        if (q >= run) break;
        p = q + 1;
    }
}

void parse_floats(const char* s, const char* end, float* out, int max) {
    parse_list<float>(s, end, kFloatSet, out, max, kNaN,
                      [](const char* a, const char* b) { return yva_wire_number(a, b); });
}

// Longest breakpoint time: its samples fit a signed 32-bit count (13.3 hours).
// Longer times once wrapped negative or became the "unset" marker, so the
// envelope vanished and the note never ended.
constexpr int32_t kMaxBreakpointMs = 48000000;

// Breakpoints: alternately a time in ms and a value; with the ".." prefix unsigned
// integers, the values in a decibel code.
void parse_breakpoints(const char* s, const char* end, int32_t* times, float* values) {
    for (int j = 0; j < YVA_EVENT_BPS; j++) {
        // -1 and NaN mark slots that were not given.
        times[j] = -1;
        values[j] = kNaN;
    }
    const bool db = end - s >= 2 && s[0] == '.' && s[1] == '.';
    if (db) s += 2;
    const char* run = s;
    while (run < end && in_set((unsigned char)*run, kBreakpointSet)) run++;
    const char* p = s;
    // Even items are times and odd items are values of breakpoint item / 2: in "10,1,200,0", 200
    // is item 2 and so the time of breakpoint 1. Items beyond the last breakpoint are ignored
    // without a warning.
    for (int item = 0; item < 2 * YVA_EVENT_BPS; item++) {
        const char* q = p;
        while (q < run && *q != ',') q++;
        if (has_digit(p, q)) {
            const int j = item / 2;
            if (item % 2 == 0) {
                int32_t t = yva_wire_atoi(p, q);
                // A negative time becomes 0, because -1 is the mark for a missing breakpoint.
                times[j] = std::clamp(t, 0, kMaxBreakpointMs);
            } else if (db) {
                // Code 100 is 0 dB and each 20 codes a factor of 10: 100 gives 0.999 and 80 gives
                // 0.099. Subtracting 0.001 brings code 40 down to about 0, and lower codes turn
                // negative and are held at 0, so a release can reach silence.
                float v = std::pow(10.0f, ((float)yva_wire_atoi(p, q) - 100.0f) / 20.0f) - 0.001f;
                values[j] = v > 0 ? v : 0.0f;
            } else {
                values[j] = yva_wire_number(p, q);
            }
        }
        if (q >= run) break;
        p = q + 1;
    }
}

// Where a message stops to let its restart run.
struct Parse {
    // Must have a zero byte at text[len], because the error output and store_patch receive a bare
    // pointer without a length.
    const char* text;
    size_t len;
    // Filled in place and owned by the caller; commands that are not in the text leave its fields
    // as they were.
    yva_event* e;
    size_t restart_at;  // 0 = no restart pending
};

// Anything between two letters belongs to the earlier command or is ignored. Without another
// letter the result is len, which ends the walk.
size_t next_letter(const Parse& ps, size_t p) {
    while (p < ps.len && !is_alpha((unsigned char)ps.text[p])) p++;
    return p;
}

// Reads an integer argument.
int32_t int_at(const Parse& ps, size_t p) { return yva_wire_atoi(ps.text + p, ps.text + ps.len); }
float number_at(const Parse& ps, size_t p) { return yva_wire_number(ps.text + p, ps.text + ps.len); }
const char* at(const Parse& ps, size_t p) { return ps.text + p; }
const char* end_of(const Parse& ps) { return ps.text + ps.len; }

void unrecognized(const char* kind, const Parse& ps, size_t p) {
    std::fprintf(stderr, "Unrecognized %s command '%s'\n", kind, ps.text + p);
}

// 'G': filter type digits or a distortion command. Returns the argument's start.
size_t parse_g(Parse& ps, size_t a) {
    yva_event* e = ps.e;
    const unsigned char c2 = a < ps.len ? (unsigned char)ps.text[a] : 0;
    if (is_digit(c2)) {
        e->filter_type = to_u8(int_at(ps, a));
        return a;
    }
    switch (c2) {
        case 'C': e->dist_clip = number_at(ps, a + 1) != 0; return a + 1;
        case 'F': e->dist_fold = number_at(ps, a + 1) != 0; return a + 1;
        case 'D': parse_floats(at(ps, a + 1), end_of(ps), e->dist_drive_coefs, YVA_EVENT_COEFS); return a + 1;
        case 'M': parse_floats(at(ps, a + 1), end_of(ps), e->dist_mix_coefs, YVA_EVENT_COEFS); return a + 1;
        case 'H': {
            uint16_t v[2];
            parse_list<uint16_t>(at(ps, a + 1), end_of(ps), kUnsignedSet, v, 2, YVA_UNSET_U16,
                                 [](const char* x, const char* y) { return to_u16(yva_wire_atoi(x, y)); });
            if (v[0] == 0) {
                // "GH0" switches the crusher off and leaves bits and rate unset. "GH8,4000"
                // switches it on with 8 bits and rate 4000, and a bare "GH" switches it on without
                // touching either value.
                e->dist_crush = 0;
            } else {
                e->dist_crush = 1;
                if (v[0] != YVA_UNSET_U16) e->dist_bits = (uint8_t)(v[0] < 24 ? v[0] : 24);
                if (v[1] != YVA_UNSET_U16) e->dist_rate = v[1];
            }
            return a + 1;
        }
        // An unknown second letter is stepped over, or the walk would run it as a command of its
        // own: the Q in "GQ1" would set the pan.
        default: unrecognized("distortion", ps, a - 1); return is_alpha(c2) ? a + 1 : a;
    }
}

// 'i': synth-level commands. Returns where scanning goes on.
size_t parse_i(Parse& ps, size_t a) {
    yva_event* e = ps.e;
    const unsigned char c2 = a < ps.len ? (unsigned char)ps.text[a] : 0;
    if (is_digit(c2)) {
        e->synth = to_u8(int_at(ps, a));
        return next_letter(ps, a);
    }
    const size_t b = a + 1;
    switch (c2) {
        case 'M': e->note_source_channel = to_u8(int_at(ps, b)); break;
        case 'V': e->synth_level = number_at(ps, b); break;
        case 'd': e->synth_delay_ms = to_u16(int_at(ps, b)); break;
        case 'f': e->synth_flags = (uint32_t)int_at(ps, b); break;
        case 'm': e->grab_midi_notes = to_u8(int_at(ps, b)); break;
        case 'n': e->oscs_per_voice = to_u8(int_at(ps, b)); break;
        case 'p': e->pedal = to_u8(int_at(ps, b)); break;
        case 't': e->to_synth = to_u8(int_at(ps, b)); break;
        case 'v': e->num_voices = to_u16(int_at(ps, b)); break;
        case 'y': e->bus = to_u16(int_at(ps, b)); break;
        // Note output, MIDI mappings and CV triggers act at once through their own
        // layers; their payloads are skipped here as the format lays them out.
        case 'G': {
            // The payload ends at the next letter. The command takes the synth read so far, so
            // "i<number>" has to come earlier in the message.
            size_t end = b;
            while (end < ps.len && ps.text[end] != 'Z' && !(is_alpha((unsigned char)ps.text[end]))) end++;
            yva_note_output_command(e->synth, ps.text + b, end - b);
            return next_letter(ps, b);
        }
        case 'c':
        case 'o': return yva_mappings_wire(e->synth, ps.text, ps.len, a);
        case 'g': {
            // Unlike the note output payload, this one may contain letters and therefore takes the
            // rest of the text, without a 'Z' at the very end. Scanning goes on at that 'Z', which
            // closes the message.
            const size_t end = ps.len > b && ps.text[ps.len - 1] == 'Z' ? ps.len - 1 : ps.len;
            yva_cv_trigger_command(ps.text + b, end - b);
            return end;
        }
        default: unrecognized("synth-level", ps, a - 1); return next_letter(ps, is_alpha(c2) ? b : a);
    }
    return next_letter(ps, b);
}

// "zF<preset>,<path>[,<base note>]": streams a WAV file as the preset's sample. The path
// runs to the next ',' or the end of the message.
size_t load_wav_command(Parse& ps, size_t b) {
    // The command ends at the first 'Z', so a path cannot contain that letter. "zF5,kick.wav,48Z"
    // loads kick.wav as preset 5 with base note 48; without a third part the note is 60.
    size_t end = b;
    while (end < ps.len && ps.text[end] != 'Z') end++;
    size_t comma = b;
    while (comma < end && ps.text[comma] != ',') comma++;
    const int preset = yva_wire_atoi(ps.text + b, ps.text + comma);
    // Without a comma there is no path, and the command does nothing.
    if (comma >= end) return end;
    size_t path_end = comma + 1;
    while (path_end < end && ps.text[path_end] != ',') path_end++;
    char path[256];
    // Longer paths are cut to 255 characters so the terminator fits.
    const size_t n = path_end - comma - 1 < sizeof path - 1 ? path_end - comma - 1 : sizeof path - 1;
    std::memcpy(path, ps.text + comma + 1, n);
    path[n] = 0;
    const int note = path_end < end && has_digit(ps.text + path_end + 1, ps.text + end)
                         ? (int)yva_wire_number(ps.text + path_end + 1, ps.text + end)
                         : 60;
    if (n > 0) yva_pcm_load_wav(path, preset, note);
    return end;
}

// 'z': transfer-level commands. Returns where scanning goes on.
size_t parse_z(Parse& ps, size_t a) {
    const unsigned char c2 = a < ps.len ? (unsigned char)ps.text[a] : 0;
    // The digits form and "zS" take the same six numbers.
    const bool capture = c2 == 'S';
    if (is_digit(c2) || capture) {
        const size_t from = capture ? a + 1 : a;
        float v[6];
        parse_floats(at(ps, from), end_of(ps), v, 6);
        // Missing and negative numbers become 0, because converting NaN or a negative float to an
        // unsigned integer is undefined.
        auto whole = [&](int i) { return std::isnan(v[i]) || v[i] < 0 ? 0u : (uint32_t)v[i]; };
        auto start = capture ? yva_transfer_start_capture : yva_transfer_start_sample;
        start((int)whole(0), whole(1), whole(2), std::isnan(v[3]) ? 60.0f : v[3], whole(4), whole(5));
        return next_letter(ps, from);
    }
    const size_t b = a + 1;
    // A MIDI peer must not read, write or truncate files: commands that name a path
    // are refused for text that came in over MIDI.
    const bool names_path = c2 == 'F' || c2 == 'P' || c2 == 'T' || (c2 == 'D' && b < ps.len && ps.text[b] != 'Z');
    if (names_path && yva_from_midi()) {
        std::fprintf(stderr, "file command 'z%c' from MIDI refused\n", c2);
        // The rest of the text is dropped too, since the letters of the refused path would
        // otherwise be run as commands.
        return ps.len;
    }
    switch (c2) {
        case 'P': {
            // The rest of the string, at most 255 characters, goes to the path hook.
            char path[256];
            // The path takes everything up to the end of the string, including any 'Z', so no
            // further message can follow it.
            size_t n = ps.len - b < 255 ? ps.len - b : 255;
            std::memcpy(path, ps.text + b, n);
            path[n] = 0;
            if (yva_global.config.path_hook) yva_global.config.path_hook(path);
            return ps.len;
        }
        case 'D': {
            // "zDZ" has no path. Returning the position of the 'Z' lets the walk close the message
            // and go on with the next one.
            if (b < ps.len && ps.text[b] == 'Z') {
                yva_state_dump();
                return b;
            }
            // The rest of the string is the path, taken whole, never parsed as commands.
            char path[127];
            const size_t n = ps.len - b < 126 ? ps.len - b : 126;
            std::memcpy(path, ps.text + b, n);
            path[n] = 0;
            if (n)
                yva_file_send(path);
            else
                yva_state_dump();
            return ps.len;
        }
        case 'T': {
            // "zT<path>,<length>": the path runs to the last ',' of the string.
            size_t comma = ps.len;
            while (comma > b && ps.text[comma - 1] != ',') comma--;
            // comma is the position just after the last ',', so the path itself may contain
            // commas: "zTa,b.bin,100" gives the path "a,b.bin" and length 100. Without any comma
            // the command is dropped.
            if (comma <= b) return ps.len;
            char path[256];
            const size_t n = comma - 1 - b < sizeof path - 1 ? comma - 1 - b : sizeof path - 1;
            std::memcpy(path, ps.text + b, n);
            path[n] = 0;
            const int32_t length = yva_wire_atoi(ps.text + comma, ps.text + ps.len);
            yva_sequencer_stop();
            yva_transfer_start_file(path, length < 0 ? 0u : (uint32_t)length);
            return ps.len;
        }
        case 'O': yva_transfer_cancel(); return next_letter(ps, b);
        case 'F': return load_wav_command(ps, b);
        case 'C': yva_midi_set_clock_mode(int_at(ps, b)); return next_letter(ps, b);
        case 'Y':
            if (int_at(ps, b))
                yva_sequencer_start();
            else
                yva_sequencer_stop();
            return next_letter(ps, b);
        default: unrecognized("transfer-level", ps, a - 1); return next_letter(ps, is_alpha(c2) ? b : a);
    }
}

// Walks one message from pos. Stops early (restart_at set) when a restart must run
// before the rest of the message is parsed.
size_t parse_from(Parse& ps, size_t pos) {
    yva_event* e = ps.e;
    // Commands for an effect that is switched off in the configuration are still recognized and
    // skipped, but leave the event untouched.
    const uint16_t features = yva_global.config.features;
    while (pos < ps.len) {
        const unsigned char c = (unsigned char)ps.text[pos];
        if (!is_alpha(c)) {
            pos++;
            continue;
        }
        // The position after the 'Z' is where the caller starts the next message.
        if (c == 'Z') return pos + 1;
        const size_t a = pos + 1;
        const unsigned char c2 = a < ps.len ? (unsigned char)ps.text[a] : 0;
        const char* arg = at(ps, a);
        const char* end = end_of(ps);
        // Two-letter commands move this past their second letter. Otherwise next_letter would stop
        // on it, and the o of "po5" would run as the algorithm command.
        size_t skip_from = a;  // scanning goes on at the next letter after this
        switch (c) {
            case 'A':
            case 'B': {
                const int k = c == 'B';
                parse_breakpoints(arg, end, e->eg_times[k], e->eg_values[k]);
                // Marks the list as given, even when it holds no usable item.
                e->bp_is_set[k] = 1;
                break;
            }
            case 'D': yva_debug_dump(int_at(ps, a)); break;
            case 'F': parse_floats(arg, end, e->filter_freq_coefs, YVA_EVENT_COEFS); break;
            case 'G': skip_from = parse_g(ps, a); break;
            case 'I': e->ratio = number_at(ps, a); break;
            case 'K': e->patch_number = to_u16(int_at(ps, a)); break;
            case 'L':
                parse_list<uint16_t>(arg, end, kUnsignedSet, e->mod_source, 2, YVA_UNSET_U16,
                                     [](const char* x, const char* y) { return to_u16(yva_wire_atoi(x, y)); });
                break;
            case 'M':
                if (features & YVA_FEATURE_ECHO) {
                    float v[5];
                    parse_floats(arg, end, v, 5);
                    e->echo_level = v[0], e->echo_delay = v[1], e->echo_max = v[2], e->echo_fb = v[3],
                    e->echo_filt = v[4];
                }
                break;
            case 'N': e->latency_ms = to_u16(int_at(ps, a)); break;
            case 'O':
                parse_list<int16_t>(arg, end, kSignedSet, e->algo_source, 6, YVA_UNSET_I16,
                                    [](const char* x, const char* y) { return to_i16(yva_wire_atoi(x, y)); });
                break;
            case 'P': e->phase = number_at(ps, a); break;
            case 'Q': parse_floats(arg, end, e->pan_coefs, YVA_EVENT_COEFS); break;
            case 'R': e->resonance = number_at(ps, a); break;
            case 'S': {
                int32_t v = int_at(ps, a);
                uint32_t flags = v < 0 ? 0 : (uint32_t)v;
                const bool restart = flags & 0x8000, clear = flags & 0x10000;
                if (restart || clear) {
                    // The restart and clear bits are carried out here and must not travel on in
                    // the event. "S32769" is 0x8001: it restarts and leaves reset_osc at 1.
                    // "S32768" leaves no bits, so the field becomes unset rather than 0.
                    flags &= ~(0x8000u | 0x10000u);
                    e->reset_osc = flags ? flags : YVA_UNSET_U32;
                } else {
                    e->reset_osc = flags;
                }
                if (restart) {
                    // The walk stops here because the settings behind the restart must apply to
                    // the restarted engine.
                    ps.restart_at = next_letter(ps, a);  // never 0: a message letter came first
                    return ps.restart_at;
                }
                if (clear) yva_clear_queue();
                break;
            }
            case 'T': e->eg_type[0] = to_u8(int_at(ps, a)); break;
            case 'V': e->volume = number_at(ps, a); break;
            case 'X': e->eg_type[1] = to_u8(int_at(ps, a)); break;
            case 'a': parse_floats(arg, end, e->amp_coefs, YVA_EVENT_COEFS); break;
            case 'b': e->feedback = number_at(ps, a); break;
            case 'c': e->chained_osc = to_u16(int_at(ps, a)); break;
            case 'd': parse_floats(arg, end, e->duty_coefs, YVA_EVENT_COEFS); break;
            case 'f': parse_floats(arg, end, e->freq_coefs, YVA_EVENT_COEFS); break;
            case 'h':
                if (features & YVA_FEATURE_REVERB) {
                    float v[4];
                    parse_floats(arg, end, v, 4);
                    e->reverb_level = v[0], e->reverb_live = v[1], e->reverb_damp = v[2], e->reverb_xover = v[3];
                }
                break;
            // parse_i and parse_z return the position to go on from, so the shared step to the
            // next letter at the end of the loop is bypassed.
            case 'i': pos = parse_i(ps, a); continue;
            case 'j': e->tempo = number_at(ps, a); break;
            case 'k':
                if (features & YVA_FEATURE_CHORUS) {
                    float v[4];
                    parse_floats(arg, end, v, 4);
                    e->chorus_level = v[0], e->chorus_delay = v[1], e->chorus_lfo = v[2], e->chorus_depth = v[3];
                }
                break;
            case 'l': e->velocity = number_at(ps, a); break;
            case 'm': e->portamento_ms = to_u16(int_at(ps, a)); break;
            case 'n': e->midi_note = number_at(ps, a); break;
            case 'o': e->algorithm = to_u8(int_at(ps, a)); break;
            case 'p':
                if (c2 == 'o') {
                    e->sample_offset = to_u16(int_at(ps, a + 1));
                    skip_from = a + 1;
                } else if (c2 == 'F') {
                    e->fit = number_at(ps, a + 1);
                    skip_from = a + 1;
                } else if (c2 == 'S') {
                    e->fit_search = to_u16(int_at(ps, a + 1));
                    skip_from = a + 1;
                } else {
                    e->preset = to_i16(int_at(ps, a));
                }
                break;
            case 's': e->pitch_bend = number_at(ps, a); break;
            case 'u': store_patch(e, ps.text + a); return ps.len;  // the rest of the string is the patch
            case 'v': {
                const int64_t m = (int64_t)yva_global.config.max_oscs + 1;
                const int32_t n = int_at(ps, a);
                // Negative numbers become 0 and large ones wrap. With max_oscs 64, "v64" stays 64
                // and "v65" becomes 0.
                e->osc = (uint16_t)((n < 0 ? 0 : n) % m);
                break;
            }
            case 'w':
                if (c2 == 'w') {
                    e->mode = to_u16(int_at(ps, a + 1));
                    skip_from = a + 1;
                } else {
                    e->wave = to_u16(int_at(ps, a));
                }
                break;
            case 'x': {
                float v[3];
                parse_floats(arg, end, v, 3);
                e->eq_l = v[0], e->eq_m = v[1], e->eq_h = v[2];
                break;
            }
            case 'y': e->bus = to_u16(int_at(ps, a)); break;
            case 'z': pos = parse_z(ps, a); continue;
            default: break;  // letters without a meaning here are skipped with their argument
        }
        pos = next_letter(ps, skip_from);
    }
    return ps.len;
}

// Parses one message, running a restart where the message asks for one: here when
// this thread may, else by handing the rest of the message to the control thread.
// Returns the position after the message, or npos when the rest was handed over.
constexpr size_t kHandedOver = (size_t)-1;

// hand_over also tells that the caller holds the shared message lock. The event lives through a
// restart, so settings read before it are queued together with those after it.
size_t parse_one(const char* text, size_t len, yva_event* e, bool hand_over) {
    Parse ps{text, len, e, 0};
    // Kept outside the loop, so that parsing goes on after the restart command and does not meet
    // it again.
    size_t pos = 0;
    while (true) {
        ps.restart_at = 0;
        pos = parse_from(ps, pos);
        if (!ps.restart_at) return pos;
        // The audio thread and the MIDI thread never restart the engine themselves.
        if ((hand_over || yva_tl_audio_thread || yva_from_midi()) && !yva_restart_allowed_here()) {
            // The fields parsed so far go along with the remaining text; both are needed to finish
            // the message.
            yva_restart_then_play(*e, text + ps.restart_at);
            return kHandedOver;
        }
        // The lock is given up for the time of the restart and taken back before parsing goes on,
        // so the caller can still unlock as usual.
        if (hand_over) yva_message_unlock_shared();
        yva_restart();
        if (hand_over) yva_message_lock_shared();
    }
}

}  // namespace

int32_t yva_wire_atoi(const char* s, const char* end) {
    while (s < end && is_space((unsigned char)*s)) s++;
    bool neg = false;
    // Steps over a sign of either kind but remembers only the minus.
    if (s < end && (*s == '-' || *s == '+')) neg = *s++ == '-';
    int64_t v = 0;
    for (; s < end && is_digit((unsigned char)*s); s++) {
        v = v * 10 + (*s - '0');
        // Holding the value at 2^31 keeps the next multiplication far from overflow however many
        // digits follow, and still lets -2147483648 through. A positive 2^31 is cut to INT32_MAX
        // at the end. Text without digits gives 0.
        if (v > (int64_t)INT32_MAX + 1) v = (int64_t)INT32_MAX + 1;
    }
    if (neg) v = -v;
    return v > INT32_MAX ? INT32_MAX : (int32_t)v;
}

float yva_wire_number(const char* s, const char* end) {
    while (s < end && *s == ' ') s++;
    // The sign is kept separately because the whole part of "-0.5" is 0 and has none. The fraction
    // 5 / 10 is then subtracted, which gives -0.5.
    const bool neg = s < end && *s == '-';
    const float whole = (float)yva_wire_atoi(s, end);
    while (s < end && in_set((unsigned char)*s, "-0123456789")) s++;
    if (s >= end || *s != '.') return whole;
    s++;
    int32_t frac = 0, scale = 1;
    // Seven digits keep both frac and scale within 32 bits; further digits are ignored. Exponents
    // are not read, so "1e3" gives 1.
    for (int n = 0; n < 7 && s < end && is_digit((unsigned char)*s); n++, s++) {
        frac = frac * 10 + (*s - '0');
        scale *= 10;
    }
    const float f = (float)((double)frac / scale);
    return neg ? whole - f : whole + f;
}

// Parses a single message without queueing its event and without taking the message lock. The
// result is the offset of the next message, or the largest size_t when a restart made this thread
// hand over the rest.
size_t parse_message(const char* text, yva_event* event) { return parse_one(text, std::strlen(text), event, false); }

void play_message(const char* text) {
    const size_t len = std::strlen(text);
    size_t pos = 0;
    const bool audio = yva_tl_audio_thread;
    // The audio thread never waits for the lock here.
    if (!audio) yva_message_lock_shared();
    while (pos < len) {
        yva_event e;
        // Each message starts from an unset event: in "v0f440Zv1f220" the second one inherits
        // nothing from the first.
        yva_reset_event(&e);
        size_t used = parse_one(text + pos, len - pos, &e, !audio);
        // The handed-over part includes this event and all text behind it, so adding or parsing
        // more here would play it twice.
        if (used == kHandedOver) break;
        add_event(&e);
        pos += used;
    }
    if (!audio) yva_message_unlock_shared();
}

void add_message(const char* text, uint8_t sysex) {
    if (!text) return;
    // SysEx text during a memory or file transfer is transfer data, and strings that
    // begin with 'H' are sequencer entries; both go to their layers.
    if (sysex && yva_transfer_takes(text)) return;
    // Only the first character of the whole string is tested; an 'H' later in the text has no such
    // effect.
    if (text[0] == 'H') {
        ticks_message(text);
        return;
    }
    play_message(text);
}

void yva_add_message_plain(const char* text) { add_message(text, 0); }
void yva_add_message_sysex(const char* text) { add_message(text, 1); }

void add_event(yva_event* event) {
    // Events that arrive while the engine is not running are dropped, not kept for later.
    if (!yva_global.running) return;
    // A patch reset uses up the whole event: its other fields are not queued.
    if ((event->reset_osc != YVA_UNSET_U32 && (event->reset_osc & 0x80000)) && event->patch_number != YVA_UNSET_U16) {
        yva_patch_reset(event->patch_number);  // only that memory patch
        return;
    }
    // The latency is added as a signed number, so a negative one moves the event earlier. It is
    // loaded atomically because another thread may change it. The sum is written back to the
    // event, so adding the same event twice would add the latency twice.
    uint32_t t = (event->time != YVA_UNSET_U32 ? event->time : yva_sysclock()) +
                 (uint32_t)(int32_t)std::atomic_ref<int16_t>(yva_global.latency_ms).load();
    // A sum that happens to equal the unset mark is moved to 0, so that it still counts as a time.
    event->time = t == YVA_UNSET_U32 ? 0 : t;
    yva_event_to_deltas(event, 0, 0, nullptr);
}

// Gives each optional field a mark that means "not given", so that a written 0 can be told from
// silence: NaN for floats, the unset constants for integers and -1 for breakpoint times. A new
// optional field needs its mark here, or the clearing to 0 will look like a setting in every
// event.
void yva_reset_event(yva_event* e) {
    std::memset((void*)e, 0, sizeof *e);
    e->time = YVA_UNSET_U32;
    e->osc = e->wave = e->mode = YVA_UNSET_U16;
    e->preset = YVA_UNSET_I16;
    e->midi_note = kNaN;
    e->patch_number = YVA_UNSET_U16;
    for (int i = 0; i < YVA_EVENT_COEFS; i++) {
        e->amp_coefs[i] = e->freq_coefs[i] = e->filter_freq_coefs[i] = e->duty_coefs[i] = e->pan_coefs[i] = kNaN;
        e->dist_drive_coefs[i] = e->dist_mix_coefs[i] = kNaN;
    }
    e->feedback = e->velocity = e->phase = kNaN;
    e->sample_offset = YVA_UNSET_U16;
    e->fit = kNaN;
    e->fit_search = YVA_UNSET_U16;
    e->volume = e->pitch_bend = e->tempo = kNaN;
    e->latency_ms = YVA_UNSET_U16;
    e->ratio = e->resonance = kNaN;
    e->portamento_ms = e->chained_osc = YVA_UNSET_U16;
    e->mod_source[0] = e->mod_source[1] = YVA_UNSET_U16;
    e->algorithm = e->filter_type = YVA_UNSET_U8;
    e->dist_clip = e->dist_fold = e->dist_crush = e->dist_bits = YVA_UNSET_U8;
    e->dist_rate = YVA_UNSET_U16;
    e->eq_l = e->eq_m = e->eq_h = kNaN;
    e->bp_is_set[0] = e->bp_is_set[1] = YVA_UNSET_U16;
    for (auto& s : e->algo_source) s = YVA_UNSET_I16;
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < YVA_EVENT_BPS; j++) {
            e->eg_times[k][j] = -1;
            e->eg_values[k][j] = kNaN;
        }
    e->eg_type[0] = e->eg_type[1] = YVA_UNSET_U8;
    e->synth = YVA_UNSET_U8;
    e->synth_flags = YVA_UNSET_U32;
    e->synth_level = kNaN;
    e->synth_delay_ms = YVA_UNSET_U16;
    e->to_synth = e->grab_midi_notes = e->pedal = YVA_UNSET_U8;
    e->num_voices = YVA_UNSET_U16;
    e->oscs_per_voice = e->note_source_channel = YVA_UNSET_U8;
    e->reset_osc = YVA_UNSET_U32;
    e->bus = YVA_UNSET_U16;
    e->echo_level = e->echo_delay = e->echo_max = e->echo_fb = e->echo_filt = kNaN;
    e->chorus_level = e->chorus_delay = e->chorus_lfo = e->chorus_depth = kNaN;
    e->reverb_level = e->reverb_live = e->reverb_damp = e->reverb_xover = kNaN;
}

// Finishes a message that parse_one handed over: event holds what was parsed before the restart
// and rest the text behind it. The text may contain another restart, which can hand the message
// over once more; in that case nothing is added here.
void yva_resume_message(yva_event* event, const char* rest) {
    const size_t len = std::strlen(rest);
    yva_message_lock_shared();
    const size_t used = parse_one(rest, len, event, true);
    if (used != kHandedOver) add_event(event);
    yva_message_unlock_shared();
    // play_message takes the shared lock itself, so the messages after this one are played only
    // once the lock has been released.
    if (used != kHandedOver && used < len) play_message(rest + used);
}
