// Analysis of the sound for visualisation: a short history of the output or the
// audio input (the tap), an oscilloscope trace, a 256-point spectrum, peak levels and
// a beat tracker that listens to the audio input. Fed once per block by the block
// hook on the audio thread, or on demand by the readers while that hook has never run.
#pragma once

#include <cstdint>

constexpr int YVA_TAP_FRAMES = 256;
constexpr int YVA_SCOPE_COLUMNS = 1024;
constexpr int YVA_ONSET_RING = 640;

struct yva_beat_report {
    uint32_t beats;
    float tempo;
    float confidence;
    uint32_t last_beat_ms;
    int64_t next_beat_ms;
    uint32_t onsets;
    float last_rms;
    uint32_t now_ms;
};

// The tap: 0 = the engine's last output block, 1 = the audio-in block.
void yva_tap_set_source(int source);
int yva_tap_source();
void yva_tap_capture();
void yva_tap_refresh();
// The history, oldest frame first, 512 interleaved samples.
const int16_t* yva_tap_history();

// Installs yva_beat_hook in the block-hook slot, keeping the hook found there.
void yva_analysis_install();
void yva_beat_hook();

// Feeds one audio-in block (128 interleaved samples) to the beat tracker at engine
// time `now` (ms).
void yva_beat_block(const int16_t* block, uint32_t now);
void yva_beat_reset();
yva_beat_report yva_beat_read(uint32_t now);

// Scope: n history samples per channel, item i = frame i * 256 / n (n limited to 1..256).
int yva_scope(int n, int16_t* left, int16_t* right);
// Spectrum: n band values 0..255 per channel (n limited to 1..128).
int yva_spectrum(int n, uint8_t* left, uint8_t* right);
// Peak holds as fractions of full scale; both are cleared.
void yva_levels(float* left, float* right);

// Draws one channel's trace into an RGB565 image of w x h pixels, rows `stride`
// bytes apart, erasing the previous trace; returns the channel's peak |sample|.
int yva_scope_draw(uint8_t* pixels, int w, int h, int stride, int ch, double gain, uint16_t color, uint16_t bg,
                   uint16_t mid);
