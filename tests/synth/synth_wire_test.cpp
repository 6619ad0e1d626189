// Wire-message parser: argument forms, lists, breakpoints, several messages per
// string, the commands that act at once, and robustness against arbitrary text.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "synth_test_util.h"
#include "yva_control.h"
#include "yva_queue.h"
#include "yva_wire.h"

namespace {

// Checks the parser's result directly in yva_event fields, without queuing it. Commands that act
// at once, such as S32768, still change the running engine, so tests that use them also look at
// yva_global.
class SynthWire : public SynthEngine {
protected:
    // Starts from a reset event, so a field the text does not mention keeps its unset mark: NaN
    // for floats, and for integers 0xFFFF, 0x7FFF, -1 or YVA_UNSET_U32 depending on the field.
    // used receives the number of characters consumed.
    yva_event parse(const char* text, size_t* used = nullptr) {
        yva_event e;
        yva_reset_event(&e);
        size_t n = parse_message(text, &e);
        if (used) *used = n;
        return e;
    }
    // Every event of a string, as play_message splits it.
    std::vector<yva_event> events(const char* text) {
        std::vector<yva_event> out;
        size_t pos = 0, len = std::strlen(text);
        // Terminates only if parse_message consumes at least one character per call. "v1l1ZZv2l1Z"
        // is taken as 5, 1 and 5 characters, which gives three events.
        while (pos < len) {
            size_t used;
            out.push_back(parse(text + pos, &used));
            pos += used;
        }
        return out;
    }
};

bool same_event(const yva_event& a, const yva_event& b) {
    // Unset floats are NaN, so compare the bytes.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(SynthWire, MessageEndsAtZOrTheStringEnd) {
    const auto plain = events("v1w0n60l1");
    const auto ended = events("v1w0n60l1Z");
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(same_event(plain[0], ended[0]));
    EXPECT_EQ(plain[0].osc, 1);
    EXPECT_EQ(plain[0].wave, 0);
    EXPECT_FLOAT_EQ(plain[0].midi_note, 60.0f);
    EXPECT_FLOAT_EQ(plain[0].velocity, 1.0f);
    EXPECT_TRUE(std::isnan(plain[0].amp_coefs[0]));

    const auto two = events("v1l1Zv2l0.5");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].osc, 1);
    EXPECT_EQ(two[1].osc, 2);
    EXPECT_FLOAT_EQ(two[1].velocity, 0.5f);
    EXPECT_EQ(events("v1l1ZZv2l1Z").size(), 3u);  // an empty message between
}

TEST_F(SynthWire, Numbers) {
    // Large integer parts stop at 2147483647, and a minus inside a number is not a subtraction:
    // "n1-2.5" gives 1.5, not -1.5.
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"n3", 3.0f},
        {"n-0.25", -0.25f},
        {"n1.5", 1.5f},
        {"n  7.5", 7.5f},
        {"n60.12345678", 60.1234567f},
        {"n-3.5", -3.5f},
        {"n99999999999", 2147483647.0f},
        {"n1-2.5", 1.5f},
        {"n.5", 0.5f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(parse(c.text).midi_note, c.value) << c.text;

    EXPECT_EQ(parse("w70000").wave, 0xFFFF);  // saturates at the field
    EXPECT_EQ(parse("w-3").wave, 0);
    EXPECT_EQ(parse("v1000").osc, 1000 % (yva_global.config.max_oscs + 1));
}

TEST_F(SynthWire, OscillatorNumberWrapsAtMaxOscsPlusOne) {
    yva_config c = yva_default_config();
    c.max_oscs = 1024;
    // The parser wraps by the running engine's max_oscs, so the engine has to start with 1024
    // first. The modulus is 1025: 1024 stays and 1025 becomes 0.
    start(c);
    EXPECT_EQ(parse("v1000").osc, 1000);
    EXPECT_EQ(parse("v1024").osc, 1024);
    EXPECT_EQ(parse("v1025").osc, 0);
}

TEST_F(SynthWire, ListsLeaveGapsUnchanged) {
    yva_event e = parse("a0.5,,0.2");
    EXPECT_FLOAT_EQ(e.amp_coefs[0], 0.5f);
    EXPECT_TRUE(std::isnan(e.amp_coefs[1]));
    EXPECT_FLOAT_EQ(e.amp_coefs[2], 0.2f);
    for (int i = 3; i < 10; i++) EXPECT_TRUE(std::isnan(e.amp_coefs[i]));

    e = parse("f440,1,Q0.1,");
    EXPECT_FLOAT_EQ(e.freq_coefs[0], 440.0f);
    EXPECT_FLOAT_EQ(e.freq_coefs[1], 1.0f);
    EXPECT_TRUE(std::isnan(e.freq_coefs[2]));
    EXPECT_FLOAT_EQ(e.pan_coefs[0], 0.1f);

    e = parse("L3,O1,-2,,4y2");
    EXPECT_EQ(e.mod_source[0], 3);
    EXPECT_EQ(e.mod_source[1], 0xFFFF);
    // 0x7FFF marks an unset source, so -2 counts as a given value and just the empty and absent
    // entries stay unset.
    const int16_t sources[6] = {1, -2, 0x7FFF, 4, 0x7FFF, 0x7FFF};
    for (int i = 0; i < 6; i++) EXPECT_EQ(e.algo_source[i], sources[i]) << i;
    EXPECT_EQ(e.bus, 2);
}

TEST_F(SynthWire, ElevenItemsWarnAndKeepTen) {
    testing::internal::CaptureStderr();
    yva_event e = parse("a1,2,3,4,5,6,7,8,9,10,11l1");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "WARNING: parse__list_##type: More than 10 values in \"1,2,3,4,5,6,7,8,9,10,11\"\n");
    for (int i = 0; i < 10; i++) EXPECT_FLOAT_EQ(e.amp_coefs[i], i + 1.0f);
    EXPECT_FLOAT_EQ(e.velocity, 1.0f);
}

// Arguments alternate between a time in ms and a value; A fills set 0 and B set 1. Entries not
// given keep -1 and NaN.
TEST_F(SynthWire, Breakpoints) {
    yva_event e = parse("A0,1,500,0");
    EXPECT_EQ(e.bp_is_set[0], 1);
    EXPECT_EQ(e.bp_is_set[1], 0xFFFF);
    EXPECT_EQ(e.eg_times[0][0], 0);
    EXPECT_FLOAT_EQ(e.eg_values[0][0], 1.0f);
    EXPECT_EQ(e.eg_times[0][1], 500);
    EXPECT_FLOAT_EQ(e.eg_values[0][1], 0.0f);
    EXPECT_EQ(e.eg_times[0][2], -1);
    EXPECT_TRUE(std::isnan(e.eg_values[0][2]));

    e = parse("B..0,100,500,40");
    EXPECT_EQ(e.bp_is_set[1], 1);
    EXPECT_EQ(e.eg_times[1][1], 500);
    EXPECT_NEAR(e.eg_values[1][0], 0.999f, 1e-6);
    EXPECT_FLOAT_EQ(e.eg_values[1][1], 0.0f);

    // The empty third item leaves time 1 unset while its value 0.25 is still stored, and 12.7 is
    // cut to 12.
    e = parse("A-5,0.5,,0.25,12.7");
    EXPECT_EQ(e.eg_times[0][0], 0);  // negative times become 0
    EXPECT_EQ(e.eg_times[0][1], -1);
    EXPECT_FLOAT_EQ(e.eg_values[0][1], 0.25f);
    EXPECT_EQ(e.eg_times[0][2], 12);

    // Times are clamped to 48,000,000 ms, whose samples fit a signed 32-bit count.
    e = parse("A48699999,1,97000000,0.5,2147483647,0");
    // At 44100 Hz the limit is 2,116,800,000 samples, below 2,147,483,647; the first time given,
    // 48,699,999 ms, would come to about 2,147,669,956 and overflow.
    EXPECT_EQ(e.eg_times[0][0], 48000000);
    EXPECT_EQ(e.eg_times[0][1], 48000000);
    EXPECT_EQ(e.eg_times[0][2], 48000000);

    // More than 24 breakpoints: the rest is ignored, nothing is written past the arrays.
    std::string many = "A";
    for (int i = 0; i < 60; i++) many += std::to_string(i) + ",";
    e = parse(many.c_str());
    // Sixty numbers make 30 pairs; the last one kept, pair 23, holds items 46 and 47.
    EXPECT_EQ(e.eg_times[0][23], 46);
    EXPECT_FLOAT_EQ(e.eg_values[0][23], 47.0f);
}

TEST_F(SynthWire, TwoLetterAndSubCommands) {
    // The character after the prefix decides the meaning: p3 is a preset but pF a fit, w5 a wave
    // but ww2 a mode, G2 a filter type. GH4,8 switches crushing on with 4 bits and rate 8.
    yva_event e = parse("p3po7pF1.5pS9ww2w5GC1GF0GH4,8GD2GM0.5G2");
    EXPECT_EQ(e.preset, 3);
    EXPECT_EQ(e.sample_offset, 7);
    EXPECT_FLOAT_EQ(e.fit, 1.5f);
    EXPECT_EQ(e.fit_search, 9);
    EXPECT_EQ(e.mode, 2);
    EXPECT_EQ(e.wave, 5);
    EXPECT_EQ(e.dist_clip, 1);
    EXPECT_EQ(e.dist_fold, 0);
    EXPECT_EQ(e.dist_crush, 1);
    EXPECT_EQ(e.dist_bits, 4);
    EXPECT_EQ(e.dist_rate, 8);
    EXPECT_FLOAT_EQ(e.dist_drive_coefs[0], 2.0f);
    EXPECT_FLOAT_EQ(e.dist_mix_coefs[0], 0.5f);
    EXPECT_EQ(e.filter_type, 2);
    EXPECT_EQ(parse("GH0").dist_crush, 0);
    EXPECT_EQ(parse("GH40").dist_bits, 24);

    e = parse("i3iv6in2iV0.5iy1iM4");
    EXPECT_EQ(e.synth, 3);
    EXPECT_EQ(e.num_voices, 6);
    EXPECT_EQ(e.oscs_per_voice, 2);
    EXPECT_FLOAT_EQ(e.synth_level, 0.5f);
    EXPECT_EQ(e.bus, 1);
    EXPECT_EQ(e.note_source_channel, 4);

    testing::internal::CaptureStderr();
    e = parse("GQ1l1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unrecognized distortion command 'GQ1l1'\n");
    EXPECT_FLOAT_EQ(e.velocity, 1.0f);
    testing::internal::CaptureStderr();
    parse("iQ");
    parse("zQ");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unrecognized synth-level command 'iQ'\nUnrecognized transfer-level command 'zQ'\n");

    // A MIDI mapping's message runs to "ZZ" and does not end the outer message.
    e = parse("i1ic7,0,0,1,0,v1l%vZZl0.5");
    EXPECT_FLOAT_EQ(e.velocity, 0.5f);
    // The v1 belongs to the mapping's message, so the outer event must not take it as its
    // oscillator.
    EXPECT_EQ(e.osc, 0xFFFF);
}

TEST_F(SynthWire, EffectsNeedTheirFeatureBits) {
    yva_event e = parse("M0.5,250k0.4,300h0.3");
    EXPECT_FLOAT_EQ(e.echo_level, 0.5f);
    EXPECT_FLOAT_EQ(e.echo_delay, 250.0f);
    EXPECT_FLOAT_EQ(e.chorus_level, 0.4f);
    EXPECT_FLOAT_EQ(e.chorus_delay, 300.0f);
    EXPECT_FLOAT_EQ(e.reverb_level, 0.3f);

    yva_config c = yva_default_config();
    c.features &= (uint16_t) ~(YVA_FEATURE_CHORUS | YVA_FEATURE_REVERB | YVA_FEATURE_ECHO);
    start(c);
    // With the feature bits off the arguments are still consumed, which is why l1 after them is
    // read as usual.
    e = parse("M0.5,250k0.4,300h0.3l1");
    EXPECT_TRUE(std::isnan(e.echo_level));
    EXPECT_TRUE(std::isnan(e.chorus_level));
    EXPECT_TRUE(std::isnan(e.reverb_level));
    EXPECT_FLOAT_EQ(e.velocity, 1.0f);
}

TEST_F(SynthWire, RestartFlagRestartsAndQueuesNothingForIt) {
    // Moves block_counter off zero, so that finding 0 later proves a restart.
    synth_render(10);
    yva_add_message_plain("v2w0l1");
    ASSERT_EQ(yva_global.deltas_count, 2);
    yva_event e = parse("S32768v3");
    EXPECT_EQ(e.reset_osc, YVA_UNSET_U32);
    EXPECT_EQ(e.osc, 3);  // parsing goes on after the restart
    EXPECT_EQ(yva_global.block_counter, 0u);
    EXPECT_EQ(yva_global.deltas_count, 0);
    EXPECT_TRUE(yva_global.running);

    // The configuration survives the restart, hooks included.
    static int blocks_seen;
    blocks_seen = 0;
    // Set on the live configuration, which the restart has to carry over. The counter is static so
    // that a lambda without captures can reach it.
    yva_global.config.block_hook = [] { blocks_seen++; };
    yva_add_message_plain("S32768");
    synth_render(3);
    EXPECT_EQ(blocks_seen, 3);
    EXPECT_EQ(yva_global.config.max_oscs, yva_default_config().max_oscs);

    // 0x10000 empties the queue at once; the rest of the flags stay queued.
    yva_add_message_plain("v1l1");
    yva_event c = parse("S73728");  // 0x10000 | 0x2000
    EXPECT_EQ(c.reset_osc, 0x2000u);
    EXPECT_EQ(yva_global.deltas_count, 0);
}

// The tails v0l1 and v0w1l1 would queue changes if they ran as commands, so a count of 0 shows
// they were taken as part of H and K.
TEST_F(SynthWire, SequencerStringsAndPatchTextQueueNothing) {
    yva_add_message_plain("H96,48v0l1");
    yva_add_message_plain("K1024uv0w1l1");
    EXPECT_EQ(yva_global.deltas_count, 0);
}

TEST_F(SynthWire, PathHookGetsTheRestOfTheString) {
    static std::string seen;
    seen.clear();
    yva_global.config.path_hook = [](const char* p) { seen = p; };
    parse("zP/tmp/some path");
    EXPECT_EQ(seen, "/tmp/some path");
    std::string long_path = "zP" + std::string(400, 'x');
    parse(long_path.c_str());
    EXPECT_EQ(seen.size(), 255u);
}

// Arbitrary bytes, also through the queue; the sanitizer builds catch any stray read
// or write. The dump and the restart are left out: they are slow, not unsafe.
TEST_F(SynthWire, RandomTextIsHandledSafely) {
    // S is absent, so no restart can be spelled; the repeated digits and commas make numbers and
    // lists more frequent.
    const char alphabet[] =
        "ABFGIKLMNOPQRTVXZabcdfhijklmnopsuvwxyzHCEJUWYegqrt0123456789012345678901234567890,,,,....---   \x80\xff\x01\t";
    std::mt19937 rng(1234);
    // sizeof counts the closing zero and the range includes its upper end, so - 2 gives the last
    // real character and no zero is drawn inside a text.
    std::uniform_int_distribution<int> pick(0, (int)sizeof alphabet - 2);
    std::uniform_int_distribution<int> length(0, 40);
    // Random text can spell a file receive ("zT<path>,0"): its files land in a
    // scratch folder that is removed afterwards.
    const std::filesystem::path home = std::filesystem::current_path();
    char scratch[] = "/tmp/velko-wire-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    std::filesystem::current_path(scratch);
    // Keeps a copy of stderr so that the parser's warnings can go to /dev/null during the loop and
    // the stream can be restored afterwards.
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    char text[64];
    for (int i = 0; i < 1000000; i++) {
        int n = length(rng);
        for (int k = 0; k < n; k++) text[k] = alphabet[pick(rng)];
        text[n] = 0;
        // One text in 64 takes the queue path. A block is rendered once in 4096 texts, so the
        // queue is emptied past 20000 entries to stay bounded.
        if (i % 64 == 0) {
            yva_add_message_plain(text);
            if (yva_global.deltas_count > 20000) yva_clear_queue();
            if (i % 4096 == 0) yva_render_block();
        } else {
            yva_event e;
            // Reset once per text, so later messages in the same text write over fields already
            // set.
            yva_reset_event(&e);
            size_t pos = 0;
            while (pos < (size_t)n) pos += parse_message(text + pos, &e);
        }
    }
    synth_render(4);
    yva_clear_queue();
    dup2(saved, 2);
    close(saved);
    close(null);
    // The process leaves the scratch folder before deleting it, and tests that follow get their
    // working directory back.
    std::filesystem::current_path(home);
    std::filesystem::remove_all(scratch);
    SUCCEED();
}

}  // namespace
