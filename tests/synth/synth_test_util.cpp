/*
 * Drives oscillators and the block renderer directly and measures what comes out. A note started
 * with synth_play is heard either in the full stereo mix through synth_render or alone through
 * synth_render_osc, which has to advance the engine's clock itself. The measuring half works on
 * plain sample vectors: synth_spectrum applies a window and an in-place FFT, and
 * synth_peak_frequency takes the highest bin and refines it by evaluating the transform between
 * bins.
 */
#include "synth_test_util.h"

#include <algorithm>
#include <cmath>

yva_osc* synth_play(int slot, int wave, float hz, float velocity) {
    // An unusable slot gives a null result before anything is touched; otherwise the fields are
    // filled in before the note-on call.
    if (!yva_osc_check(slot, nullptr)) return nullptr;
    yva_osc* o = yva_global.oscs[slot];
    o->wave = (uint16_t)wave;
    o->lfr_coefs[0] = yva_logfreq_of_freq(hz);
    o->velocity = velocity;
    o->note_on_time = yva_now_samples();
    o->note_off_time = YVA_NO_TIME;
    yva_osc_note_on(slot, hz);
    o->status = YVA_ON;
    return o;
}

void synth_release(int slot) { yva_osc_note_off(slot); }

std::vector<int16_t> synth_render(int blocks) {
    std::vector<int16_t> out;
    out.reserve(blocks * 128);
    for (int b = 0; b < blocks; b++) {
        const int16_t* p = yva_render_block();
        out.insert(out.end(), p, p + 128);
    }
    return out;
}

std::vector<double> synth_channel(const std::vector<int16_t>& stereo, int channel) {
    std::vector<double> x(stereo.size() / 2);
    for (size_t i = 0; i < x.size(); i++) x[i] = stereo[2 * i + channel];
    return x;
}

std::vector<double> synth_render_osc(int slot, int blocks) {
    std::vector<double> x;
    int32_t block[64];
    for (int b = 0; b < blocks; b++) {
        std::fill(block, block + 64, 0);
        yva_render_osc(slot, block);
        for (int32_t v : block) x.push_back(v / 8388608.0);
        // Rendering a lone oscillator bypasses yva_render_block, so the time is moved on here, 64
        // samples a block; otherwise each block would be rendered for the same moment.
        yva_global.block_counter++;
        yva_global.sample_clock = yva_global.block_counter * 64;
    }
    return x;
}

namespace {

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // Reorders the input by bit-reversed index, which the butterflies below rely on; for n = 8,
    // entry 1 (001) trades places with entry 4 (100). Swapping just when i < j keeps a pair from
    // being swapped back. The length must be a power of two.
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w(std::cos(2 * M_PI / len), -std::sin(2 * M_PI / len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wn(1);
            for (size_t k = 0; k < len / 2; k++) {
                auto u = a[i + k], v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wn *= w;
            }
        }
    }
}

double window(size_t i, size_t n) {
    double t = 2 * M_PI * i / (n - 1);
    return 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
}

// |DTFT| of the windowed signal at a frequency in cycles per sample.
double dtft(const std::vector<double>& x, double f) {
    std::complex<double> s = 0;
    const size_t n = x.size();
    for (size_t i = 0; i < n; i++) s += x[i] * window(i, n) * std::polar(1.0, -2 * M_PI * f * i);
    return std::abs(s);
}

}  // namespace

std::vector<double> synth_spectrum(const std::vector<double>& x) {
    std::vector<std::complex<double>> a(x.size());
    for (size_t i = 0; i < x.size(); i++) a[i] = x[i] * window(i, x.size());
    fft(a);
    std::vector<double> m(x.size() / 2 + 1);
    for (size_t i = 0; i < m.size(); i++) m[i] = std::abs(a[i]);
    return m;
}

double synth_peak_frequency(const std::vector<double>& x) {
    auto m = synth_spectrum(x);
    // Bin 0 is left out so that a constant offset cannot win, which also keeps k - 1 from going
    // below zero.
    size_t k = std::max_element(m.begin() + 1, m.end()) - m.begin();
    const double n = (double)x.size();
    // Golden-section search of the DTFT maximum within one bin of the FFT peak.
    double lo = (k - 1) / n, hi = (k + 1) / n;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double fa = dtft(x, a), fb = dtft(x, b);
    for (int it = 0; it < 40; it++) {
        // Each round drops the side with the smaller value and reuses one of the two evaluations.
        // Forty rounds shrink the two-bin bracket by 0.618^40, about 4e-9.
        if (fa < fb) {
            lo = a;
            a = b;
            fa = fb;
            b = lo + g * (hi - lo);
            fb = dtft(x, b);
        } else {
            hi = b;
            b = a;
            fb = fa;
            a = hi - g * (hi - lo);
            fa = dtft(x, a);
        }
    }
    return (lo + hi) / 2 * 44100.0;
}
