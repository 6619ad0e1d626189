// MIDI mappings: lists per synth and type, lookup, template expansion and dispatch.
#include "yva_mappings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "yva_midi.h"
#include "yva_serialize.h"
#include "yva_state.h"
#include "yva_synths.h"
#include "yva_voices.h"
#include "yva_wire.h"

namespace {

// Turns incoming controller and note messages into wire messages through templates kept in linked
// lists per type and synth. Wire text reaches the lists through yva_mappings_wire;
// yva_mapping_dispatch looks up a mapping, scales the data byte, expands the template, parses the
// result and queues the events as deltas. Lookups copy the mapping under lists_lock and release it
// before expanding, so a mapped message can itself change mappings. Until yva_mappings_rebuild has
// created the lists, adds are refused and lookups find nothing.
constexpr size_t kOut = 256;

// A code of -1 matches every controller or note. A nonzero log selects the exponential curve in
// scale.
struct midi_mapping {
    midi_mapping* next;
    int32_t chan, type, code, log;
    float min, max, offs;
    char msg[1];  // the template, allocated to its length
};

// A lookup's copy: the template cut to what an expansion can use.
struct Found {
    int32_t code, log;
    float min, max, offs;
    char msg[kOut];
};

// Wire messages change the lists on their senders' threads while the MIDI thread
// reads them: one lock keeps them whole.
std::mutex lists_lock;
// Indexed by type, then synth. Both tables exist or neither does, which is why checks elsewhere
// test only lists[0].
midi_mapping** lists[2] = {nullptr, nullptr};
int list_count = 0;  // synths 0 .. list_count - 1
// Counts the dispatches active on this thread, so mappings that trigger one another stop at
// YVA_MAP_MAX_DEPTH.
thread_local int tl_depth = 0;

int table_size() {
    const int n = (int)yva_global.config.max_synths;
    // At least 17 entries, so MIDI channels 1 to 16 can be used as indices even with fewer synths;
    // 64 synths give 65.
    return (n > 16 ? n : 16) + 1;
}

// The caller must hold lists_lock. list_count bounds the walk, so it is reset only at the end.
void free_lists() {
    for (auto& l : lists) {
        if (!l) continue;
        for (int s = 0; s < list_count; s++)
            for (midi_mapping* m = l[s]; m;) {
                midi_mapping* next = m->next;
                std::free(m);
                m = next;
            }
        std::free(l);
        l = nullptr;
    }
    list_count = 0;
}

bool has_any(int synth) { return lists[0] && (lists[0][synth] || lists[1][synth]); }

void update_channel(int synth) {
    // A channel stays active while it has either a synth or a mapping, so mappings work on
    // channels without a synth.
    if (synth >= 1 && synth <= 16) yva_set_channel_active(synth, yva_synth_quiet(synth) || has_any(synth));
}

// Under the lock: unlinks the first mapping of the type whose code matches.
bool remove_first(int synth, int type, int code) {
    for (midi_mapping** link = &lists[type][synth]; *link; link = &(*link)->next) {
        midi_mapping* m = *link;
        // The wildcard works both ways: removing code 7 also takes a stored -1 mapping if that
        // comes first in the list.
        if (m->code == -1 || code == -1 || m->code == code) {
            *link = m->next;
            std::free(m);
            return true;
        }
    }
    return false;
}

void remove_all(int synth, int type) {
    for (midi_mapping* m = lists[type][synth]; m;) {
        midi_mapping* next = m->next;
        std::free(m);
        m = next;
    }
    lists[type][synth] = nullptr;
}

// Takes the first match, and since adds go to the head, the newest mapping wins. The caller gets a
// copy because another thread may free the node once the lock is released.
bool lookup(int synth, int type, int code, Found* f) {
    std::lock_guard<std::mutex> lock(lists_lock);
    if (!lists[0] || synth < 0 || synth >= list_count) return false;
    for (midi_mapping* m = lists[type][synth]; m; m = m->next) {
        if (m->chan == synth && m->type == type && (m->code == -1 || m->code == code)) {
            f->code = m->code;
            f->log = m->log;
            f->min = m->min;
            f->max = m->max;
            f->offs = m->offs;
            std::strncpy(f->msg, m->msg, kOut - 1);
            // strncpy writes no terminator when the template fills the buffer.
            f->msg[kOut - 1] = 0;
            return true;
        }
    }
    return false;
}

// Both curves give min at 0 and max at 127. For 1 to 100 with no offset, 64 gives about 50.9 on
// the linear curve and about 10.2 on the log one.
float scale(const Found& f, int v) {
    if (!f.log) return f.min + (f.max - f.min) * (float)v / 127.0f;
    return (f.min + f.offs) * std::exp((float)v * std::log((f.max + f.offs) / (f.min + f.offs)) / 127.0f) - f.offs;
}

// Keeps the logarithm and the division in scale defined; yva_mapping_add refuses log mappings that
// fail it.
bool log_range_ok(float min, float max, float offs) { return min + offs > 0 && max + offs > 0; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One "c"/"o" payload from p (after the type letter) up to the end of its chain link.
size_t wire_one(int synth, int type, const char* text, size_t len, size_t p) {
    size_t zz = len;
    for (size_t q = p; q + 1 < len; q++)
        if (text[q] == 'Z' && text[q + 1] == 'Z') {
            zz = q;
            break;
        }
    // Up to five numbers, comma-separated, then the template.
    float v[5] = {0, 0, 0, 0, 0};
    int count = 0;
    size_t q = p;
    // A number ends at a comma or any letter, so exponents such as 1e3 cannot be used.
    // "7,0,0,1,0,v0a%v" gives code 7, linear, range 0 to 1, offset 0 and the template "v0a%v".
    while (count < 5) {
        size_t end = q;
        while (end < zz && text[end] != ',' && !is_letter(text[end])) end++;
        if (end == q) break;
        v[count++] = yva_wire_number(text + q, text + end);
        if (end >= zz || text[end] != ',') {
            q = end;
            break;
        }
        q = end + 1;
    }
    const size_t next = zz < len ? zz + 2 : len;
    // A lone code deletes: "c7" removes a mapping for controller 7, and "c255" removes all
    // controller mappings of the synth. Parsing resumes right after the code, not after the ZZ.
    if (count == 1 && (q >= zz || text[q] != ',')) {
        yva_mapping_remove(synth, type, (int)v[0]);
        return q;  // the message goes on after the code
    }
    if (count < 5) {
        std::fprintf(stderr, "synth_layer: midi mapping payload didn't parse for %.*s.\n", (int)(zz - p), text + p);
        return next;
    }
    size_t tlen = zz - q;
    while (tlen > 0 && text[q + tlen - 1] == 'Z') tlen--;
    // The template is a slice of a longer message, while yva_mapping_add needs a terminated
    // string.
    char* msg = (char*)std::malloc(tlen + 1);
    if (!msg) return next;
    std::memcpy(msg, text + q, tlen);
    msg[tlen] = 0;
    yva_mapping_add(synth, type, (int)v[0], (int)v[1], v[2], v[3], v[4], msg);
    std::free(msg);
    return next;
}

// Appends a whole piece, or ends the output when it does not fit.
bool format_piece(char* out, size_t room, size_t& n, const char* piece, size_t plen) {
    // The - 1 keeps a byte for the terminator that substitute_midi writes.
    if (n + plen > room - 1) return false;
    std::memcpy(out + n, piece, plen);
    n += plen;
    return true;
}

void cc_event(int controller, float value) {
    yva_event e;
    yva_reset_event(&e);
    e.synth = 1;
    if (controller == 70)
        e.filter_freq_coefs[0] = value;
    else
        e.resonance = value;
    add_event(&e);
}

// Notes of a synth whose flags send them through its note mappings.
void map_note(int synth, uint8_t note, uint8_t velocity, uint32_t time, yva_delta_list* queue) {
    const uint8_t data[2] = {note, velocity};
    // A note with velocity 0 is sent as a note off, which makes its expanded value 0 whatever the
    // mapping's range.
    yva_mapping_dispatch(velocity == 0 ? 0x80 : 0x90, synth, data, 2, time, nullptr, queue);
}

}  // namespace

// Drops all existing mappings, since the table size depends on the configuration. If either table
// cannot be allocated, both are released to keep the pair consistent.
void yva_mappings_rebuild() {
    yva_set_note_mapping(map_note);
    std::lock_guard<std::mutex> lock(lists_lock);
    free_lists();
    const int n = table_size();
    lists[0] = (midi_mapping**)std::calloc((size_t)n, sizeof(midi_mapping*));
    lists[1] = (midi_mapping**)std::calloc((size_t)n, sizeof(midi_mapping*));
    if (!lists[0] || !lists[1]) {
        std::free(lists[0]);
        std::free(lists[1]);
        lists[0] = lists[1] = nullptr;
        std::fprintf(stderr, "unable to alloc midi mappings for %d channels\n", n);
        return;
    }
    list_count = n;
}

void yva_mappings_free() {
    std::lock_guard<std::mutex> lock(lists_lock);
    free_lists();
}

bool yva_mapping_add(int synth, int type, int code, int log, float min, float max, float offs, const char* msg) {
    if (type != YVA_MAP_CC && type != YVA_MAP_NOTE) return false;
    // Checked before anything is removed, so a refused mapping leaves the old one in place. An
    // empty template skips the check because it only deletes.
    if (log && msg && msg[0] && msg[0] != 'Z' && !log_range_ok(min, max, offs)) {
        std::fprintf(stderr, "midi mapping: a log scale needs min + offs and max + offs above 0 (%g, %g, %g)\n",
                     (double)min, (double)max, (double)offs);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(lists_lock);
        if (!lists[0] || synth < 0 || synth >= list_count) return false;
        // Adding replaces the first mapping that matches the code, wildcards included: adding code
        // 7 to a list holding only a -1 mapping leaves just the new one.
        remove_first(synth, type, code);
        if (msg && msg[0]) {
            size_t len = std::strlen(msg);
            while (len > 0 && msg[len - 1] == 'Z') len--;
            // msg[1] in the struct already provides the terminator's byte, so len extra bytes are
            // enough.
            midi_mapping* m = (midi_mapping*)std::malloc(sizeof(midi_mapping) + len);
            if (m) {
                m->chan = synth;
                m->type = type;
                m->code = code;
                m->log = log;
                m->min = min;
                m->max = max;
                m->offs = offs;
                std::memcpy(m->msg, msg, len);
                m->msg[len] = 0;
                m->next = lists[type][synth];
                lists[type][synth] = m;
            }
        }
    }
    update_channel(synth);
    return true;
}

void yva_mapping_remove(int synth, int type, int code) {
    {
        std::lock_guard<std::mutex> lock(lists_lock);
        if (!lists[0] || synth < 0 || synth >= list_count) return;
        for (int t = 0; t < 2; t++) {
            if (type != -1 && type != t) continue;
            // 255 and -1 both mean every code, and a type of -1 covers both lists.
            if (code == 255 || code == -1)
                remove_all(synth, t);
            else
                remove_first(synth, t, code);
        }
    }
    update_channel(synth);
}

int yva_mapping_count(int synth) {
    std::lock_guard<std::mutex> lock(lists_lock);
    if (!lists[0] || synth < 0 || synth >= list_count) return 0;
    int n = 0;
    for (auto& l : lists)
        for (midi_mapping* m = l[synth]; m; m = m->next) n++;
    return n;
}

// Starts at the type letter and returns the position of the first character not consumed. After a
// ZZ, a following "ic" or "io" continues the chain for the same synth.
size_t yva_mappings_wire(int synth, const char* text, size_t len, size_t pos) {
    while (pos < len && (text[pos] == 'c' || text[pos] == 'o')) {
        const int type = text[pos] == 'c' ? YVA_MAP_CC : YVA_MAP_NOTE;
        pos = wire_one(synth, type, text, len, pos + 1);
        if (pos + 1 < len && text[pos] == 'i' && (text[pos + 1] == 'c' || text[pos + 1] == 'o'))
            pos++;
        else
            break;
    }
    return pos;
}

// Channel 1, code 60 and value 0.5 turn "i%in%nl%v" into "i1n60l0.500". An unknown placeholder is
// reported and left out; when a piece does not fit, the text ends before it.
void substitute_midi(char* out, const char* templ, int channel, int code, float value, size_t room) {
    size_t n = 0;
    for (const char* t = templ; *t; t++) {
        if (*t != '%') {
            if (!format_piece(out, room, n, t, 1)) break;
            continue;
        }
        char piece[32];
        int plen = 0;
        switch (t[1]) {
            case 'v': plen = std::snprintf(piece, sizeof piece, "%.3f", (double)value); break;
            case 'V': plen = std::snprintf(piece, sizeof piece, "%d", (int)yva_sat_i32(value)); break;
            case 'i': plen = std::snprintf(piece, sizeof piece, "%d", channel); break;
            case 'n': plen = std::snprintf(piece, sizeof piece, "%d", code); break;
            default: std::fprintf(stderr, "substitute_midi: unrecognized '%%%c' in %s\n", t[1], templ); break;
        }
        // A template ending in a lone % stops here; stepping on would move past the terminator.
        if (!t[1]) break;
        t++;
        if (plen > 0 && !format_piece(out, room, n, piece, (size_t)plen)) break;
    }
    out[n] = 0;
}

void yva_mapping_dispatch(uint8_t kind, int channel, const uint8_t* data, int count, uint32_t time,
                          const yva_event* base, yva_delta_list* queue) {
    if (count != 2) return;
    const bool note = kind == 0x90 || kind == 0x80;
    if (kind != 0xB0 && !note) return;
    if (note) {
        std::lock_guard<std::recursive_mutex> one_sender(yva_synths_mutex());
        instrument* s = yva_synth_quiet(channel);
        // A synth that does not grab MIDI ignores notes here, but a channel with no synth goes on
        // to its mappings.
        if (s && !s->grab_midi) return;
    }
    Found f;
    if (!lookup(channel, note ? YVA_MAP_NOTE : YVA_MAP_CC, data[0], &f)) {
        if (!note) return;
        // Controllers without a mapping are dropped, but notes fall back to a plain note message
        // with velocity scaled to 0..1.
        f = Found{-1, 0, 0.0f, 1.0f, 0.0f, "i%in%nl%v"};
    }
    if (tl_depth >= YVA_MAP_MAX_DEPTH) {
        yva_warn_once("midi mapping: mapped messages nest deeper than %d, dropped\n", YVA_MAP_MAX_DEPTH);
        return;
    }
    // 255 marks an unset velocity. It is scaled as 0 here, and for a note on the parsed events
    // then get NaN as their velocity.
    const int v = data[1] == 255 ? 0 : data[1];
    const float x = kind == 0x80 ? 0.0f : scale(f, v);
    char text[kOut];
    substitute_midi(text, f.msg, channel, data[0], x);
    // The depth and the mark opened below must both be undone before leaving, so a new early
    // return must not skip the end of this function.
    tl_depth++;
    const bool unset_velocity = kind == 0x90 && data[1] == 255;
    const size_t len = std::strlen(text);
    size_t pos = 0;
    yva_midi_mark_begin();
    // A template may expand to several messages. Each starts from a fresh copy of base or a reset
    // event, so fields do not carry over from one to the next.
    while (pos < len) {
        yva_event e;
        if (base)
            e = *base;
        else
            yva_reset_event(&e);
        const size_t used = parse_message(text + pos, &e);
        if (used == 0 || used > len - pos) break;  // handed over to a restart, or nothing read
        pos += used;
        e.note_source_channel = (uint8_t)channel;
        // The caller's time wins, then a time given in the message itself, then 0.
        e.time = time == YVA_UNSET_U32 ? (e.time == YVA_UNSET_U32 ? 0 : e.time) : time;
        if (unset_velocity) e.velocity = NAN;
        yva_event_to_deltas(&e, 0, 0, queue);
    }
    yva_midi_mark_end();
    tl_depth--;
}

bool yva_mapping_text(int synth, int index, char* buf, size_t size) {
    if (size) buf[0] = 0;
    std::lock_guard<std::mutex> lock(lists_lock);
    if (!lists[0] || synth < 0 || synth >= list_count) return false;
    for (int t = 0; t < 2; t++)
        for (midi_mapping* m = lists[t][synth]; m; m = m->next) {
            // Counts down through the controller list first, then the notes, newest first in each.
            // Adding or removing a mapping can therefore shift the indices.
            if (index-- > 0) continue;
            char mn[24], mx[24], of[24];
            yva_format_number(mn, sizeof mn, "", m->min);
            yva_format_number(mx, sizeof mx, "", m->max);
            yva_format_number(of, sizeof of, "", m->offs);
            std::snprintf(buf, size, "i%c%d,%d,%s,%s,%s,%sZ", t == YVA_MAP_CC ? 'c' : 'o', m->code, m->log, mn, mx, of,
                          m->msg);
            return true;
        }
    return false;
}

void yva_default_cc_hook(const uint8_t* bytes, uint16_t length, uint8_t sysex) {
    // Accepts controller messages on MIDI channel 1 only, matching the fixed synth 1 in cc_event.
    if (sysex || length < 3 || bytes[0] != 0xB0) return;
    const float v = bytes[2];
    // Exponential: 0 gives 1 and 127 about 3855. The resonance below runs from 0.7 to about 11,
    // doubling every 32 steps.
    if (bytes[1] == 70) cc_event(70, std::exp2(v * 0.0938f));
    if (bytes[1] == 71) cc_event(71, 0.7f * std::exp2(v / 32.0f));
}

void yva_mappings_debug() {
    std::fprintf(stderr, "midi_mapping_debug:\n");
    // Held for the whole listing so no node is freed while it is printed; other threads using the
    // mappings wait meanwhile.
    std::lock_guard<std::mutex> lock(lists_lock);
    if (!lists[0]) return;
    for (int s = 0; s < list_count; s++)
        for (auto& l : lists)
            for (midi_mapping* m = l[s]; m; m = m->next)
                std::fprintf(stderr,
                             "mapping 0x%lx chan %d type %d code 0x%x log %d min %.1f max %.1f offs %.1f msg %s\n",
                             (unsigned long)(uintptr_t)m, m->chan, m->type, (unsigned)m->code, m->log, (double)m->min,
                             (double)m->max, (double)m->offs, m->msg);
}
