// PCM sample playback and the loaded-sample list.
#include "yva_pcm.h"
#include "yva_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "yva_control.h"
#include "yva_event.h"
#include "yva_hooks.h"
#include "yva_osc.h"
#include "yva_pcm_data.h"
#include "yva_wav.h"
#include "yva_waves.h"

namespace {

// Turns a preset number into 16-bit frames and mixes them, pitched and scaled, into an output
// block. A note-on looks the preset up, copies its loop points and play mode into the slot's
// control and sets the start position; each render call then continues from there by plain
// reading, by overlapping grains for a time-stretched voice, or by reading a file. A note-off
// mainly changes the play state that the next render sees. Loaded samples sit in one linked list
// which the audio thread walks without a lock, so changes to it are sent to that thread.
// yva_pcm_init has to fill the grain window first.
constexpr int kWindowLen = 1024;
// Half a window: a new grain starts when the running one is at its peak, so the two overlapping
// windows add up to full scale.
constexpr int kGrain = 512;
// A restarted note plays on for at most this many frames while looking for a quiet one.
constexpr uint32_t kQuietScan = 512;

// A loaded sample: newest first. Memory samples carry their frames after the node.
struct pcm_node {
    pcm_node* next;
    int preset;
    yva_pcm_sample sample;
};

pcm_node* loaded;  // changed only on the audio thread (or while it is idle)
// Held by other threads while they change the list or walk it; the audio thread, where
// the changes run, walks it without the lock.
std::mutex list_mutex;
// Owned by the caller and not freed here. While it is null, bank presets fall back to built-in
// entry 0.
const int16_t* bank;
int32_t window[kWindowLen];

// The frames share the node's allocation, so freeing the node ends them too. Streamed nodes use
// the same space as their read buffer.
int16_t* node_frames(pcm_node* n) { return (int16_t*)(n + 1); }

// RETRIGGER (5) counts as looping because it also jumps at loop_end; render_fit has to exclude it
// separately.
bool is_looping(uint16_t state) { return state >= 2 && state <= YVA_PCM_RETRIGGER; }

yva_pcm_sample map_record(const yva_pcm_map_entry& e, const int16_t* data, uint8_t kind) {
    yva_pcm_sample s{};
    s.kind = kind;
    s.channels = 1;
    s.data = const_cast<int16_t*>(data + e.offset);
    s.length = e.length;
    // A loop start past the end becomes 0 and the loop end is cut to the length, so bad map
    // entries cannot point a loop outside the frames.
    s.loop_start = e.loop_start > e.length ? 0 : e.loop_start;
    s.loop_end = std::min(e.loop_end, e.length);
    s.base_note = e.base_note;
    s.rate = YVA_PCM_DATA_RATE;
    s.log2_rate = std::log2((float)YVA_PCM_DATA_RATE / 440.0f);
    return s;
}

// One frame of the sample as the wave reads it: left (17), right (18) or the mix (7).
inline int32_t frame_at(const int16_t* d, int channels, int wave, uint32_t i) {
    if (channels == 1) return d[i];
    // Stereo frames are interleaved, so frame i starts at value 2 * i. The mix is formed in 32
    // bits and halved, which keeps two full-scale channels within the 16-bit range.
    const int32_t l = d[2 * i], r = d[2 * i + 1];
    return wave == YVA_WAVE_PCM_L ? l : wave == YVA_WAVE_PCM_R ? r : (l + r) / 2;
}

// Q23 value between frames i and i + 1 (frame i again at the last one).
inline int32_t interpolate(const int16_t* d, int channels, int wave, uint32_t len, uint32_t i, uint32_t frac16) {
    // Frames 100 and 200 at fraction 0x8000 give 25600 + 12800 = 38400, which is 150 * 256. The
    // difference times the fraction can exceed 32 bits, hence the 64-bit operands.
    const int64_t f0 = frame_at(d, channels, wave, i);
    const int64_t f1 = i + 1 < len ? frame_at(d, channels, wave, i + 1) : f0;
    return (int32_t)(f0 * 256 + (f1 - f0) * (int64_t)frac16 / 256);
}

// amp10 has 13 fraction bits and value >> 9 has 14, so the product has 27 and the shift by 4
// returns to 23. A result too large for 32 bits saturates instead of wrapping.
inline int32_t scaled(int32_t amp10, int32_t value) { return yva_sat_i64(((int64_t)amp10 * (value >> 9)) >> 4); }

// INT32_MIN has no positive counterpart in 32 bits, so it maps to INT32_MAX.
inline int32_t magnitude(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

void stop(yva_osc* o) { o->status = YVA_STOPPING; }

// Source samples per second for the oscillator's pitch, as a 16.16 step per output sample.
uint32_t pitch_step(const yva_osc* o, const yva_osc_control* c, const yva_pcm_sample* s) {
    float l = c->logfreq;
    const bool has_note = yva_is_set(o->midi_note);
    // Logarithmic pitch counts octaves from note 69. Taking off the sample's own note makes it
    // play at its stored rate on that note: base note 60 with logfreq 0.25 gives 0.25 + 0.75 = 1,
    // twice the stored rate.
    if (has_note) l -= (s->base_note - 69.0f) / 12.0f;
    // Without a note and at logfreq 0 the stored rate is used directly, which avoids the rounding
    // of a trip through the logarithm.
    const double rate = (l == 0.0f && !has_note) ? (double)s->rate : (double)yva_freq_of_logfreq(l + s->log2_rate);
    // A 22050 Hz sample at its own pitch gives 32768, half a frame per output sample.
    return yva_sat_u32(rate / 44100.0 * 65536.0);
}

uint32_t tick_period_us() {
    const float tempo = yva_global.tempo > 0 ? yva_global.tempo : 108.0f;
    // 48 ticks per beat: the fallback tempo of 108 gives 60000000 / 5184, about 11574
    // microseconds. The floor of 50 keeps the period from reaching 0, since render_fit divides by
    // it.
    const uint32_t p = (uint32_t)(60000000.0f / (tempo * 48.0f));
    return p < 50 ? 50 : p;
}

int32_t amp10_of(const yva_osc_control* c) { return yva_q23(c->amp) >> 10; }

// The frame a looping read lands on: wrapped into the loop (or loop start .. length when
// the loop end is not inside the sample).
uint32_t wrap_into_loop(uint64_t p, uint32_t start, uint32_t end, uint32_t len) {
    // An end of 0, past the sample or not after the start is no usable loop end, so the sample's
    // length takes its place.
    if (end == 0 || end > len || end <= start) end = len;
    // Positions before the end pass unchanged, so the part ahead of the loop is played too. If the
    // start is still not before the end, the position is held at the last frame; this also keeps
    // the modulo below from dividing by zero.
    if (p < end || end <= start) return (uint32_t)std::min<uint64_t>(p, len ? len - 1 : 0);
    // With a loop of 100..300, position 450 becomes 100 + 350 % 200 = 250.
    return start + (uint32_t)((p - start) % (end - start));
}

void fit_setup(yva_osc* o, const yva_pcm_sample* s, uint32_t start) {
    yva_pcm_voice& v = o->pcm;
    const uint32_t n = s->length;
    // A start at or beyond the end falls back to frame 0, which keeps n - h positive for a sample
    // that has frames.
    uint32_t h = start < n ? start : 0;
    const uint32_t tick = tick_period_us();
    // The number of output samples the rest of the sample should fill: o->fit sequencer ticks if
    // positive, otherwise its natural duration at the stored rate.
    double target = o->fit > 0 ? (double)tick * o->fit * 44100.0 / 1000000.0 : (double)(n - h) * 44100.0 / s->rate;
    if (target < 1) target = 1;
    // Spreads the source evenly over the grains. 22050 frames at 22050 Hz without a tick target
    // fill 44100 samples, so each grain of 512 samples moves the source on by 256 frames.
    v.fit_advance = yva_sat_u32((double)(n - h) * kGrain / target * 65536.0);
    v.fit_source = ((uint64_t)h << 16) + v.fit_advance;
    v.grain_countdown = kGrain;
    // Both grains start on the same frame, the first at its window's peak and the second at the
    // window's beginning. Their windows add up to full scale from the first sample, so the attack
    // is not faded in. The first one ends just as the countdown asks for a new grain.
    v.grains[0] = {1, kGrain, h, 0};
    v.grains[1] = {1, 0, h, 0};
    // A period of 0 tells render_fit to ignore tempo changes, since no tick count was asked for.
    v.fit_tick_period_us = o->fit > 0 ? tick : 0;
    v.fit_finished = 0;
    v.fit_active = 1;
}

// The offset j in -S..S at which the new grain's frames best match the running grain's.
int32_t align_grain(const yva_pcm_sample* s, int wave, const yva_pcm_grain& running, uint32_t e, int search) {
    const uint32_t n = s->length;
    // The comparison takes 64 points whatever the range: a search of 64 compares 64 adjacent
    // frames, a search of 512 compares every 8th frame over 512. Cost per offset therefore stays
    // constant.
    const int w = std::max(1, search >> 6);
    const uint32_t W = 64u * (uint32_t)w;
    // Where the running grain reads now; the new grain should continue that waveform, or the
    // overlap would partly cancel.
    const uint64_t h = (uint64_t)running.source_pos + (running.source_frac >> 16);
    if (h + W > n) return 0;
    // The offsets are narrowed so that e + j is not negative and the compared span ends inside the
    // sample. If that leaves no offset to try, the loop does not run and the result is 0.
    int lo = -std::min<int64_t>(search, e), hi = search;
    if ((int64_t)e + hi + W > n) hi = (int)((int64_t)n - W - e);
    int32_t best_j = 0;
    int64_t best = INT64_MIN;
    for (int j = lo; j <= hi; j++) {
        int64_t sum = 0;
        for (uint32_t k = 0; k < W; k += (uint32_t)w)
            sum += (int64_t)(frame_at(s->data, s->channels, wave, (uint32_t)(h + k)) >> 4) *
                   (frame_at(s->data, s->channels, wave, (uint32_t)(e + j + k)) >> 4);
        // The largest sum of products marks the best match in phase; on a tie the lowest offset
        // stays.
        if (sum > best) best = sum, best_j = j;
    }
    return best_j;
}

int32_t render_fit(int32_t* block, yva_osc* o, yva_osc_control* c, const yva_pcm_sample* s, uint32_t step, int start) {
    yva_pcm_voice& v = o->pcm;
    const uint32_t n = s->length;
    const bool looping = is_looping(c->state) && c->state != YVA_PCM_RETRIGGER;
    const uint32_t tick = tick_period_us();
    // A tempo change scales the advance by old over new period, so the sample still ends on its
    // tick. Going from 120 to 240 shortens the period from 10416 to 5208 and doubles the advance.
    if (v.fit_tick_period_us && v.fit_tick_period_us != tick) {
        v.fit_advance = yva_sat_u32((double)v.fit_advance * v.fit_tick_period_us / tick);
        v.fit_tick_period_us = tick;
    }
    // 0xFFFF stands for an unset search range and gives 64 frames; 0 turns the alignment off.
    const int search = std::min<int>(o->fit_search == 0xFFFF ? 64 : o->fit_search, 512);
    const int32_t amp10 = amp10_of(c);
    int32_t peak = 0;
    for (int i = start; i < YVA_BLOCK; i++) {
        if (v.grain_countdown == 0 && !v.fit_finished) {
            v.grain_countdown = kGrain;
            // fit_source itself stays unwrapped and keeps growing; only the copy e is folded into
            // the loop. Without a loop, reaching the end sets fit_finished, and the running grains
            // fade out on their own.
            uint64_t e = v.fit_source >> 16;
            bool start_grain = true;
            if (looping)
                e = wrap_into_loop(e, c->loop_start, c->loop_end, n);
            else if (e >= n)
                v.fit_finished = 1, start_grain = false;
            if (start_grain) {
                // Takes a free slot if there is one, otherwise the grain furthest through its
                // window. The other slot is then the running grain to align with.
                int k = !v.grains[0].active                               ? 0
                        : !v.grains[1].active                             ? 1
                        : v.grains[1].window_pos > v.grains[0].window_pos ? 1
                                                                          : 0;
                const yva_pcm_grain& running = v.grains[1 - k];
                int32_t j = running.active && search > 0 ? align_grain(s, o->wave, running, (uint32_t)e, search) : 0;
                // Only the whole-frame start is shifted by j. The next grain is placed from the
                // unshifted fit_source, so alignment offsets do not add up to a drift in duration.
                v.grains[k] = {1, 0, (uint32_t)(e + j), (uint32_t)(v.fit_source & 0xFFFF)};
                v.fit_source += v.fit_advance;
            }
        }
        if (v.grain_countdown) v.grain_countdown--;
        int64_t sum = 0;
        bool any = false;
        for (yva_pcm_grain& g : v.grains) {
            if (!g.active) continue;
            any = true;
            uint64_t p = (uint64_t)g.source_pos + (g.source_frac >> 16);
            if (looping) p = wrap_into_loop(p, c->loop_start, c->loop_end, n);
            // Past the sample's end a grain adds nothing, but its window still runs on so that the
            // slot becomes free.
            if (p < n) {
                const int64_t f0 = frame_at(s->data, s->channels, o->wave, (uint32_t)p);
                const int64_t f1 = p + 1 < n ? frame_at(s->data, s->channels, o->wave, (uint32_t)p + 1) : f0;
                const int64_t value = f0 * 16384 + (f1 - f0) * ((g.source_frac & 0xFFFF) >> 2);  // 14-bit fraction
                sum += (value >> 14) * window[g.window_pos];
            }
            // Within a grain the source moves by the pitch step, while grain starts move by
            // fit_advance; that separation lets duration change without changing pitch.
            g.source_frac += step;
            if (++g.window_pos >= kWindowLen) g.active = 0;
        }
        // No grain is left to sound. After the source has run out this ends the note and the
        // stretch.
        if (!any) {
            if (v.fit_finished) {
                stop(o);
                v.fit_active = 0;
            }
            break;
        }
        // The two windows sum to 32767: back to a Q23 value.
        const int32_t out = scaled(amp10, yva_sat_i64((sum * 256) / 32767));
        yva_mix_add(block[i], out);
        peak = std::max(peak, magnitude(out));
    }
    return peak;
}

// A streamed sample: each note reads from its own place in the file and keeps the last
// frame it read, so blocks join without a step and no frame is skipped.
int32_t render_stream(int32_t* block, yva_osc* o, yva_osc_control* c, yva_pcm_sample* s, uint32_t step, int start) {
    yva_pcm_voice& v = o->pcm;
    const yva_file_seek_hook_fn seek = yva_hook(yva_global.config.file_seek_hook);
    const int ch = s->channels;
    const uint32_t frame_bytes = 2u * (uint32_t)ch;
    if (!s->handle || !s->data) {
        stop(o);
        return 0;
    }
    // At most 511 new frames fit beside the carried one.
    const uint32_t max_step = (YVA_PCM_STREAM_FRAMES - 2) * 65536u / YVA_BLOCK;
    if (step > max_step) step = max_step;
    int16_t* buf = s->data;  // frame 0: the carried frame, then the frames read now
    auto read_at = [&](int16_t* dest, uint32_t frames) -> uint32_t {
        // Notes of the same preset share one file handle, so each read first seeks to this note's
        // own place: the data start plus the bytes it has already consumed.
        if (seek) seek(s->handle, s->data_offset + (s->bytes_left - v.stream_left));
        uint32_t got = 0;
        // A read may return fewer frames than asked for; only a read of 0 counts as the end of the
        // data.
        while (got < frames) {
            uint32_t k = yva_wav_read_frames(s->handle, ch, &v.stream_left, dest + got * ch, frames - got);
            if (k == 0) break;
            got += k;
        }
        return got;
    };
    // The first block after a note-on has no carried frame yet, so one is read. Failing that,
    // there is nothing to play.
    if (!v.carry_valid) {
        if (read_at(v.carry, 1) != 1) {
            stop(o);
            return 0;
        }
        v.carry_valid = 1;
    }
    // The buffer belongs to the sample and is shared by its notes, so its content is good only
    // within this call. What has to last is copied back to the voice's carry below.
    std::memcpy(buf, v.carry, frame_bytes);
    const uint64_t acc_end = v.frac + (uint64_t)step * (uint64_t)(YVA_BLOCK - start);
    const uint32_t need = (uint32_t)(acc_end >> 16) + 1;
    const uint32_t got = read_at(buf + ch, need);
    const uint32_t avail = got + 1;  // frames in the buffer
    const int32_t amp10 = amp10_of(c);
    uint64_t acc = v.frac;
    int32_t peak = 0;
    bool ended = false;
    for (int i = start; i < YVA_BLOCK; i++) {
        const uint32_t p = (uint32_t)(acc >> 16);
        // On a short read the last frame serves only as an interpolation partner, since no frame
        // follows it.
        if (p >= avail || (p + 1 >= avail && got < need)) {
            ended = true;
            break;
        }
        const int32_t out = scaled(amp10, interpolate(buf, ch, o->wave, avail, p, (uint32_t)(acc & 0xFFFF)));
        yva_mix_add(block[i], out);
        peak = std::max(peak, magnitude(out));
        acc += step;
    }
    // Frames read beyond the new carried frame go back to the file for the next block.
    const uint32_t used = std::min<uint32_t>((uint32_t)(acc >> 16), avail - 1);
    v.stream_left += (got - used) * frame_bytes;
    std::memcpy(v.carry, buf + used * ch, frame_bytes);
    v.frac = (uint16_t)(acc & 0xFFFF);
    v.pos += used;
    o->phase_acc = (v.pos & 0x7FFFFF) << 8 | v.frac >> 8;
    if (ended || got < need) stop(o);
    return peak;
}

pcm_node* find_node(int preset) {
    // A streamed node keeps its buffer pointer after its file is closed, so it is still found; the
    // preset then falls silent instead of switching to a built-in sample.
    for (pcm_node* n = loaded; n; n = n->next)
        if (n->preset == preset && (n->sample.data || n->sample.handle)) return n;
    return nullptr;
}

void close_stream(yva_pcm_sample& s) {
    if (s.kind == YVA_PCM_STREAMED && s.handle) {
        if (auto close = yva_hook(yva_global.config.file_close_hook)) close(s.handle);
        // Clearing the handle makes a second call do nothing.
        s.handle = 0;
    }
}

// List changes run on the audio thread between blocks, so a render never sees a node
// being unlinked or freed; the node is freed afterwards on the caller's thread.
struct ListChange {
    int preset;
    pcm_node* add;
    pcm_node* removed;
};

// Unlinks at most one node and then puts the new one in front. The removed node is only handed
// back through ctx, because freeing does not belong on the audio thread.
void change_list(void* ctx) {
    ListChange* ch = (ListChange*)ctx;
    for (pcm_node** p = &loaded; *p; p = &(*p)->next) {
        if ((*p)->preset == ch->preset) {
            ch->removed = *p;
            *p = (*p)->next;
            // The walk has to end here: after the unlink *p may be null, and the loop's step would
            // dereference it.
            break;
        }
    }
    if (ch->add) {
        ch->add->next = loaded;
        loaded = ch->add;
    }
}

// Runs on the calling thread with the list held against other threads' walks.
template <typename Fn>
auto with_list(Fn fn) {
    // Other threads hold the mutex while waiting for the audio thread to run their change. If the
    // audio thread took it too, both would wait forever.
    if (yva_tl_audio_thread) return fn();
    std::lock_guard<std::mutex> hold(list_mutex);
    return fn();
}

void replace(int preset, pcm_node* add) {
    yva_transfer_preset_replaced(preset);
    ListChange ch{preset, add, nullptr};
    // ch lives on this stack and removed is read right after, so this relies on the change having
    // run when yva_run_on_audio returns.
    with_list([&] {
        yva_run_on_audio(change_list, &ch);
        return 0;
    });
    // Closing and freeing happen after the mutex is released, so a slow file hook does not hold up
    // other walks of the list.
    if (ch.removed) {
        close_stream(ch.removed->sample);
        std::free(ch.removed);
    }
}

void take_all(void* ctx) {
    *(pcm_node**)ctx = loaded;
    loaded = nullptr;
}

pcm_node* new_node(int preset, size_t extra_bytes) {
    const size_t bytes = sizeof(pcm_node) + extra_bytes;
    pcm_node* n = (pcm_node*)yva_malloc(bytes, yva_global.config.memory_kinds[YVA_MEM_SAMPLES]);
    if (!n) {
        std::fprintf(stderr, "No RAM left for sample load\n");
        return nullptr;
    }
    // Zeroing gives an unlinked node without handle or loop, and silent frames until they are
    // written.
    std::memset((void*)n, 0, bytes);
    n->preset = preset;
    return n;
}

// Refreshes the format and data position at note-on. Without a seek hook or a readable header the
// stream is closed, and the next render stops the note.
void reread_stream_header(yva_pcm_sample& s) {
    auto seek = yva_hook(yva_global.config.file_seek_hook);
    yva_wav_info info;
    if (seek) seek(s.handle, 0);
    if (!seek || !yva_wav_read_header(s.handle, &info)) {
        close_stream(s);
        return;
    }
    s.channels = info.channels;
    s.rate = info.rate;
    s.log2_rate = std::log2((float)info.rate / 440.0f);
    s.bytes_left = info.data_bytes;
    s.data_offset = info.data_offset;
    s.length = info.data_bytes / (2u * info.channels);
}

}  // namespace

void yva_pcm_init() {
    // Forgets the list without freeing it, so loaded samples have to be released by
    // yva_pcm_free_all beforehand.
    loaded = nullptr;
    // A raised cosine from 0 up to 32767 at index 512 and back. Entries i and i + 512 add up to
    // 32767 within one, such as 16383 + 16383 at i = 256.
    for (int i = 0; i < kWindowLen; i++)
        window[i] = (int32_t)((1.0 - std::cos(2.0 * M_PI * i / kWindowLen)) * 0.5 * 32767.0);
    yva_global.sample_lookup = yva_pcm_preset_data;
}

void yva_pcm_free_all() {
    // The whole list is detached on the audio thread in one step, so the slow closing and freeing
    // can run here.
    pcm_node* list = nullptr;
    with_list([&] {
        yva_run_on_audio(take_all, &list);
        return 0;
    });
    while (list) {
        pcm_node* next = list->next;
        close_stream(list->sample);
        std::free(list);
        list = next;
    }
}

void yva_set_pcm_bank(const int16_t* b) { bank = b; }

const yva_pcm_sample* yva_pcm_find_sample(int preset, yva_pcm_sample* scratch) {
    // Loaded samples hide bank and built-in ones of the same number. The returned pointer leads
    // into the list, so a caller off the audio thread needs the list held while using it.
    if (pcm_node* n = find_node(preset)) return &n->sample;
    if (bank && preset >= YVA_PCM_BANK_FIRST && preset < YVA_PCM_BANK_FIRST + YVA_PCM_BANK_COUNT) {
        *scratch = map_record(yva_pcm_bank_map[preset - YVA_PCM_BANK_FIRST], bank, YVA_PCM_BANK);
        return scratch;
    }
    // Numbers outside the built-in range play entry 0. Preset 300 is bank entry 44 with a bank
    // set, but built-in entry 0 without one.
    const int entry = preset >= 0 && preset < YVA_PCM_BUILTIN_COUNT ? preset : 0;
    *scratch = map_record(yva_pcm_builtin_map[entry], yva_pcm_builtin_data, YVA_PCM_BUILTIN);
    return scratch;
}

const int16_t* yva_pcm_preset_data(int preset, uint32_t* length) {
    yva_pcm_sample scratch;
    const yva_pcm_sample* s = yva_pcm_find_sample(preset, &scratch);
    // Only mono frames that are completely in memory qualify, as the caller receives a bare
    // pointer and length. For a loaded sample the pointer lasts until the preset is replaced.
    if (!s || !s->data || s->kind == YVA_PCM_STREAMED || s->channels != 1) {
        *length = 0;
        return nullptr;
    }
    *length = s->length;
    return s->data;
}

uint32_t yva_pcm_length(int preset) {
    // The length is copied out while the list is held, so the node may go away afterwards.
    return with_list([&] {
        yva_pcm_sample scratch;
        const yva_pcm_sample* s = yva_pcm_find_sample(preset, &scratch);
        return s ? s->length : 0u;
    });
}

void yva_pcm_note_on(int slot) {
    yva_osc* o = yva_osc_at(slot);
    if (!o || o->preset == 0x7FFF) return;
    yva_osc_control* c = yva_global.controls[slot];
    yva_pcm_sample scratch;
    pcm_node* node = find_node(o->preset);
    yva_pcm_sample* s = node ? &node->sample : nullptr;
    if (s && s->kind == YVA_PCM_STREAMED) reread_stream_header(*s);
    const yva_pcm_sample* found = s ? s : yva_pcm_find_sample(o->preset, &scratch);
    // Records the fallback in the oscillator, so that later lookups use the preset that really
    // plays.
    if (found->kind == YVA_PCM_BUILTIN && (o->preset < 0 || o->preset >= YVA_PCM_BUILTIN_COUNT)) o->preset = 0;

    // Phase is a fraction of 2^23 frames: 0.5 starts at frame 4194304, and 1.0 wraps to 0.
    const uint32_t p =
        yva_is_set(o->phase) ? (uint32_t)yva_sat_u32((double)o->phase * 2147483648.0) >> 8 & 0x7FFFFF : 0;
    const bool streamed = found->kind == YVA_PCM_STREAMED;
    const bool fit_applies = yva_is_set(o->fit) && !streamed && found->data;
    yva_pcm_voice& v = o->pcm;
    // Idle, streamed and time-stretched voices start over at once. Only a plain in-memory voice
    // that is still sounding takes the retrigger path, which avoids a click.
    if (o->status != YVA_ON || streamed || fit_applies || v.fit_active) {
        v.pos = p;
        v.frac = 0;
        c->loop_start = found->loop_start;
        c->loop_end = found->loop_end;
        c->state = o->mode;
        c->start_offset = o->sample_offset == 0xFFFF ? 0 : (uint8_t)(o->sample_offset & 63);
        if (streamed) {
            const uint32_t frame_bytes = 2u * found->channels;
            // The start position is skipped in bytes, 4000 for frame 1000 in stereo. A start past
            // the end leaves 0 bytes, and the first render then stops the note.
            v.stream_left = found->bytes_left - std::min<uint64_t>((uint64_t)p * frame_bytes, found->bytes_left);
            v.carry_valid = 0;
        }
    } else {
        // Retrigger: play on to a quiet point near the current position, then restart.
        uint32_t quiet = v.pos, best = UINT32_MAX;
        if (found->data && found->length) {
            const uint32_t end = std::min<uint64_t>((uint64_t)v.pos + kQuietScan, found->length);
            int32_t prev = v.pos < found->length ? frame_at(found->data, found->channels, o->wave, v.pos) : 0;
            for (uint32_t i = v.pos; i < end; i++) {
                const int32_t f = frame_at(found->data, found->channels, o->wave, i);
                const uint32_t m = (uint32_t)std::abs(f);
                if (m < best) best = m, quiet = i;
                // Stops early at a nearly silent frame or a sign change; otherwise the quietest
                // frame of the scanned range is used.
                if (m <= 16 || (f < 0) != (prev < 0)) break;
                prev = f;
            }
        }
        // The restart is a one-time loop from the quiet frame to the new start. The wanted mode
        // waits in pending_mode until the jump in yva_pcm_render is done.
        c->loop_end = quiet;
        c->loop_start = p;
        c->state = YVA_PCM_RETRIGGER;
        c->pending_mode = o->mode;
    }
    o->phase_acc = (v.pos & 0x7FFFFF) << 8;
    if (fit_applies)
        fit_setup(o, found, p);
    else
        v.fit_active = 0;
    o->stop_when_quiet = 0;
}

void yva_pcm_note_off(int slot) {
    yva_osc* o = yva_osc_at(slot);
    if (!o || o->preset == 0x7FFF) return;
    yva_osc_control* c = yva_global.controls[slot];
    // State 0 and 3 stop at once. State 1 and 2 become 0, so the sample plays to its end and a
    // further note-off stops it. State 4 keeps looping as 2 while its release fades. A pending
    // restart is left alone.
    switch (c->state) {
        case 0:
        case 3: stop(o); break;
        case 4:
            c->state = 2;
            o->stop_when_quiet = 1;
            break;
        case 1:
        case 2: c->state = 0; break;
        default: break;
    }
    // Tests the oscillator's mode, not the state, so the release also begins while a restart is
    // pending.
    if (o->mode == 4) yva_osc_release(o);
}

int32_t yva_pcm_render(int32_t* block, int slot) {
    yva_osc* o = yva_global.oscs[slot];
    yva_osc_control* c = yva_global.controls[slot];
    if (o->preset == 0x7FFF) return 0;
    yva_pcm_sample scratch;
    pcm_node* node = find_node(o->preset);
    yva_pcm_sample* s = node ? &node->sample : nullptr;
    const yva_pcm_sample* found = s ? s : yva_pcm_find_sample(o->preset, &scratch);
    const int start = c->start_offset & 63;
    // The offset delays only the first block after a note-on.
    c->start_offset = 0;
    const uint32_t step = pitch_step(o, c, found);
    if (found->kind == YVA_PCM_STREAMED) return render_stream(block, o, c, s, step, start);
    const uint32_t len = found->length;
    if (!found->data || len == 0) {
        stop(o);
        return 0;
    }
    if (o->pcm.fit_active) return render_fit(block, o, c, found, step, start);

    yva_pcm_voice& v = o->pcm;
    const int32_t amp10 = amp10_of(c);
    // Whole frames and fraction are kept apart in 64 bits, so a loop jump can move base without
    // losing the fraction.
    uint64_t base = v.pos, acc = v.frac;
    uint64_t pos = base + (acc >> 16);
    int32_t peak = 0;
    for (int i = start; i < YVA_BLOCK; i++) {
        const uint16_t state = c->state;
        // A loop applies only when its end lies inside the sample; without one the
        // looping modes play once.
        const bool loops =
            state == YVA_PCM_RETRIGGER || (is_looping(state) && c->loop_end > c->loop_start && c->loop_end <= len);
        if (loops && pos >= c->loop_end) {
            // Signed, because a restart may jump forward: quiet frame 500 and new start 2000 give
            // -1500, so position 501 goes to 2001. It must be taken before the loop points are
            // replaced below.
            const int64_t back = (int64_t)c->loop_end - (int64_t)c->loop_start;
            if (state == YVA_PCM_RETRIGGER) {
                c->state = c->pending_mode;
                c->loop_start = found->loop_start;
                c->loop_end = found->loop_end;
            }
            // Subtracting the distance keeps the overshoot: in a loop of 100..300, position 301
            // continues at 101, so the pitch stays steady across the seam.
            base = (uint64_t)std::max<int64_t>(0, (int64_t)pos - back);
            acc &= 0xFFFF;
            pos = base;
        }
        if (pos >= len) {
            stop(o);
            break;
        }
        const int32_t out = scaled(
            amp10, interpolate(found->data, found->channels, o->wave, len, (uint32_t)pos, (uint32_t)(acc & 0xFFFF)));
        yva_mix_add(block[i], out);
        peak = std::max(peak, magnitude(out));
        acc += step;
        pos = base + (acc >> 16);
    }
    v.pos = (uint32_t)std::min<uint64_t>(pos, 0xFFFFFFFFu);
    v.frac = (uint16_t)(acc & 0xFFFF);
    o->phase_acc = (v.pos & 0x7FFFFF) << 8 | v.frac >> 8;
    return peak;
}

int32_t yva_pcm_mod_value(int slot) {
    // A full block is rendered to move the voice on by a block, but only its first sample is used.
    // The buffer starts zeroed, so a start offset yields 0.
    int32_t scratch[YVA_BLOCK] = {};
    yva_pcm_render(scratch, slot);
    return scratch[0];
}

bool yva_pcm_check_mode(int slot, int mode, int preset, bool mode_change) {
    yva_osc* o = yva_osc_at(slot);
    // Only modes 2 to 4 loop, and a stream cannot jump back, so other modes and samples in memory
    // pass.
    if (!o || o->wave != YVA_WAVE_PCM || mode < 2 || mode > 4) return true;
    pcm_node* n = find_node(preset);
    if (!n || n->sample.kind != YVA_PCM_STREAMED) return true;
    if (mode_change)
        std::fprintf(stderr,
                     "yva: osc %d preset %d streams from %s, which cannot loop; ignoring mode=%d. Use load_sample() "
                     "to loop.\n",
                     slot, preset, n->sample.name, mode);
    else
        std::fprintf(stderr,
                     "yva: preset %d streams from %s, which cannot loop, but osc %d is in mode=%d; ignoring "
                     "preset=%d. Set a non-loop mode first, or use load_sample().\n",
                     preset, n->sample.name, slot, mode, preset);
    return false;
}

void yva_pcm_remove(int preset) { replace(preset, nullptr); }

bool yva_pcm_load_wav(const char* path, int preset, int base_note) {
    // The old sample goes first, so a failed load leaves the preset without a loaded one.
    yva_pcm_remove(preset);
    auto open = yva_hook(yva_global.config.file_open_hook);
    auto close = yva_hook(yva_global.config.file_close_hook);
    if (!open || !close) {
        std::fprintf(stderr, "fopen hook not enabled on platform\n");
        return false;
    }
    yva_file_handle h = open(path, "rb");
    if (!h) {
        std::fprintf(stderr, "Could not open file %s\n", path);
        return false;
    }
    yva_wav_info info;
    if (!yva_wav_read_header(h, &info)) {
        std::fprintf(stderr, "Could not parse WAVE file %s\n", path);
        close(h);
        return false;
    }
    pcm_node* n = new_node(preset, (size_t)YVA_PCM_STREAM_FRAMES * info.channels * sizeof(int16_t));
    if (!n) {
        close(h);
        return false;
    }
    yva_pcm_sample& s = n->sample;
    s.kind = YVA_PCM_STREAMED;
    // 126 characters and the terminator fill name exactly; longer paths are cut.
    std::snprintf(s.name, sizeof s.name, "%.126s", path);
    s.channels = info.channels;
    s.rate = info.rate;
    s.log2_rate = std::log2((float)info.rate / 440.0f);
    s.length = info.data_bytes / (2u * info.channels);
    s.bytes_left = info.data_bytes;
    s.data_offset = info.data_offset;
    s.handle = h;
    s.base_note = (float)(uint8_t)base_note;
    s.data = node_frames(n);
    // From here on the list owns the node and its open file.
    replace(preset, n);
    return true;
}

yva_pcm_pending* yva_pcm_prepare_sample(int preset, uint32_t frames, uint32_t rate, int channels, uint32_t loop_start,
                                        uint32_t loop_end, float base_note, int16_t** data) {
    if (channels != 1 && channels != 2) channels = 1;
    // The 100 extra values stay zero behind the last frame.
    pcm_node* n = new_node(preset, ((size_t)channels * frames + 100) * sizeof(int16_t));
    if (!n) return nullptr;
    yva_pcm_sample& s = n->sample;
    s.kind = YVA_PCM_MEMORY;
    s.channels = (uint8_t)channels;
    s.rate = rate;
    s.log2_rate = std::log2((float)(rate ? rate : 1) / 440.0f);
    s.length = frames;
    s.loop_start = loop_start;
    // A loop end of 0 means the last frame: 1000 frames give 999.
    s.loop_end = loop_end == 0 && frames ? frames - 1 : loop_end;
    s.base_note = base_note;
    s.data = node_frames(n);
    *data = s.data;
    return (yva_pcm_pending*)n;
}

void yva_pcm_link_sample(yva_pcm_pending* pending) {
    pcm_node* n = (pcm_node*)pending;
    // Passes ownership to the list, so the pending pointer must not be discarded afterwards.
    replace(n->preset, n);
}

// Only for samples not yet linked; they hold no file, so freeing the memory is enough.
void yva_pcm_discard_sample(yva_pcm_pending* pending) { std::free(pending); }

int16_t* yva_pcm_new_sample(int preset, uint32_t frames, uint32_t rate, int channels, uint32_t loop_start,
                            uint32_t loop_end, float base_note) {
    // Freed before the new allocation, so both need not fit in memory at once; if that allocation
    // fails, the old sample is gone and the result is null.
    yva_pcm_remove(preset);
    int16_t* data = nullptr;
    yva_pcm_pending* n = yva_pcm_prepare_sample(preset, frames, rate, channels, loop_start, loop_end, base_note, &data);
    // The sample is linked before the caller has written its frames, so it plays as silence until
    // then.
    if (n) yva_pcm_link_sample(n);
    return data;
}
