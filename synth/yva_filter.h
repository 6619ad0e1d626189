// Oscillator filters (biquads, 24 dB low-pass, phaser), their shared coefficient rules,
// and two small block utilities.
#pragma once

#include <cstdint>

// Q23 coefficients of y = b0 x0 + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct yva_biquad {
    int32_t b0, b1, b2, a1, a2;
};

struct yva_osc;

// Filter types (oscillator field filtype).
enum : uint8_t {
    YVA_FILTER_NONE = 0,
    YVA_FILTER_LPF = 1,
    YVA_FILTER_BPF = 2,
    YVA_FILTER_HPF = 3,
    YVA_FILTER_LPF24 = 4,
    YVA_FILTER_NOTCH = 5,
    YVA_FILTER_PHASER = 6,
};

// Coefficients for a frequency given as a fraction of 44100 and a Q. The low-pass
// numerator is negated: one section inverts the polarity, two sections do not.
void yva_lpf_coefs(yva_biquad* b, float w, float q);
void yva_bpf_coefs(yva_biquad* b, float w, float q);
void yva_hpf_coefs(yva_biquad* b, float w, float q);
void yva_notch_coefs(yva_biquad* b, float w, float q);

// Filters one oscillator's 64-sample block in place; returns the peak.
int32_t yva_osc_filter(int32_t* block, yva_osc* o, int32_t input_peak);
// Zeroes the filter state and the phaser feedback word.
void yva_osc_filter_clear(yva_osc* o);

// Largest magnitude of n samples.
int32_t yva_block_peak(const int32_t* samples, int n);
// Square root approximation by halving the float's bit pattern.
float yva_fast_sqrt(float x);
