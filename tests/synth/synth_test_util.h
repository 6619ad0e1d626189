// Shared helpers of the synthesizer tests: an engine fixture, note starting, block capture
// and spectrum measurement.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "yva.h"

// Starts the engine in audio_mode 0 with the default configuration (or a modified one)
// and stops it afterwards.
class SynthEngine : public ::testing::Test {
protected:
    void SetUp() override { start(yva_default_config()); }
    void TearDown() override { yva_stop(); }
    void start(const yva_config& c) {
        yva_stop();
        yva_start(&c);
    }
};

// Starts a note on an oscillator the way a velocity change does: wave, pitch from the
// constant frequency coefficient, note-on at the current block.
yva_osc* synth_play(int slot, int wave, float hz, float velocity = 1.0f);
// Releases an oscillator as a velocity-0 change does.
void synth_release(int slot);

// Renders n blocks and returns the interleaved 16-bit output.
std::vector<int16_t> synth_render(int blocks);
std::vector<double> synth_channel(const std::vector<int16_t>& stereo, int channel);

// Renders one oscillator's mono Q23 output (no pan, no mix) for n blocks.
std::vector<double> synth_render_osc(int slot, int blocks);

// Magnitude spectrum of a Blackman-Harris windowed signal (length a power of two).
std::vector<double> synth_spectrum(const std::vector<double>& x);
// Frequency (Hz) of the strongest component, refined to well below one bin.
double synth_peak_frequency(const std::vector<double>& x);
