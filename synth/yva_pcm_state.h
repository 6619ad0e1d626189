// Per-oscillator working state of the sample waves: the play position, the granular
// time-stretch ("fit") and the read position of a streamed sample.
#pragma once

#include <cstdint>

struct yva_pcm_grain {
    uint8_t active;
    uint16_t window_pos;   // 0..1023
    uint32_t source_pos;   // frame where the grain started
    uint32_t source_frac;  // frames read since, 16.16
};

struct yva_pcm_voice {
    uint32_t pos;   // play position in frames
    uint16_t frac;  // and its 16-bit fraction
    // Fit.
    uint8_t fit_active;
    uint8_t fit_finished;
    uint16_t grain_countdown;     // samples until the next grain
    uint64_t fit_source;          // next grain's source position, 16 fraction bits
    uint32_t fit_advance;         // source advance per grain, 16.16
    uint32_t fit_tick_period_us;  // sequencer tick period at set-up, 0 without a tick target
    yva_pcm_grain grains[2];
    // Streaming: this note's own place in the file and the last frame read.
    uint32_t stream_left;  // data bytes after the frames read so far
    int16_t carry[2];
    uint8_t carry_valid;
};
