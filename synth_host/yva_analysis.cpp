/*
 * Keeps the newest 256 stereo frames of one source and turns them into traces, band values and
 * peaks, while the beat tracker follows the audio input on its own. With the hook installed, each
 * block goes through yva_beat_hook: capture, beat tracking, then the hook that was there before.
 * The readers start with yva_tap_refresh, which captures by itself only until the hook has run
 * once. Tap, tracker and scratch buffers are file-level state that one call leaves for the next.
 */
#include "yva_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "yva_hooks.h"
#include "yva_render.h"
#include "yva_state.h"

namespace {

constexpr int kBlockSamples = 2 * YVA_BLOCK;
// Six blocks of 128 samples make one hop of 768; hop() divides by that count and kHopMs is derived
// from it, so the three change together.
constexpr int kHopBlocks = 6;
constexpr double kHopMs = 384.0 * 1000.0 / 44100.0;  // 768 samples, 384 frames: 8.707483 ms
// Lags in hops: 28 is about 244 ms or 246 BPM, 172 about 1498 ms or 40 BPM.
constexpr int kMinLag = 28, kMaxLag = 172;

// The tap: written by the block hook on the audio thread, read by the readers.
struct Tap {
    uint8_t source;
    int16_t history[2 * YVA_TAP_FRAMES];
    uint32_t time_ms;
    uint32_t captures;
    uint32_t peak[2];
    // Set by the first hook call and never cleared; from then on readers leave capturing to the
    // hook.
    uint8_t hook_ran;
};
Tap tap;

yva_block_hook_fn previous_block_hook = nullptr;

// Scope drawing memory: rows drawn per column by the previous trace, per channel.
uint16_t drawn_low[2][YVA_SCOPE_COLUMNS], drawn_high[2][YVA_SCOPE_COLUMNS];
int16_t traced[YVA_TAP_FRAMES];

float hann[YVA_TAP_FRAMES];
bool hann_ready = false;
float fft_re[YVA_TAP_FRAMES], fft_im[YVA_TAP_FRAMES];

// Beat tracker. Times are engine milliseconds held in double precision, so that a
// period and the drift corrections stay exact over hours.
struct Beat {
    float rms_sum;
    uint8_t rms_blocks;
    float previous_rms;
    float ring[YVA_ONSET_RING];
    // The next slot to fill, which is also the oldest entry once the ring has filled.
    uint16_t write;
    uint32_t hops;
    float mean;
    double last_onset;
    uint32_t onsets;
    double period;  // 0 = none
    float tempo;
    float confidence;
    double next_beat;  // 0 = none
    uint32_t last_beat;
    uint32_t beats;
    float last_rms;
};
Beat beat;

const int16_t* source_block() { return tap.source == 1 ? yva_global.audio_in : yva_global.last_out; }

// In-place radix-2 transform: reorders the input by bit-reversed index (1 swaps with 128), then
// combines pairs in blocks of 2, 4 and so on up to 256.
void fft256(float* re, float* im) {
    for (int i = 1, j = 0; i < YVA_TAP_FRAMES; i++) {
        int bit = YVA_TAP_FRAMES >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        // Swapping only when i < j exchanges each pair once; without the test the second visit
        // would undo the first.
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int size = 2; size <= YVA_TAP_FRAMES; size <<= 1) {
        const double angle = -2.0 * M_PI / size;
        const float step_re = (float)std::cos(angle), step_im = (float)std::sin(angle);
        const int half = size >> 1;
        float w_re = 1.0f, w_im = 0.0f;
        for (int k = 0; k < half; k++) {
            for (int i = k; i < YVA_TAP_FRAMES; i += size) {
                const int j = i + half;
                const float t_re = re[j] * w_re - im[j] * w_im;
                const float t_im = re[j] * w_im + im[j] * w_re;
                re[j] = re[i] - t_re;
                im[j] = im[i] - t_im;
                re[i] += t_re;
                im[i] += t_im;
            }
            const float next_re = w_re * step_re - w_im * step_im;
            w_im = w_re * step_im + w_im * step_re;
            w_re = next_re;
        }
    }
}

void spectrum_channel(int ch, int n, uint8_t* out) {
    if (!hann_ready) {
        for (int i = 0; i < YVA_TAP_FRAMES; i++) hann[i] = (float)(0.5 - 0.5 * std::cos(2.0 * M_PI * i / 255.0));
        hann_ready = true;
    }
    for (int i = 0; i < YVA_TAP_FRAMES; i++) {
        fft_re[i] = tap.history[2 * i + ch] * hann[i] / 32768.0f;
        fft_im[i] = 0.0f;
    }
    fft256(fft_re, fft_im);
    // The 128 bins below half the sample rate are split evenly and the remainder is dropped: n =
    // 48 gives 2 bins per band and uses bins 0 to 95.
    const int per_band = 128 / n;
    for (int b = 0; b < n; b++) {
        double sum = 0;
        for (int k = b * per_band; k < (b + 1) * per_band; k++)
            sum += (double)fft_re[k] * fft_re[k] + (double)fft_im[k] * fft_im[k];
        const double mean = sum / per_band;
        const double db = mean > 1e-12 ? 10.0 * std::log10(mean) : -120.0;
        // Maps -80 dB to 0 and 0 dB to 255, so -40 dB gives 127; anything outside is clamped.
        out[b] = (uint8_t)std::clamp((int)((db + 80.0) * 3.1875), 0, 255);
    }
}

// The tempo estimate over the onset ring, oldest entry first.
void estimate_tempo() {
    double m = 0;
    for (float f : beat.ring) m += f;
    m /= YVA_ONSET_RING;
    double v = 0;
    for (float f : beat.ring) v += (f - m) * (f - m);
    // A ring without variation, as in silence, keeps the current estimate and avoids dividing by
    // almost zero.
    if (v < 1e-9) return;
    const int oldest = beat.hops >= YVA_ONSET_RING ? beat.write : 0;
    auto at = [&](int k) { return beat.ring[(oldest + k) % YVA_ONSET_RING] - m; };
    int best_lag = -1;
    double best = 0, best_corr = 0;
    for (int lag = kMinLag; lag <= kMaxLag; lag++) {
        double c = 0;
        for (int k = 0; k < YVA_ONSET_RING - lag; k++) c += at(k) * at(k + lag);
        c /= v;
        // Distance from 120 BPM in octaves: 60 BPM gives -1 and a weight of about 0.61, which
        // settles ties between a tempo and its half or double.
        const double octaves = std::log2(60000.0 / (lag * kHopMs) / 120.0);
        const double weighted = c * std::exp(-0.5 * octaves * octaves);
        if (best_lag < 0 || weighted > best) {
            best_lag = lag;
            best = weighted;
            best_corr = c;
        }
    }
    if (best_lag < 0 || best_corr < 0.05) return;
    const double q = best_lag * kHopMs;
    // The first estimate is taken as it is. One within 10% is blended in (500 ms and 520 ms give
    // 506), and one further away replaces the period only if it correlates better than the held
    // confidence.
    if (beat.period == 0)
        beat.period = q;
    else if (std::fabs(q - beat.period) < 0.1 * beat.period)
        beat.period = 0.7 * beat.period + 0.3 * q;
    else if (best_corr > beat.confidence)
        beat.period = q;
    beat.confidence = (float)best_corr;
    beat.tempo = (float)(60000.0 / beat.period);
}

void hop(uint32_t now) {
    const float rms = std::sqrt(beat.rms_sum / 768.0f);
    beat.rms_sum = 0;
    beat.last_rms = rms;
    const float f = std::max(0.0f, rms - beat.previous_rms);
    beat.previous_rms = rms;
    beat.ring[beat.write] = f;
    beat.write = (uint16_t)((beat.write + 1) % YVA_ONSET_RING);
    beat.hops++;
    // The mean takes in f before the test below, so an onset must exceed about 3.13 times the
    // earlier mean, not 3.
    beat.mean = 0.98f * beat.mean + 0.02f * f;
    if (f > 3 * beat.mean && f > 0.004f && now - beat.last_onset > 100.0) {
        beat.last_onset = now;
        beat.onsets++;
        const double p = beat.period;
        if (p > 0 && beat.next_beat > 0) {
            // Drift towards the onset when it falls within a quarter period of a beat.
            double r = now - beat.next_beat;
            // Folds r to within half a period of the nearest beat: with p = 500, next_beat = 1000
            // and now = 540, r goes from -460 to 40, and next_beat then moves by 16 ms.
            r -= p * std::ceil((r - p / 2) / p);
            if (std::fabs(r) < p / 4) beat.next_beat += 0.4 * r;
        } else if (p > 0) {
            // Beats start only when an onset arrives after a period is known; that onset sets the
            // phase.
            beat.next_beat = now + p;
        }
    }
    if (beat.hops % 64 == 0) estimate_tempo();
    // Four seconds without an onset drop tempo and phase, so no beats are counted through a pause.
    if (beat.period > 0 && now - beat.last_onset > 4000.0) {
        beat.period = beat.next_beat = 0;
        beat.tempo = beat.confidence = 0;
    }
}

}  // namespace

void yva_tap_set_source(int source) { tap.source = source ? 1 : 0; }
int yva_tap_source() { return tap.source; }
const int16_t* yva_tap_history() { return tap.history; }

void yva_tap_capture() {
    const int16_t* block = source_block();
    if (!block) return;
    // The regions overlap, hence memmove; 384 samples move down and the last 128 are refilled.
    std::memmove(tap.history, tap.history + kBlockSamples, sizeof tap.history - kBlockSamples * sizeof(int16_t));
    int16_t* fresh = tap.history + 2 * YVA_TAP_FRAMES - kBlockSamples;
    std::memcpy(fresh, block, kBlockSamples * sizeof(int16_t));
    uint32_t peak[2] = {tap.peak[0], tap.peak[1]};
    // Widening to int before abs lets -32768 count as 32768.
    for (int i = 0; i < kBlockSamples; i++) peak[i & 1] = std::max(peak[i & 1], (uint32_t)std::abs((int)fresh[i]));
    tap.peak[0] = peak[0];
    tap.peak[1] = peak[1];
    tap.time_ms = yva_sysclock();
    tap.captures++;
}

void yva_tap_refresh() {
    if (std::atomic_ref<uint8_t>(tap.hook_ran).load(std::memory_order_acquire)) return;
    // Several readers within the same millisecond share one capture, so the same block is not
    // shifted in twice.
    if (tap.captures && tap.time_ms == yva_sysclock()) return;
    yva_tap_capture();
}

void yva_beat_block(const int16_t* block, uint32_t now) {
    float sum = 0;
    for (int i = 0; i < kBlockSamples; i++) {
        const float s = block[i] / 32768.0f;
        sum += s * s;
    }
    beat.rms_sum += sum;
    if (++beat.rms_blocks >= kHopBlocks) {
        beat.rms_blocks = 0;
        hop(now);
    }
    if (beat.period > 0 && beat.next_beat > 0 && beat.next_beat <= now) {
        beat.beats++;
        beat.last_beat = (uint32_t)beat.next_beat;
        const double next = beat.next_beat + beat.period;
        // One beat at most per block. If the following beat is overdue by more than a period, the
        // missed ones are skipped: next_beat 1000, period 500 and now 2100 give 2600, not 1500.
        beat.next_beat = now - next > beat.period ? now + beat.period : next;
    }
}

void yva_beat_hook() {
    std::atomic_ref<uint8_t>(tap.hook_ran).store(1, std::memory_order_release);
    yva_tap_capture();
    if (yva_global.audio_in) yva_beat_block(yva_global.audio_in, yva_sysclock());
    if (previous_block_hook) previous_block_hook();
}

void yva_analysis_install() {
    yva_block_hook_fn current = yva_hook(yva_global.config.block_hook);
    // Installing twice must not store the hook as its own predecessor, which would make it call
    // itself forever.
    if (current == yva_beat_hook) return;
    previous_block_hook = current;
    yva_set_hook(yva_global.config.block_hook, yva_beat_hook);
}

void yva_beat_reset() { std::memset((void*)&beat, 0, sizeof beat); }

yva_beat_report yva_beat_read(uint32_t now) {
    return {beat.beats,    beat.tempo, beat.confidence, beat.last_beat, (int64_t)beat.next_beat, beat.onsets,
            beat.last_rms, now};
}

int yva_scope(int n, int16_t* left, int16_t* right) {
    n = std::clamp(n, 1, YVA_TAP_FRAMES);
    yva_tap_refresh();
    for (int i = 0; i < n; i++) {
        const int frame = i * YVA_TAP_FRAMES / n;
        left[i] = tap.history[2 * frame];
        right[i] = tap.history[2 * frame + 1];
    }
    return n;
}

int yva_spectrum(int n, uint8_t* left, uint8_t* right) {
    n = std::clamp(n, 1, 128);
    yva_tap_refresh();
    spectrum_channel(0, n, left);
    spectrum_channel(1, n, right);
    return n;
}

void yva_levels(float* left, float* right) {
    yva_tap_refresh();
    *left = tap.peak[0] / 32768.0f;
    *right = tap.peak[1] / 32768.0f;
    tap.peak[0] = tap.peak[1] = 0;
}

int yva_scope_draw(uint8_t* pixels, int w, int h, int stride, int ch, double gain, uint16_t color, uint16_t bg,
                   uint16_t mid) {
    const int columns = std::min(w, YVA_SCOPE_COLUMNS);
    const int c = ch == 0 ? 0 : 1;
    yva_tap_refresh();
    int peak = 0;
    for (int i = 0; i < YVA_TAP_FRAMES; i++) {
        traced[i] = tap.history[2 * i + c];
        peak = std::max(peak, std::abs((int)traced[i]));
    }
    // A gain far beyond the image only pins the trace to its edges; NaN draws flat.
    gain = std::isnan(gain) ? 0.0 : std::clamp(gain, -1e6, 1e6);
    auto px = [&](int x, int y) -> uint16_t* { return (uint16_t*)(pixels + (size_t)y * stride) + x; };
    const int half = h / 2;
    int prev_y = 0;
    for (int j = 0; j < columns; j++) {
        // Only the rows remembered from the last trace are erased; the clamp keeps them inside an
        // image that is now lower.
        const int lo_old = std::min<int>(drawn_low[c][j], h - 1), hi_old = std::min<int>(drawn_high[c][j], h - 1);
        for (int y = lo_old; y <= hi_old; y++) *px(j, y) = bg;
        *px(j, half) = mid;
        // Position in 1/256 frames; the last column lands on 65280, which is frame 255 with no
        // fraction, so traced[idx + 1] stays in range.
        const int p = (int)((int64_t)j * 65280 / (columns - 1));
        const int idx = p >> 8, frac = p & 0xFF;
        int s = traced[idx];
        if (frac) s += (traced[idx + 1] - s) * frac / 256;
        // The gain is the height in pixels of a full-scale sample: h = 240, gain 100 and s = 16384
        // give row 120 - 50 = 70.
        const int y = (int)std::clamp(half - std::trunc(s * gain / 32768.0), 0.0, (double)(h - 1));
        if (j == 0) prev_y = y;
        // Spanning from the previous column's row keeps steep parts connected; flat parts are made
        // two rows thick, except on the bottom row.
        int lo = std::min(prev_y, y), hi = std::max(prev_y, y);
        if (lo == hi && hi < h - 1) hi++;
        for (int r = lo; r <= hi; r++) *px(j, r) = color;
        drawn_low[c][j] = (uint16_t)lo;
        drawn_high[c][j] = (uint16_t)hi;
        prev_y = y;
    }
    return peak;
}
