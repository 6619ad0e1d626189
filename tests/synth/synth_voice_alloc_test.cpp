// Steady-state blocks of FM voices, piano notes, looping and time-stretched samples and a
// streamed WAV file allocate nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "heap_counter.h"
#include "synth_test_util.h"
#include "yva_apply.h"
#include "yva_pcm.h"

namespace {

using SynthVoiceAlloc = SynthEngine;

// Sets up five voices of different kinds, runs them past their start, then compares heap_calls
// before and after 400 blocks. The closing status check matters: voices that had stopped would
// pass the count without doing any work.
TEST_F(SynthVoiceAlloc, FmPianoAndSampleBlocksAllocateNothing) {
    // A WAV file of one second of silence-free ramp, streamed.
    const std::string path = std::string(::testing::TempDir()) + "alloc.wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    const uint32_t frames = 44100, bytes = frames * 2;
    // The 44-byte WAV header as eleven 32-bit words, which relies on a little-endian host.
    // 0x00010001 packs format 1 and one channel, 0x00100002 a 2-byte frame and 16 bits; the RIFF
    // size is 36 + 88200 = 88236.
    const uint32_t head[] = {0x46464952, 36 + bytes, 0x45564157, 0x20746d66, 16,   0x00010001,
                             44100,      88200,      0x00100002, 0x61746164, bytes};
    std::fwrite(head, 4, 11, f);
    for (uint32_t i = 0; i < frames; i++) {
        // The ramp wraps: frame 4681 holds 32767 and frame 4682 holds -32762.
        int16_t v = (int16_t)(i * 7);
        std::fwrite(&v, 2, 1, f);
    }
    std::fclose(f);
    ASSERT_TRUE(yva_pcm_load_wav(path.c_str(), 500, 69));

    // FM voice: oscillator 0 over operators 1-6.
    yva_osc_check(0, nullptr);
    for (int k = 1; k <= 6; k++) {
        synth_play(k, YVA_WAVE_SINE, 200.0f * k)->amp_coefs[YVA_IN_VELOCITY] = 0;
        // synth_play starts the operator as a voice of its own; the status and role set here leave
        // it to oscillator 0 to use.
        yva_global.oscs[k]->status = YVA_OFF;
        yva_global.oscs[k]->role = YVA_ROLE_OPERATOR;
        yva_global.oscs[0]->algo_source[k - 1] = (int16_t)k;
    }
    yva_global.oscs[0]->wave = YVA_WAVE_ALGO;
    yva_global.oscs[0]->algo = 1;
    yva_global.oscs[0]->feedback = 0.3f;
    yva_apply_velocity(0, 1);
    // Piano note on 10 (partials 11-34).
    yva_osc_check(10, nullptr);
    yva_global.oscs[10]->wave = YVA_WAVE_INTERP_PARTIALS;
    yva_global.oscs[10]->midi_note = 60;
    yva_apply_velocity(10, 1);
    // Samples: a loop, a stretch, a stream.
    struct {
        int slot, preset, mode;
        float fit;
    } samples[] = {{40, 19, 2, __builtin_nanf("")}, {41, 2, 0, 96}, {42, 500, 0, __builtin_nanf("")}};
    for (const auto& s : samples) {
        yva_osc_check(s.slot, nullptr);
        yva_osc* o = yva_global.oscs[s.slot];
        o->wave = YVA_WAVE_PCM;
        o->preset = (int16_t)s.preset;
        o->mode = (uint16_t)s.mode;
        o->fit = s.fit;
        yva_apply_velocity(s.slot, 1);
    }
    for (int b = 0; b < 4; b++) yva_render_block();
    // Read after four warm-up blocks, so allocations made while the notes start are not counted.
    const long before = heap_calls.load();
    for (int b = 0; b < 400; b++) yva_render_block();
    EXPECT_EQ(heap_calls.load() - before, 0);
    for (int slot : {0, 10, 40, 41, 42}) EXPECT_EQ(yva_global.oscs[slot]->status, YVA_ON) << slot;
}

}  // namespace
