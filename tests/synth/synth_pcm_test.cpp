// PCM samples: lookup, play modes and loops, retrigger, start offset, fit, stereo
// channels, memory samples, WAV headers and streaming from a file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "synth_test_util.h"
#include "yva_apply.h"
#include "yva_pcm.h"
#include "yva_pcm_data.h"

namespace {

using SynthPcm = SynthEngine;

// A PCM oscillator at the sample's own rate (no note, logfreq 0) on a preset and mode.
yva_osc* pcm_osc(int slot, int preset, int mode, int wave = YVA_WAVE_PCM) {
    yva_osc_check(slot, nullptr);
    yva_osc* o = yva_global.oscs[slot];
    o->wave = (uint16_t)wave;
    o->preset = (int16_t)preset;
    o->mode = (uint16_t)mode;
    o->amp_coefs[YVA_IN_VELOCITY] = 0;  // full level whatever the velocity
    return o;
}

// Renders until the oscillator stops (or the limit); returns the samples rendered.
std::vector<double> until_stopped(int slot, int max_blocks) {
    // The status is tested before a block is rendered, so a block in which the oscillator stops is
    // still kept whole. The length is therefore a multiple of 64, which is why the length checks
    // allow an error of 64.
    std::vector<double> all;
    for (int b = 0; b < max_blocks && yva_global.oscs[slot]->status == YVA_ON; b++) {
        auto x = synth_render_osc(slot, 1);
        all.insert(all.end(), x.begin(), x.end());
    }
    return all;
}

// Returns the index of the last sample that is not zero. An empty or silent vector also gives 0,
// so 0 alone does not prove that x[0] sounded. The decrement inside the condition keeps the
// unsigned index from wrapping below zero.
size_t last_nonzero(const std::vector<double>& x) {
    for (size_t i = x.size(); i-- > 0;)
        if (x[i] != 0) return i;
    return 0;
}

TEST_F(SynthPcm, BuiltinAndBankMaps) {
    uint32_t sum = 0;
    // Samples lie back to back in one array: each offset must equal the sum of the lengths before
    // it. An entry changed without moving the later offsets fails here at the next preset.
    for (int p = 0; p < YVA_PCM_BUILTIN_COUNT; p++) {
        const yva_pcm_map_entry& e = yva_pcm_builtin_map[p];
        EXPECT_EQ(e.offset, sum) << p;
        sum += e.length;
        EXPECT_EQ(yva_pcm_length(p), e.length);
        // Presets from 19 up are single tables of 16,384 samples whose loop spans the whole table.
        // The ones below have loop_end 0, which marks a one-shot.
        if (p >= 19) {
            EXPECT_EQ(e.length, 16384u);
            EXPECT_EQ(e.loop_start, 0u);
            EXPECT_EQ(e.loop_end, 16384u);
            EXPECT_EQ(e.base_note, 69);
        } else {
            EXPECT_EQ(e.loop_end, 0u) << p;
            // Base notes of presets 12 to 18, indexed by p - 12; presets 0 to 11 use note 60.
            static const int notes[7] = {45, 52, 41, 90, 61, 67, 59};
            EXPECT_EQ(e.base_note, p >= 12 ? notes[p - 12] : 60) << p;
        }
    }
    // The final sum must match the declared size, so there are no samples left over behind the
    // last entry.
    EXPECT_EQ(sum, YVA_PCM_BUILTIN_SAMPLES);
    // The bank has its own data array, so its offsets count from zero again.
    sum = 0;
    for (const yva_pcm_map_entry& e : yva_pcm_bank_map) {
        EXPECT_EQ(e.offset, sum);
        sum += e.length;
        EXPECT_TRUE((e.base_note >= 35 && e.base_note <= 56) || e.base_note == 60);
        EXPECT_EQ(e.loop_end, 0u);
        EXPECT_GT(e.length, 1000u);
    }
    EXPECT_EQ(sum, YVA_PCM_BANK_SAMPLES);

    // Without the bank its presets fall through to built-in sample 0, with it they play
    // their own entries.
    yva_pcm_sample scratch;
    // Preset 300 lies in the bank's range. With no bank set, the lookup must still return a
    // playable sample and not null.
    EXPECT_EQ(yva_pcm_find_sample(300, &scratch)->kind, YVA_PCM_BUILTIN);
    EXPECT_EQ(yva_pcm_length(300), yva_pcm_builtin_map[0].length);
    yva_set_pcm_bank(yva_pcm_bank_data);
    const yva_pcm_sample* s = yva_pcm_find_sample(300, &scratch);
    EXPECT_EQ(s->kind, YVA_PCM_BANK);
    // Bank presets start at 256, so preset 300 is bank entry 300 - 256 = 44.
    EXPECT_EQ(s->data, yva_pcm_bank_data + yva_pcm_bank_map[44].offset);
    EXPECT_EQ(s->rate, 22050u);
    // The rate is held as log2(rate / 440): 22050 / 440 is 50.11, whose log2 is 5.647.
    EXPECT_NEAR(s->log2_rate, 5.647, 0.001);
    // Preset 392 would be bank entry 136, past the bank's end, so it falls back to built-in sample
    // 0 even while the bank is set.
    EXPECT_EQ(yva_pcm_length(392), yva_pcm_builtin_map[0].length);
    yva_set_pcm_bank(nullptr);

    // Every sample is real sound: loud enough and not clipped flat.
    for (int p = 0; p < YVA_PCM_BUILTIN_COUNT; p++) {
        const yva_pcm_map_entry& e = yva_pcm_builtin_map[p];
        int peak = 0;
        for (uint32_t i = 0; i < e.length; i++)
            peak = std::max(peak, std::abs((int)yva_pcm_builtin_data[e.offset + i]));
        EXPECT_GT(peak, 20000) << p;
    }
}

TEST_F(SynthPcm, PresetPastTheSetPlaysSampleZeroAndBecomesZero) {
    // Preset 40 is neither a built-in sample nor a bank entry. The note-on itself must write the
    // replacement 0 back into the oscillator, so the check on preset comes before any rendering.
    yva_osc* o = pcm_osc(0, 40, 0);
    yva_apply_velocity(0, 1);
    EXPECT_EQ(o->preset, 0);
    auto x = until_stopped(0, 2000);
    EXPECT_EQ(o->status, YVA_STOPPING);
    // 16,000 frames at 22,050 Hz take 32,000 output samples.
    EXPECT_NEAR((double)x.size(), 2.0 * yva_pcm_builtin_map[0].length, 64);
}

// Mode 0 stops at note-off, 1 plays on to the end, 3 stops, 2 and 4 loop while held.
TEST_F(SynthPcm, PlayModesAtNoteOff) {
    struct Case {
        int mode;
        bool stops_at_once;
    } cases[] = {{0, true}, {1, false}, {2, false}, {3, true}};
    // Preset 19 lasts 32,768 output samples and 10 blocks are just 640. A stop seen here therefore
    // comes from the note-off and not from reaching the end of the table.
    for (const Case& k : cases) {
        pcm_osc(0, 19, k.mode);
        yva_apply_velocity(0, 1);
        synth_render_osc(0, 10);
        // Velocity 0 is the note-off. One more block is rendered before the status is read, so
        // that a stop made while rendering is seen too.
        yva_apply_velocity(0, 0);
        synth_render_osc(0, 1);
        EXPECT_EQ(yva_global.oscs[0]->status == YVA_STOPPING, k.stops_at_once) << k.mode;
        yva_reset();
    }
}

TEST_F(SynthPcm, LoopingTableKeepsPlayingAndLeavesTheLoopAtNoteOff) {
    pcm_osc(0, 19, 2);
    yva_apply_velocity(0, 1);
    // At half a frame per output sample this reaches about frame 38,400, which is frame 5,632 of
    // the third pass through the table.
    auto held = synth_render_osc(0, 1200);  // 76,800 output samples: over 2 loops of 32,768
    EXPECT_EQ(yva_global.oscs[0]->status, YVA_ON);
    EXPECT_NE(held.back(), 0);
    yva_apply_velocity(0, 0);
    auto rest = until_stopped(0, 2000);
    EXPECT_EQ(yva_global.oscs[0]->status, YVA_STOPPING);
    // After the note-off the table plays to its end and does not loop again. At most one full pass
    // can remain, 2 * 16,384 output samples, plus the rounding to a whole block.
    EXPECT_LE(rest.size(), 2u * 16384 + 64);
}

// A one-shot has no loop inside it: the looping modes play it once and stop.
TEST_F(SynthPcm, LoopModesOnAOneShotPlayOnce) {
    // No note-off is sent, so even mode 3 must stop by reaching the end of the sample.
    for (int mode : {2, 3, 4}) {
        pcm_osc(0, 1, mode);
        yva_apply_velocity(0, 1);
        auto x = until_stopped(0, 2000);
        EXPECT_EQ(yva_global.oscs[0]->status, YVA_STOPPING) << mode;
        EXPECT_NEAR((double)x.size(), 2.0 * yva_pcm_builtin_map[1].length, 64) << mode;
        yva_reset();
    }
}

TEST_F(SynthPcm, ModeFourReleasesAndStopsWhenQuiet) {
    yva_osc* o = pcm_osc(0, 20, 4);
    // The release time is set before the note-on and is counted in samples: 4410 / 44100 is 0.1 s.
    o->bp_times[0][1] = 4410;  // a 100 ms release
    yva_apply_velocity(0, 1);
    synth_render_osc(0, 20);
    yva_apply_velocity(0, 0);
    EXPECT_EQ(yva_global.controls[0]->state, 2);
    // The note-off does not stop the oscillator at once. It sets this flag, and the oscillator
    // stops later, when the release has made it quiet.
    EXPECT_TRUE(o->stop_when_quiet);
    int blocks = 0;
    // The loop calls yva_render_osc directly, so it moves block_counter on itself. The limit of
    // 400 blocks ends the loop if the oscillator never stops.
    while (o->status == YVA_ON && blocks < 400) {
        int32_t block[64] = {};
        yva_render_osc(0, block);
        yva_global.block_counter++;
        blocks++;
    }
    EXPECT_EQ(o->status, YVA_STOPPING);
    // 4410 / 64 is 68 in whole blocks. The margin of 12 accepts 56 to 80, since the level can
    // count as quiet somewhat before or after the nominal end of the release.
    EXPECT_NEAR(blocks, 4410 / 64, 12);
}

TEST_F(SynthPcm, StartOffsetLeavesTheFirstSamplesUntouched) {
    yva_osc* o = pcm_osc(0, 21, 2);
    o->sample_offset = 10;
    yva_apply_velocity(0, 1);
    int32_t block[64];
    // Each place gets a different value, so that cleared, shifted or overwritten samples before
    // the offset are all noticed.
    for (int i = 0; i < 64; i++) block[i] = 1000 + i;
    yva_render_osc(0, block);
    for (int i = 0; i < 10; i++) EXPECT_EQ(block[i], 1000 + i);
    int changed = 0;
    for (int i = 10; i < 64; i++) changed += block[i] != 1000 + i;
    // Of the 54 samples from the offset on, at least 41 must change. Not all are required, because
    // a quiet spot in the sound may leave a value as it was.
    EXPECT_GT(changed, 40);
}

// A memory sample of a ramp: a retrigger plays on to the next quiet point, then restarts.
TEST_F(SynthPcm, RetriggerFinishesAtAQuietPoint) {
    const uint32_t n = 4000;
    // Sample number 50 has 4000 frames at 44,100 Hz in one channel. The oscillator plays it at its
    // own rate, so one output sample is one frame and positions can be compared directly.
    int16_t* d = yva_pcm_new_sample(50, n, 44100, 1, 0, 0, 69);
    ASSERT_NE(d, nullptr);
    for (uint32_t i = 0; i < n; i++) d[i] = (int16_t)(8000 * std::sin(2 * M_PI * i / 400.0));  // zero every 200
    yva_osc* o = pcm_osc(0, 50, 0);
    yva_apply_velocity(0, 1);
    synth_render_osc(0, 3);  // position 192
    // The position is saved before the retrigger because the quiet point must not lie behind it.
    const uint32_t pos = o->pcm.pos;
    yva_apply_velocity(0, 1);  // retrigger while sounding
    EXPECT_EQ(yva_global.controls[0]->state, YVA_PCM_RETRIGGER);
    // While a retrigger is pending, the control's loop_end holds the frame at which the old pass
    // ends. From position 192 that is at most 8 frames away.
    const uint32_t quiet = yva_global.controls[0]->loop_end;
    EXPECT_GE(quiet, pos);
    EXPECT_LE(quiet, 200u);  // the zero crossing at 200
    auto x = synth_render_osc(0, 2);
    // Until the quiet point it plays on, then restarts from the beginning.
    const size_t k = quiet - pos;
    // Output k - 1 is the last frame of the old pass and output k is frame 0 of the new one, so
    // output k + 5 must be frame 5. The factor 8388608 / 256 = 32768 turns the output back into
    // 16-bit sample values.
    EXPECT_NEAR(x[k - 1] * 8388608.0 / 256, d[quiet - 1], 2);
    EXPECT_NEAR(x[k + 5] * 8388608.0 / 256, d[5], 2);
    // The state returns to 0 once the restart has happened, so the next note-on meets an ordinary
    // playing voice.
    EXPECT_EQ(yva_global.controls[0]->state, 0);

    // The scan never reads past the sample's end.
    o->pcm.pos = n - 3;
    // With the position 3 frames before the end, the search for a quiet point must end at frame
    // 3999 at the latest.
    yva_apply_velocity(0, 1);
    EXPECT_LE(yva_global.controls[0]->loop_end, n - 1);
}

// Fit 48 at tempo 120 lasts 48 ticks of 10,416 us whatever the sample's length.
TEST_F(SynthPcm, FitStretchesToTicks) {
    yva_global.tempo = 120;
    for (int preset : {2, 12}) {
        yva_osc* o = pcm_osc(0, preset, 0);
        // Fit is read at the note-on, so it must be set before it.
        o->fit = 48;
        yva_apply_velocity(0, 1);
        EXPECT_TRUE(o->pcm.fit_active);
        auto x = until_stopped(0, 3000);
        EXPECT_EQ(o->status, YVA_STOPPING) << preset;
        // 48 * 10,416 us is 499,968 us, or about 22,049 output samples. The margin of 1100 is
        // about 5 percent.
        EXPECT_NEAR((double)x.size(), 10416.0 * 48 * 44100 / 1e6, 1100) << preset;
        double peak = 0;
        for (double v : x) peak = std::max(peak, std::fabs(v));
        // The length alone would also pass for silence, so the peak shows that the stretched
        // sample really sounds.
        EXPECT_GT(peak, 0.5) << preset;
        yva_reset();
        // The tempo is set again after the reset so that the second preset is fitted to ticks of
        // the same length.
        yva_global.tempo = 120;
    }
}

TEST_F(SynthPcm, StereoSampleChannels) {
    int16_t* d = yva_pcm_new_sample(60, 1000, 44100, 2, 0, 0, 69);
    // Frames are interleaved, left then right. The plain wave averages the two, (1000 + 3000) / 2
    // = 2000, while the other two waves each pick one channel.
    for (int i = 0; i < 1000; i++) d[2 * i] = 1000, d[2 * i + 1] = 3000;
    struct {
        int wave;
        int value;
    } cases[] = {{YVA_WAVE_PCM, 2000}, {YVA_WAVE_PCM_L, 1000}, {YVA_WAVE_PCM_R, 3000}};
    for (const auto& k : cases) {
        pcm_osc(0, 60, 0, k.wave);
        yva_apply_velocity(0, 1);
        auto x = synth_render_osc(0, 2);
        EXPECT_NEAR(x[70] * 32768.0, k.value, 1) << k.wave;
        yva_reset();
        // The reset drops memory samples, so the old pointer must not be used again and the sample
        // is built anew for the next case.
        d = yva_pcm_new_sample(60, 1000, 44100, 2, 0, 0, 69);
        for (int i = 0; i < 1000; i++) d[2 * i] = 1000, d[2 * i + 1] = 3000;
    }
}

// Full-scale frames next to each other interpolate without overflow.
TEST_F(SynthPcm, InterpolationOfExtremeFrames) {
    int16_t* d = yva_pcm_new_sample(61, 64, 44100, 1, 0, 0, 69);
    // Neighbouring frames differ by 65,535, which does not fit in 16 bits, so the interpolation
    // needs a wider type for the difference.
    for (int i = 0; i < 64; i++) d[i] = i % 2 ? 32767 : -32768;
    yva_osc* o = pcm_osc(0, 61, 0);
    // The coefficient is in octaves, so -1 halves the rate and the positions are 0, 0.5 and 1. The
    // middle value is (-32768 + 32767) / 2, practically zero.
    o->lfr_coefs[0] = -1;  // half the rate: every other output sample is a midpoint
    yva_apply_velocity(0, 1);
    auto x = synth_render_osc(0, 1);
    EXPECT_NEAR(x[0], -1.0, 1e-4);
    EXPECT_NEAR(x[1], 0.0, 1e-3);
    EXPECT_NEAR(x[2], 1.0, 1e-3);
}

// --- WAV files -------------------------------------------------------------------------

struct WavHeader {
    // The defaults describe a file that the loader accepts. Each bad case changes one of these
    // fields, so a refusal can be traced to that field.
    int format = 1, channels = 1, rate = 44100, bits = 16;
    bool list_first = false, data_first = false;
};

std::string temp_path(const char* name) { return std::string(::testing::TempDir()) + name; }

void put32(std::string& s, uint32_t v) {
    // Low byte first, as RIFF needs it: 16 is written as 10 00 00 00 in hex.
    for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
}
void put16(std::string& s, uint16_t v) { s += (char)v, s += (char)(v >> 8); }

// Writes a WAV file of the frames (interleaved for stereo).
std::string write_wav(const char* name, const WavHeader& w, const std::vector<int16_t>& samples) {
    std::string fmt = "fmt ", data = "data", list = "LIST";
    put32(fmt, 16);
    put16(fmt, (uint16_t)w.format);
    put16(fmt, (uint16_t)w.channels);
    put32(fmt, (uint32_t)w.rate);
    // Bytes per second and bytes per frame assume 16-bit samples whatever w.bits says. The cases
    // with 8 and 24 bits thus differ from the plain file in the bits field alone.
    put32(fmt, (uint32_t)(w.rate * w.channels * 2));
    put16(fmt, (uint16_t)(w.channels * 2));
    put16(fmt, (uint16_t)w.bits);
    put32(data, (uint32_t)(samples.size() * 2));
    for (int16_t v : samples) put16(data, (uint16_t)v);
    // The chunk size is 5 and leaves out the pad byte. A reader must skip 6 bytes to find the next
    // chunk, or it would look for its name one byte too early.
    put32(list, 5);
    list += "INFOx";
    // The zero is appended as a char, because a string literal would end at it and add nothing.
    list += '\0';  // pad byte of the odd-sized chunk
    std::string body = "WAVE";
    if (w.list_first) body += list;
    body += w.data_first ? data + fmt : fmt + data;
    std::string file = "RIFF";
    // The RIFF size covers "WAVE" and the chunks but not these first 8 bytes. For 100 mono samples
    // without the list chunk it is 4 + 24 + 208 = 236.
    put32(file, (uint32_t)body.size());
    file += body;
    const std::string path = temp_path(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return path;
}

TEST_F(SynthPcm, WavHeaders) {
    const std::vector<int16_t> frames(100, 7);
    struct Case {
        const char* name;
        WavHeader header;
        bool ok;
    } cases[] = {
        {"plain.wav", {}, true},
        {"list.wav", {1, 1, 44100, 16, true, false}, true},
        {"datafirst.wav", {1, 1, 44100, 16, false, true}, true},
        {"float.wav", {3, 1, 44100, 16}, false},
        {"nochannels.wav", {1, 0, 44100, 16}, false},
        {"threech.wav", {1, 3, 44100, 16}, false},
        {"rate0.wav", {1, 1, 0, 16}, false},
        {"bits8.wav", {1, 1, 44100, 8}, false},
        {"bits24.wav", {1, 1, 44100, 24}, false},
    };
    for (const Case& k : cases) {
        const std::string path = write_wav(k.name, k.header, frames);
        // The capture covers one load at a time, so the message compared below belongs to this
        // case alone.
        testing::internal::CaptureStderr();
        EXPECT_EQ(yva_pcm_load_wav(path.c_str(), 70, 69), k.ok) << k.name;
        const std::string err = testing::internal::GetCapturedStderr();
        if (k.ok) {
            EXPECT_EQ(yva_pcm_length(70), 100u) << k.name;
        } else {
            EXPECT_EQ(err, "Could not parse WAVE file " + path + "\n");
        }
    }
    testing::internal::CaptureStderr();
    // A file that cannot be opened gets a different message from one that cannot be parsed.
    EXPECT_FALSE(yva_pcm_load_wav("/nonexistent/x.wav", 70, 69));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open file /nonexistent/x.wav\n");
    // A truncated file is refused.
    const std::string path = temp_path("short.wav");
    FILE* f = std::fopen(path.c_str(), "wb");
    // The format chunk announces 16 bytes but the file ends after 2 of them. The length 22 is
    // given explicitly because the text contains zero bytes.
    std::fwrite("RIFF\x10\0\0\0WAVEfmt \x10\0\0\0\x01\0", 1, 22, f);
    std::fclose(f);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(yva_pcm_load_wav(path.c_str(), 70, 69));
    testing::internal::GetCapturedStderr();
}

// A streamed ramp at its own rate comes out frame by frame, across every block, and two
// notes on the same file each read from their own place.
TEST_F(SynthPcm, StreamedFramesAreContiguousPerNote) {
    std::vector<int16_t> ramp(5000);
    // Values run from -15000 to 14994 in steps of 6. A single lost or repeated frame shifts the
    // output by 6 and breaks the tolerance of 1.
    for (int i = 0; i < 5000; i++) ramp[i] = (int16_t)(i * 6 - 15000);
    const std::string path = write_wav("ramp.wav", {}, ramp);
    ASSERT_TRUE(yva_pcm_load_wav(path.c_str(), 80, 69));
    pcm_osc(0, 80, 0);
    pcm_osc(1, 80, 0);
    yva_apply_velocity(0, 1);
    std::vector<double> a, b;
    // 90 blocks are 5760 output samples, more than the 5000 frames, so the end of the file is
    // reached within the loop.
    for (int blk = 0; blk < 90; blk++) {
        // The second note starts 448 frames after the first. If both shared one file position,
        // each would lose the frames that the other had read.
        if (blk == 7) yva_apply_velocity(1, 1);
        int32_t b0[64] = {}, b1[64] = {};
        yva_render_osc(0, b0);
        if (blk >= 7) yva_render_osc(1, b1);
        for (int i = 0; i < 64; i++) {
            a.push_back(b0[i] / 256.0);
            if (blk >= 7) b.push_back(b1[i] / 256.0);
        }
        yva_global.block_counter++;
    }
    for (int i = 0; i < 4990; i++) ASSERT_NEAR(a[i], ramp[i], 1.0) << i;
    for (int i = 0; i < 4990; i++) ASSERT_NEAR(b[i], ramp[i], 1.0) << i;
    EXPECT_EQ(yva_global.oscs[0]->status, YVA_STOPPING);  // the end of the file stops it
    // After the last frame the output must be silent, with no old buffer contents played again.
    EXPECT_LT(last_nonzero(a), 5000u);

    // A pitched-up stream still reads every frame once: 1.5 frames per output sample.
    yva_reset();
    ASSERT_TRUE(yva_pcm_load_wav(path.c_str(), 80, 69));
    yva_osc* o = pcm_osc(0, 80, 0);
    o->lfr_coefs[0] = std::log2(1.5f);
    yva_apply_velocity(0, 1);
    auto x = until_stopped(0, 100);
    // The step comes from the engine's own frequency conversion and not from an exact 1.5, so a
    // small rounding error does not add up over some 3300 samples.
    const double step = yva_freq_of_logfreq(std::log2(1.5f) + std::log2(44100.0f / 440.0f)) / 44100.0;
    // Output sample 2 lies near frame 3, so its expected value is -15000 + 18 = -14982. The last
    // frames are left out, as in the loops above.
    for (size_t i = 0; i + 1 < x.size() && i * step < 4990; i++)
        ASSERT_NEAR(x[i] * 32768.0, -15000 + 6 * i * step, 3.0) << i;
}

TEST_F(SynthPcm, StreamedSamplesRefuseLoopModes) {
    const std::string path = write_wav("loopless.wav", {}, std::vector<int16_t>(100, 1));
    ASSERT_TRUE(yva_pcm_load_wav(path.c_str(), 81, 69));
    yva_osc* o = pcm_osc(3, 81, 0);
    // Mode 2 is refused both before the oscillator has it and when it is already set. Mode 1
    // passes because it plays straight through and needs no jump back in the file.
    EXPECT_FALSE(yva_pcm_check_mode(3, 2, 81, true));
    o->mode = 2;
    EXPECT_FALSE(yva_pcm_check_mode(3, 2, 81, false));
    EXPECT_TRUE(yva_pcm_check_mode(3, 1, 81, true));
    EXPECT_TRUE(yva_pcm_check_mode(3, 2, 19, false));  // a built-in sample can loop
    testing::internal::CaptureStderr();
    delta d{};
    // Parameter 99 is the mode and travels in the integer member of the value. Applying the change
    // directly, without the queue, shows that this path makes the same check and leaves the old
    // mode in place.
    d.parameter = 99;
    d.osc = 3;
    d.value.i = 3;
    o->mode = 0;
    yva_apply_delta(&d);
    EXPECT_EQ(yva_global.oscs[3]->mode, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "yva: osc 3 preset 81 streams from " + path +
                  ", which cannot loop; ignoring mode=3. Use load_sample() to loop.\n");
}

TEST_F(SynthPcm, RemovedSampleFallsBackAndTheListEmptiesAtReset) {
    yva_pcm_new_sample(5, 10, 44100, 1, 0, 0, 69);
    EXPECT_EQ(yva_pcm_length(5), 10u);
    // A memory sample hides the built-in one of the same number. Removing it uncovers that sample
    // again, so number 5 goes back to the length of built-in sample 5.
    yva_pcm_remove(5);
    EXPECT_EQ(yva_pcm_length(5), yva_pcm_builtin_map[5].length);
    yva_pcm_new_sample(6, 10, 44100, 1, 0, 0, 69);
    yva_reset();
    EXPECT_EQ(yva_pcm_length(6), yva_pcm_builtin_map[6].length);
}

}  // namespace
