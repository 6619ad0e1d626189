// Synths, voice allocation, patches and the serializer: note-on stealing and the
// forgotten-note pool, the pedal, patch loading into voices, memory patches, voice-count
// changes, the wire writer and the round trip of a synth's state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "synth_test_util.h"
#include "yva_dump.h"
#include "yva_patches.h"
#include "yva_pcm.h"
#include "yva_pcm_data.h"
#include "yva_queue.h"
#include "yva_serialize.h"
#include "yva_synths.h"
#include "yva_wire.h"

namespace {

using SynthSynths = SynthEngine;

// Sends wire text and applies what is due at once.
void wire(const std::string& text) {
    play_message(text.c_str());
    yva_apply_due_deltas();
}

std::string stderr_of(const std::string& text) {
    testing::internal::CaptureStderr();
    wire(text);
    return testing::internal::GetCapturedStderr();
}

uint16_t voices2[2] = {5, 9};

TEST_F(SynthSynths, StealingAndTheForgottenPool) {
    ASSERT_TRUE(add_new(3, 2, voices2, 0, 1, 0, 0));
    bool stolen = false;
    EXPECT_EQ(voice_for_event(3, 60, false, &stolen), 5);
    EXPECT_FALSE(stolen);
    EXPECT_EQ(voice_for_event(3, 62, false, &stolen), 9);
    EXPECT_EQ(voice_for_event(3, 64, false, &stolen), 5);  // the oldest, 60's voice
    EXPECT_TRUE(stolen);
    testing::internal::CaptureStderr();
    EXPECT_EQ(voice_for_event(3, 60, true, nullptr), YVA_NO_VOICE);  // absorbed by the pool
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(voice_for_event(3, 60, true, nullptr), YVA_NO_VOICE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "note off for 0/60 does not match note on\n");
    EXPECT_EQ(voice_for_event(3, 64, true, nullptr), 5);

    // The same key twice: one voice; the first note-off is absorbed, the second releases.
    EXPECT_EQ(voice_for_event(3, 70, false, nullptr), 5);
    EXPECT_EQ(voice_for_event(3, 70, false, nullptr), 5);
    EXPECT_EQ(voice_for_event(3, 70, true, nullptr), YVA_NO_VOICE);
    EXPECT_EQ(voice_for_event(3, 70, true, nullptr), 5);

    // 17 distinct forgotten keys overflow the pool: 19 note-ons on two voices steal 17.
    all_off(3, nullptr);
    testing::internal::CaptureStderr();
    for (int k = 1; k <= 19; k++) voice_for_event(3, (uint16_t)(20 + k), false, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("forgotten pool overflow synth 3 note 0/"), std::string::npos) << err;

    // Keys carry the preset: one note number on two presets takes two voices.
    all_off(3, nullptr);
    EXPECT_EQ(voice_for_event(3, yva_note_key(36, 1), false, nullptr), 5);
    EXPECT_EQ(voice_for_event(3, yva_note_key(36, 2), false, nullptr), 9);
    testing::internal::CaptureStderr();
    EXPECT_EQ(voice_for_event(3, 0, false, nullptr), YVA_NO_VOICE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "note-on for note 0: ignored.\n");
}

TEST_F(SynthSynths, PedalOneVoiceLevelsAndMoves) {
    ASSERT_TRUE(add_new(4, 2, voices2, 0, 1, 0, 0));
    voice_for_event(4, 60, false, nullptr);
    sustain(4, true, nullptr);
    EXPECT_EQ(voice_for_event(4, 60, true, nullptr), YVA_NO_VOICE);  // held
    uint16_t list[32];
    EXPECT_EQ(sustain(4, false, list), 1);
    EXPECT_EQ(list[0], 5);

    uint16_t one = 7;
    ASSERT_TRUE(add_new(5, 1, &one, 0, 1, 0, 0));
    for (uint16_t key : {0, 60, 61})
        for (bool off : {false, true}) EXPECT_EQ(voice_for_event(5, key, off, nullptr), 7);

    set_level(4, -0.5f);
    EXPECT_EQ(synth_level(4), 0.0f);
    EXPECT_EQ(yva_voice_level(9), 0.0f);
    EXPECT_EQ(yva_voice_level(1000), 1.0f);

    // Moving synth 4 to 6: the record keeps its own number, the channels follow it.
    ASSERT_TRUE(add_new(6, 1, &one, 0, 1, 0, 0));
    yva_change_synth_number(4, 6);
    EXPECT_EQ(yva_synth_quiet(4), nullptr);
    ASSERT_NE(yva_synth_quiet(6), nullptr);
    EXPECT_EQ(yva_synth_quiet(6)->number, 4);
    EXPECT_TRUE(yva_channel_active(6));
    EXPECT_FALSE(yva_channel_active(4));

    testing::internal::CaptureStderr();
    EXPECT_EQ(get_bus(40), -1);
    EXPECT_EQ(get_bus(100), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "synth 40 not defined (get_bus)\ninstrument_number 100 is out of range 0..63 (get_bus)\n");
}

// Patch 0 into six voices: runs of six oscillators; odd voices from oscillator 0, even
// ones from the middle.
TEST_F(SynthSynths, LoadingAPatchGivesEveryVoiceItsRun) {
    EXPECT_EQ(stderr_of("i1iv6K0Z"), "");
    instrument* s = yva_synth_quiet(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->num_voices, 6);
    EXPECT_EQ(s->oscs_per_voice, 6);
    const int half = yva_global.config.max_oscs / 2;
    for (int v = 0; v < 6; v++) {
        const int voice = s->voices[v];
        EXPECT_EQ(voice, v);
        EXPECT_EQ(yva_voice_osc_count(voice), 6);
        const int base = yva_voice_base(voice);
        EXPECT_EQ(base, voice % 2 ? 6 * (voice / 2) : half + 6 * (voice / 2)) << v;
    }
    // The patch's text reached the oscillators.
    const int base0 = yva_voice_base(0);
    EXPECT_EQ(yva_osc_at(base0)->wave, YVA_WAVE_AMP_STAGE);
    EXPECT_EQ(yva_osc_at(base0)->chained, base0 + 2);
    EXPECT_EQ(yva_osc_at(base0 + 1)->wave, YVA_WAVE_TRIANGLE);
    EXPECT_EQ(yva_osc_at(base0 + 5)->wave, YVA_WAVE_NOISE);

    EXPECT_EQ(stderr_of("i1iv40Z"), "synth 1: num_voices 40 clamped to 32\n");
    EXPECT_EQ(yva_synth_quiet(1)->num_voices, 32);
    // An undefined patch: the voices keep their oscillators, which are reset.
    EXPECT_EQ(stderr_of("i1K300Z"), "patch_number 300 is not a defined built-in patch (synth 1), ignored\n");
    EXPECT_EQ(yva_synth_quiet(1)->num_voices, 32);
    EXPECT_EQ(yva_osc_at(base0)->wave, YVA_WAVE_SINE);
    // A voice count of 0 deletes the synth.
    wire("i1iv0Z");
    EXPECT_EQ(yva_synth_quiet(1), nullptr);
    EXPECT_EQ(yva_voice_base(0), 0xFFFF);
}

TEST_F(SynthSynths, NotesPlayTheirVoices) {
    wire("i1iv2K0Z");
    const int b0 = yva_voice_base(0), b1 = yva_voice_base(1);
    wire("i1n60l1Z");
    EXPECT_EQ(yva_osc_at(b0)->status, YVA_ON);
    EXPECT_EQ(yva_osc_at(b0 + 2)->midi_note, 60.0f);
    wire("i1n64l1Z");
    EXPECT_EQ(yva_osc_at(b1)->status, YVA_ON);
    wire("i1n60l0Z");
    EXPECT_EQ(yva_osc_at(b0)->note_on_time, YVA_NO_TIME);
    EXPECT_NE(yva_osc_at(b1)->note_on_time, YVA_NO_TIME);
    testing::internal::CaptureStderr();
    wire("i1l1Z");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "note-on with no note for synth 1 - ignored.\n");
    // A setting without a note goes to every oscillator of every voice.
    wire("i1b0.25Z");
    for (int o = 0; o < 6; o++) EXPECT_EQ(yva_osc_at(b1 + o)->feedback, 0.25f);
}

// Memory patches: a store without K takes the first free slot and is gone after its
// first load; the store message's own event keeps the stored count.
TEST_F(SynthSynths, MemoryPatches) {
    testing::internal::CaptureStderr();
    wire("K1024uv0w1Zv1w3f220Zv2w5Z");
    EXPECT_EQ(yva_patch_osc_count(1024), 3);
    wire("uv0w4Z");  // no number: the first free slot, 1025
    EXPECT_EQ(yva_patch_osc_count(1025), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    wire("i2iv2K1025Z");
    EXPECT_EQ(yva_osc_at(yva_voice_base(0))->wave, YVA_WAVE_TRIANGLE);
    EXPECT_EQ(yva_patch_osc_count(1025), 0);  // used once
    EXPECT_EQ(get_patch(2), 0xFFFF);
    wire("i3iv1K1024Z");
    const int b = yva_voice_base(yva_synth_quiet(3)->voices[0]);
    EXPECT_EQ(yva_osc_at(b + 1)->wave, YVA_WAVE_SAW_UP);
    EXPECT_EQ(yva_patch_osc_count(1024), 3);  // numbered ones stay

    // Events with a patch number and no synth add to that patch; out of range ones are
    // ignored.
    wire("K1030v4w2Z");
    EXPECT_EQ(yva_patch_osc_count(1030), 5);
    EXPECT_EQ(stderr_of("K1100v0w2Z"), "queue for patch number 1100 is out of range (1024 .. 1056)\nevent ignored\n");
    EXPECT_EQ(stderr_of("i4K1055Z"), "patch_number 1055 has 0 num_deltas 0 (synth 4 num_voices 1), ignored\n");
    EXPECT_EQ(yva_synth_quiet(4), nullptr);
}

// A voice count alone copies the first voice's settings onto the new voices.
TEST_F(SynthSynths, VoiceCountChangeCapturesTheFirstVoice) {
    wire("i1iv1K0Z");
    const int b = yva_voice_base(0);
    wire("v" + std::to_string(b + 3) + "b0.4f330Z");
    wire("i1iv4Z");
    instrument* s = yva_synth_quiet(1);
    ASSERT_EQ(s->num_voices, 4);
    for (int v = 0; v < 4; v++) {
        const int base = yva_voice_base(s->voices[v]);
        ASSERT_NE(base, 0xFFFF);
        EXPECT_EQ(yva_osc_at(base)->wave, YVA_WAVE_AMP_STAGE) << v;
        EXPECT_EQ(yva_osc_at(base)->chained, base + 2) << v;
        EXPECT_EQ(yva_osc_at(base + 3)->feedback, 0.4f) << v;
        EXPECT_NEAR(yva_freq_of_logfreq(yva_osc_at(base + 3)->lfr_coefs[0]), 330, 0.5) << v;
    }
}

TEST_F(SynthSynths, WireWriter) {
    yva_event e;
    yva_reset_event(&e);
    char buf[1024];
    EXPECT_EQ(yva_event_to_text(&e, buf, sizeof buf, true), 0);
    EXPECT_STREQ(buf, "");
    e.amp_coefs[3] = 1;
    yva_event_to_text(&e, buf, sizeof buf, true);
    EXPECT_STREQ(buf, "a,,,1Z");
    yva_reset_event(&e);
    e.eg_times[0][0] = 0, e.eg_values[0][0] = 1, e.eg_times[0][1] = 500, e.eg_values[0][1] = 0;
    e.velocity = 0.7874f;
    yva_event_to_text(&e, buf, sizeof buf, true);
    EXPECT_STREQ(buf, "l0.787A0,1,500,0Z");
    // The writer never passes its buffer and reports what it wrote.
    char small[6];
    EXPECT_EQ(yva_event_to_text(&e, small, sizeof small, true), 5);
    EXPECT_STREQ(small, "l0.78");
    for (auto [v, text] : std::vector<std::pair<float, const char*>>{
             {1, "1"}, {0.5f, "0.5"}, {0.125f, "0.125"}, {1.0f / 3, "0.333"}, {-2.25f, "-2.25"}}) {
        yva_format_number(buf, sizeof buf, "x", v);
        EXPECT_EQ(std::string(buf), std::string("x") + text);
    }
    yva_reset_event(&e);
    e.osc = 3;
    e.mod_source[0] = 1;
    e.algo_source[1] = 2;
    yva_event_to_text(&e, buf, sizeof buf, false);
    EXPECT_STREQ(
        buf, "yva_event(time=4294967295, osc=3, addr_osc=1 adr_syn=0 adr_bus=0):  mod_source: 1 algo_source: ,2,,,,");
}

// A synth of 6-oscillator voices yields seven commands (eight with its bus); played into a
// fresh synth they give the same commands back.
TEST_F(SynthSynths, SynthCommandsRoundTrip) {
    wire("i1iv2K5Z");
    const int b = yva_voice_base(yva_synth_quiet(1)->voices[0]);
    wire("v" + std::to_string(b + 2) + "f523.25b0.3R2.5Z");
    auto commands = [](int synth, bool with_bus) {
        std::vector<std::string> out;
        char text[1024];
        for (int c = 0;;) {
            c = yva_yield_synth_commands(synth, text, sizeof text, with_bus, c);
            if (text[0]) out.push_back(text);
            if (c == 0) break;
        }
        return out;
    };
    auto first = commands(1, false);
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0], "iv2in6Z");
    EXPECT_EQ(commands(1, true).size(), 8u);
    for (const std::string& c : first) wire("i7" + c);
    auto second = commands(7, false);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); i++) {
        // Frequencies pass through the fixed-point log and exp: equal within 0.1%.
        yva_event a, c;
        yva_reset_event(&a);
        yva_reset_event(&c);
        parse_message(first[i].c_str(), &a);
        parse_message(second[i].c_str(), &c);
        for (int k = 0; k < YVA_EVENT_COEFS; k++) {
            if (yva_is_set(a.freq_coefs[k]) || yva_is_set(c.freq_coefs[k])) {
                EXPECT_NEAR(a.freq_coefs[k], c.freq_coefs[k], 0.001 * std::fabs(a.freq_coefs[k])) << i;
            }
            if (yva_is_set(a.filter_freq_coefs[k]) || yva_is_set(c.filter_freq_coefs[k])) {
                EXPECT_NEAR(a.filter_freq_coefs[k], c.filter_freq_coefs[k], 0.001 * std::fabs(a.filter_freq_coefs[k]))
                    << i;
            }
            a.freq_coefs[k] = c.freq_coefs[k] = a.filter_freq_coefs[k] = c.filter_freq_coefs[k] = 0;
        }
        char ta[1024], tc[1024];
        yva_event_to_text(&a, ta, sizeof ta, true);
        yva_event_to_text(&c, tc, sizeof tc, true);
        EXPECT_STREQ(ta, tc) << first[i] << " / " << second[i];
    }
}

// Feature bit 4: the four default synths; with bit 7 the bleep plays on synth 0.
TEST_F(SynthSynths, DefaultSynthsAndTheBleep) {
    yva_config c = yva_default_config();
    c.features |= YVA_FEATURE_DEFAULT_SYNTHS | YVA_FEATURE_BLEEP;
    testing::internal::CaptureStderr();
    start(c);
    yva_apply_due_deltas();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const struct {
        int synth, voices, patch, oscs;
    } want[] = {{0, 1, 0, 1}, {10, 1, 384, 38}, {2, 6, 128, 8}, {1, 6, 0, 6}};
    for (const auto& w : want) {
        instrument* s = yva_synth_quiet(w.synth);
        ASSERT_NE(s, nullptr) << w.synth;
        EXPECT_EQ(s->num_voices, w.voices) << w.synth;
        EXPECT_EQ(s->oscs_per_voice, w.oscs) << w.synth;
        if (w.synth) {
            EXPECT_EQ(s->patch_number, w.patch) << w.synth;
        }
    }
    // The bleep: note 57 (220 Hz) on synth 0 for 150 ms.
    std::vector<double> x;
    for (int b = 0; b < 6400 / 64; b++) {
        yva_apply_due_deltas();
        const int16_t* out = yva_render_block();
        for (int i = 0; i < 64; i++) x.push_back(out[2 * i]);
    }
    std::vector<double> tone(x.begin() + 256, x.begin() + 256 + 4096);
    EXPECT_NEAR(synth_peak_frequency(tone), 220.0, 1.0);
    // The level-7 dump lists the synths' events.
    testing::internal::CaptureStderr();
    yva_debug_dump(7);
    const std::string dump = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        dump.find("synth 1:\nyva_event(time=4294967295, osc=65535, addr_osc=0 adr_syn=1 adr_bus=0):  num_voices: 6"),
        std::string::npos);
    EXPECT_NE(dump.find("voice 0 base osc"), std::string::npos);
}

// Every built-in patch loads into a six-voice synth without a message, sounds at a
// sensible level and falls silent within 10 s of note-off.
TEST_F(SynthSynths, EveryBuiltinPatch) {
    yva_config c = yva_default_config();
    c.max_oscs = 600;
    c.max_voices = 64;
    start(c);
    yva_set_pcm_bank(yva_pcm_bank_data);
    for (int p = 0; p < YVA_BUILTIN_PATCHES; p++) {
        if (!yva_builtin_patches[p].text) continue;
        yva_reset();
        testing::internal::CaptureStderr();
        wire("i1iv6K" + std::to_string(p) + "Z");
        // Drum kits play the drum of note 60 (oscillator 25) by its preset, at its own rate.
        const bool kit = yva_builtin_patches[p].oscs >= 38;
        std::string drum;
        if (kit) {
            const yva_osc* o = yva_osc_at(yva_voice_base(yva_synth_quiet(1)->voices[0]) + 25);
            ASSERT_NE(o, nullptr) << p;
            drum = "i1v25p" + std::to_string(o->preset) + "n" +
                   std::to_string(yva_pcm_bank_map[o->preset - YVA_PCM_BANK_FIRST].base_note);
        }
        // The kit's own note mappings address its oscillators without a note, for its one
        // voice; here the drum is played directly, the mappings switched off (flags 2).
        if (kit) wire("i1if2Z");
        wire(kit ? drum + "l1Z" : "i1n60l1Z");
        int peak = 0;
        for (int b = 0; b < 500; b++) {
            const int16_t* out = yva_render_block();
            yva_apply_due_deltas();
            for (int i = 0; i < 128; i++) peak = std::max(peak, std::abs((int)out[i]));
        }
        wire(kit ? drum + "l0Z" : "i1n60l0Z");
        int silent_after = -1;
        for (int b = 0; b < 10 * 44100 / 64; b++) {
            const int16_t* out = yva_render_block();
            yva_apply_due_deltas();
            int m = 0;
            for (int i = 0; i < 128; i++) m = std::max(m, std::abs((int)out[i]));
            if (m == 0) {
                silent_after = b;
                break;
            }
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "") << p;
        const double dbfs = 20 * std::log10(peak / 32768.0);
        if (std::getenv("SYNTH_PATCH_LEVELS"))
            std::printf("patch %d %.1f dBFS, silent after %d blocks\n", p, dbfs, silent_after);
        EXPECT_GE(dbfs, -30) << p;
        EXPECT_LE(dbfs, -6) << p;
        EXPECT_GE(silent_after, 0) << p;
    }
}

}  // namespace
