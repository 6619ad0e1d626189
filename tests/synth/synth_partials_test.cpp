// Partials and the interpolated-partials piano: the data, the cell choice, the partial
// envelopes, the voice bound, rendering and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "synth_test_util.h"
#include "yva_apply.h"
#include "yva_partials.h"
#include "yva_partials_data.h"

namespace {

using SynthPartials = SynthEngine;

// Starts a piano note on the given parent slot. The fields must be set before yva_apply_velocity,
// since the note-on reads them to set up the partials in the slots after the parent. The result of
// yva_osc_check is not looked at, so the slot must be in range.
void piano(int parent, float note, float velocity) {
    yva_osc_check(parent, nullptr);
    yva_osc* o = yva_global.oscs[parent];
    o->wave = YVA_WAVE_INTERP_PARTIALS;
    o->preset = 0;
    o->midi_note = note;
    o->bp_times[0][1] = 4410;  // the parent releases over 100 ms
    yva_apply_velocity(parent, velocity);
}

TEST_F(SynthPartials, TheAnalysedData) {
    const yva_partials_table& t = yva_piano_partials;
    EXPECT_EQ(t.num_times, 20);
    EXPECT_EQ(t.times[0], 4);
    EXPECT_EQ(t.times[19], 4096);
    EXPECT_EQ(t.num_velocities, 3);
    EXPECT_EQ(t.velocities[2], 120);
    EXPECT_EQ(t.num_notes, 21);
    for (int i = 0; i < 21; i++) EXPECT_EQ(t.notes[i], 24 + 4 * i);
    int sum = 0;
    // There is one entry for each pair of note and velocity, 21 * 3 = 63, with the velocity
    // varying fastest: entry e belongs to note e / 3. The partials of all entries lie end to end,
    // so the counts add up to the table's length.
    for (int e = 0; e < 63; e++) {
        sum += t.counts[e];
        EXPECT_GE(t.counts[e], 3);
        EXPECT_LE(t.counts[e], 40);
    }
    EXPECT_EQ(sum, 1760);
    EXPECT_EQ(t.counts[0], 40);
    EXPECT_LE(t.counts[60], 5);
    int enabled = 0;
    for (uint8_t f : yva_partial_enabled) enabled += f;
    EXPECT_EQ(enabled, YVA_PIANO_ENABLED_PARTIALS);
    EXPECT_EQ(enabled, 24);  // one per oscillator after the parent in the 25-oscillator piano patch
    // Each group starts at its note's fundamental and rises; the string is stiff, so the
    // partials run sharp of the harmonic series.
    int start = 0;
    for (int e = 0; e < 63; e++) {
        const int note = t.notes[e / 3];
        EXPECT_NEAR(t.pitches[start], note * 100, 1) << e;
        for (int k = 1; k < t.counts[e]; k++) {
            // Pitches are in cents, 100 to a semitone. Harmonic k + 1 lies 1200 * log2(k + 1)
            // above the fundamental, so for note 60 the second one is at 6000 + 1200 = 7200.
            const double harmonic = note * 100 + 1200 * std::log2(k + 1.0);
            EXPECT_GE(t.pitches[start + k], harmonic - 1) << e << " " << k;
            EXPECT_GT(t.pitches[start + k], t.pitches[start + k - 1]);
        }
        start += t.counts[e];
    }
}

TEST_F(SynthPartials, CellChoice) {
    // The position on the note grid is (note - 24) / 4. Note 62 gives 9.5, hence segment 9 and a =
    // 0.5, while a note exactly on the grid ends the segment below it: 60 gives segment 8 and a =
    // 1. Outside the grid the segment is clamped but the fraction is not, so 110 gives segment 19
    // and a = 2.5.
    struct Case {
        float note;
        int velocity;
        int d, u;
        float a, b;
    } cases[] = {
        {60, 120, 8, 1, 1.0f, 1.0f},  {62, 100, 9, 1, 0.5f, 0.5f},    {20, 40, 0, 0, -1.0f, 0.0f},
        {104, 80, 19, 0, 1.0f, 1.0f}, {110, 81, 19, 1, 2.5f, 0.025f},
    };
    for (const Case& k : cases) {
        yva_piano_cell c = yva_piano_cell_of(k.note, k.velocity);
        EXPECT_EQ(c.note_segment, k.d) << k.note;
        EXPECT_EQ(c.velocity_segment, k.u) << k.note;
        EXPECT_FLOAT_EQ(c.a, k.a) << k.note;
        EXPECT_FLOAT_EQ(c.b, k.b) << k.note;
        // The sum stays 1 even where a lies outside 0..1, because single weights may then be
        // negative or above 1.
        EXPECT_FLOAT_EQ(c.weights[0] + c.weights[1] + c.weights[2] + c.weights[3], 1.0f);
        EXPECT_FLOAT_EQ(c.weights[3], k.a * k.b);
    }
}

TEST_F(SynthPartials, LevelsInDecibels) {
    // The gain is 10^((level - 100) / 20) - 0.001, so level 80 gives 0.1 - 0.001 = 0.099. The
    // subtraction makes level 40 exactly silent. Levels above 120 count as 120, and the result
    // does not go below 0.
    EXPECT_NEAR(yva_piano_level(100), 0.999f, 1e-6);
    EXPECT_NEAR(yva_piano_level(120), 9.999f, 1e-5);
    EXPECT_NEAR(yva_piano_level(150), 9.999f, 1e-5);
    EXPECT_EQ(yva_piano_level(40), 0.0f);
    EXPECT_EQ(yva_piano_level(0), 0.0f);
    EXPECT_NEAR(yva_piano_level(80), 0.099f, 1e-6);
}

// Note 60 at velocity 1.0 sits on the grid corner (60, 120): its partials are that
// corner's, each with 22 breakpoints from the time points.
TEST_F(SynthPartials, NoteOnSetsUpThePartials) {
    piano(0, 60, 1.0f);
    const yva_partials_table& t = yva_piano_partials;
    // Note 60 has index (60 - 24) / 4 = 9 and velocity 120 has index 2.
    const int entry = 3 * 9 + 2;
    int start = 0;
    for (int e = 0; e < entry; e++) start += t.counts[e];
    // Breakpoint times are steps from the point before, in samples. The first time point, 4 ms, is
    // 176, and the last step, 2048 to 4096 ms, is 45158. The final 8820 is the partial's 200 ms
    // release.
    const int32_t times[22] = {0,    176,  176,  176,  176,   352,   352,   705,   705,   1411,  1411,
                               2822, 2822, 5644, 5644, 11289, 11289, 22579, 22579, 45158, 45158, 8820};
    int used = 0;
    // Disabled partials are skipped without leaving a gap: the enabled ones fill the slots after
    // the parent in order, and used is both the count and the slot number.
    for (int j = 0; j < t.counts[entry] && used < YVA_PIANO_ENABLED_PARTIALS; j++) {
        if (!yva_partial_enabled[j]) continue;
        used++;
        yva_osc* o = yva_global.oscs[used];
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->wave, YVA_WAVE_PARTIAL);
        EXPECT_EQ(o->preset, 1);
        EXPECT_EQ(o->role, YVA_ROLE_OPERATOR);
        // Cents become octaves from note 69, so 6000 gives (6000 - 6900) / 1200 = -0.75.
        EXPECT_NEAR(o->lfr_coefs[0], (t.pitches[start + j] - 6900) / 1200.0f, 1e-5) << j;
        EXPECT_EQ(o->lfr_coefs[1], 0.0f);
        ASSERT_GE(o->bp_capacity[0], 22);
        for (int k = 0; k < 22; k++) EXPECT_EQ(o->bp_times[0][k], times[k]) << j << " " << k;
        EXPECT_EQ(o->bp_values[0][0], 0.0f);
        for (int k = 0; k < 20; k++)
            EXPECT_NEAR(o->bp_values[0][k + 1], yva_piano_level(t.levels[(start + j) * 20 + k]), 1e-5);
        EXPECT_EQ(o->bp_values[0][21], 0.0f);
    }
    EXPECT_EQ(used, 24);
    EXPECT_EQ(yva_global.oscs[0]->history[0], 24);
    // Partial 17 is not enabled: the 18th oscillator plays partial 18.
    EXPECT_NEAR(yva_global.oscs[18]->lfr_coefs[0], (t.pitches[start + 18] - 6900) / 1200.0f, 1e-5);
}

TEST_F(SynthPartials, PianoNoteSoundsAtItsPitchAndStopsAfterRelease) {
    piano(0, 60, 0.8f);
    // This renders 260 blocks of 64 samples. Dropping the first 256 samples, the attack, leaves
    // the 16384 that are analysed.
    auto x = synth_channel(synth_render(16384 / 64 + 4), 0);
    std::vector<double> tail(x.begin() + 256, x.begin() + 256 + 16384);
    EXPECT_NEAR(synth_peak_frequency(tail), 261.63, 1.0);
    double peak = 0;
    for (double v : tail) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 32768 * 0.03);
    EXPECT_LT(peak, 32768 * 0.9);
    yva_apply_velocity(0, 0);
    int blocks = 0;
    // The partials' release of 8820 samples takes about 138 blocks, so 200 leaves room and also
    // ends the loop if the note never stops.
    while (yva_global.oscs[0]->status == YVA_ON && blocks < 200) {
        yva_render_block();
        blocks++;
    }
    EXPECT_LT(blocks, 200);
    auto after = synth_render(4);
    EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0);
}

// The partial oscillators stay inside the voice, on note-on and on note-off.
TEST_F(SynthPartials, PartialsStayWithinTheVoice) {
    const int last = yva_global.config.max_oscs - 1;
    // Only four slots follow this parent, so 4 partials are started instead of 24.
    piano(last - 4, 60, 1.0f);
    EXPECT_EQ(yva_global.oscs[last - 4]->history[0], 4);
    EXPECT_EQ(yva_osc_at(last + 1), nullptr);  // the chorus LFO slots are not touched
    yva_apply_velocity(last - 4, 0);

    yva_reset();
    yva_set_voice_end([](int slot) { return slot == 10 ? 20 : -1; });
    // Slots past the voice's end, which is slot 20 inclusive, get records of their own, so that a
    // partial written too far would show as a changed wave.
    for (int s = 21; s < 40; s++) yva_osc_check(s, nullptr);
    piano(10, 60, 1.0f);
    EXPECT_EQ(yva_global.oscs[10]->history[0], 10);
    EXPECT_EQ(yva_global.oscs[21]->wave, YVA_WAVE_SINE);
    // A marker value: the note-off clears this field in the voice's own partials, up to slot 20,
    // and must leave this one alone.
    yva_global.oscs[21]->note_on_time = 5;
    yva_apply_velocity(10, 0);
    EXPECT_EQ(yva_global.oscs[20]->note_on_time, YVA_NO_TIME);
    EXPECT_EQ(yva_global.oscs[21]->note_on_time, 5u);  // the next voice's oscillator
    yva_set_voice_end(nullptr);
}

// Wave 10: the parent's preset says how many partials follow it; each keeps its offset
// from the parent's pitch.
TEST_F(SynthPartials, PlainPartialsFollowTheParent) {
    for (int s = 1; s <= 3; s++) {
        yva_osc_check(s, nullptr);
        yva_global.oscs[s]->wave = YVA_WAVE_PARTIAL;
        yva_global.oscs[s]->lfr_coefs[0] = std::log2((float)s);  // harmonics 1, 2, 3
    }
    yva_osc_check(0, nullptr);
    yva_osc* p = yva_global.oscs[0];
    p->wave = YVA_WAVE_PARTIALS;
    p->preset = 3;
    p->lfr_coefs[0] = yva_logfreq_of_freq(300);
    yva_apply_velocity(0, 0.5f);
    EXPECT_EQ(p->history[0], 3);
    for (int s = 1; s <= 3; s++) EXPECT_EQ(yva_global.oscs[s]->role, YVA_ROLE_OPERATOR);
    auto x = synth_render_osc(0, 70);
    std::vector<double> tail(x.begin() + 256, x.begin() + 256 + 4096);
    auto m = synth_spectrum(tail);
    const double bin = 44100.0 / 4096;
    for (int h = 1; h <= 3; h++) {
        // Bins are about 10.8 Hz wide, so 300 Hz falls at 27.9, cut to 27. Searching two bins to
        // each side allows for the rounding.
        const double at = *std::max_element(m.begin() + (int)(300 * h / bin) - 2, m.begin() + (int)(300 * h / bin) + 3);
        EXPECT_GT(at, 100.0) << h;
    }
    // The parent hands its pitch down as a note number, here about 62.4 for 300 Hz, and the
    // partial adds its own offset to it.
    EXPECT_EQ(yva_global.oscs[1]->midi_note, 12 * yva_global.controls[0]->logfreq + 69);

    // Preset 0 drives nothing and renders silence; without feature bit 5 nothing plays.
    yva_reset();
    yva_osc_check(0, nullptr);
    yva_global.oscs[0]->wave = YVA_WAVE_PARTIALS;
    yva_global.oscs[0]->preset = 0;
    yva_apply_velocity(0, 1);
    auto silent = synth_render_osc(0, 4);
    EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0.0);
    yva_config c = yva_default_config();
    c.features &= (uint16_t)~YVA_FEATURE_PARTIALS;
    start(c);
    piano(0, 60, 1.0f);
    silent = synth_render_osc(0, 4);
    EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0.0);
    // With the feature off, the note-on does not even allocate the first partial's slot.
    EXPECT_EQ(yva_osc_at(1), nullptr);
}

}  // namespace
