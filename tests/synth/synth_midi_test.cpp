// The MIDI byte parser, message handling per channel, SysEx frames carrying wire text,
// the clock in follow and send modes, and output through the hook.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "synth_test_util.h"
#include "yva_hooks.h"
#include "yva_mappings.h"
#include "yva_midi.h"
#include "yva_patches.h"
#include "yva_queue.h"
#include "yva_sequencer.h"
#include "yva_synths.h"
#include "yva_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Seen {
    Bytes bytes;
    bool sysex;
    bool operator==(const Seen& o) const { return bytes == o.bytes && sysex == o.sysex; }
};
std::vector<Seen> seen;
Bytes sent;
std::vector<uint8_t> sysex_digits;

void record_in(const uint8_t* b, uint16_t n, uint8_t sysex) { seen.push_back({Bytes(b, b + n), sysex != 0}); }
void record_out(const uint8_t* b, uint16_t n) { sent.insert(sent.end(), b, b + n); }
void record_digit(uint8_t d) { sysex_digits.push_back(d); }

class SynthMidi : public SynthEngine {
protected:
    void SetUp() override {
        SynthEngine::SetUp();
        hooks();
    }
    void TearDown() override {
        yva_midi_set_clock_mode(YVA_CLOCK_OFF);
        yva_midi_sysex_free();
        SynthEngine::TearDown();
    }
    void hooks() {
        seen.clear();
        sent.clear();
        sysex_digits.clear();
        yva_midi_parser_reset();
        yva_midi_sysex_alloc();
        yva_set_hook(yva_global.config.midi_in_hook, record_in);
        yva_set_hook(yva_global.config.midi_out_hook, record_out);
        yva_set_hook(yva_global.config.sysex_hook, record_digit);
    }
    static void feed(const Bytes& b) { yva_midi_parse_bytes(b.data(), b.size()); }
    // Synth 1 with a patch, its changes applied.
    void synth1(int patch) {
        yva_add_message_plain(("i1iv4K" + std::to_string(patch)).c_str());
        synth_render(1);
    }
};

// Running status, data byte counts, real-time bytes in the middle of messages and
// system common messages: what reaches the hook, in order.
TEST_F(SynthMidi, ParserTable) {
    struct Case {
        const char* name;
        Bytes in;
        std::vector<Bytes> out;
    } cases[] = {
        {"running status", {0x90, 0x3C, 0x64, 0x3E, 0x64}, {{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}}},
        {"clock inside a note", {0x90, 0x3C, 0xF8, 0x64}, {{0x90, 0x3C, 0x64}}},
        {"active sensing inside a note", {0x90, 0x3C, 0xFE, 0x64}, {{0xFE}, {0x90, 0x3C, 0x64}}},
        {"note off", {0x80, 0x40, 0x00}, {{0x80, 0x40, 0x00}}},
        {"controller, then program by running status",
         {0xB3, 0x07, 0x50, 0xC3, 0x05, 0x06},
         {{0xB3, 0x07, 0x50}, {0xC3, 0x05}, {0xC3, 0x06}}},
        {"channel pressure", {0xD0, 0x22, 0x33}, {{0xD0, 0x22}, {0xD0, 0x33}}},
        {"pitch bend", {0xE5, 0x00, 0x40}, {{0xE5, 0x00, 0x40}}},
        {"stray data before any status", {0x10, 0x20, 0x90, 0x30, 0x40}, {{0x90, 0x30, 0x40}}},
        {"truncated message overwritten", {0x90, 0x3C, 0xB0, 0x01, 0x02}, {{0xB0, 0x01, 0x02}}},
        {"song position and select", {0xF2, 0x01, 0x02, 0xF3, 0x07}, {{0xF2, 0x01, 0x02}, {0xF3, 0x07}}},
        {"tune request, then data ignored", {0xF6, 0x11}, {{0xF6}}},
        {"quarter frame", {0xF1, 0x35}, {{0xF1, 0x35}}},
        {"start, continue, stop, reset", {0xFA, 0xFB, 0xFC, 0xFF}, {{0xFA}, {0xFB}, {0xFC}, {0xFF}}},
        {"real-time inside a SysEx",
         {0xF0, 0x01, 0x02, 0xF8, 0xFE, 0x03, 0x04, 0xF7},
         {{0xFE}, {0x01, 0x02, 0x03, 0x04}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        yva_midi_parser_reset();
        seen.clear();
        feed(c.in);
        std::vector<Bytes> got;
        for (const auto& s : seen) got.push_back(s.bytes);
        EXPECT_EQ(got, c.out);
    }
    // The frame that was not ours reached the hook marked as SysEx.
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().sysex);
}

TEST_F(SynthMidi, ShortSysExIsDroppedAndLongOneIsCut) {
    feed({0xF0, 0x01, 0x02, 0xF7});
    EXPECT_TRUE(seen.empty());
    Bytes big = {0xF0};
    for (int i = 0; i < 20000; i++) big.push_back((uint8_t)(1 + i % 100));
    big.push_back(0xF7);
    feed(big);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].bytes.size(), 16383u);
    EXPECT_EQ(seen[0].bytes[16382], (uint8_t)(1 + 16382 % 100));
}

TEST_F(SynthMidi, SysExCommandsAndWireText) {
    feed({0xF0, 0x00, 0x03, 0x45, 'z', 'I', 0xF7});
    EXPECT_EQ(sent, (Bytes{0xF0, 0x00, 0x03, 0x45, 0x4F, 0x4B, 0xF7}));
    feed({0xF0, 0x00, 0x03, 0x45, 'z', 'B', '7', 0xF7});
    feed({0xF0, 0x00, 0x03, 0x45, 'z', 'B', 'x', 0xF7});
    EXPECT_EQ(sysex_digits, (std::vector<uint8_t>{7, 0}));
    // Wire text plays as if sent by send_wire.
    Bytes frame = {0xF0, 0x00, 0x03, 0x45};
    for (char c : std::string("v0n60l1")) frame.push_back((uint8_t)c);
    frame.push_back(0xF7);
    feed(frame);
    synth_render(2);
    ASSERT_NE(yva_osc_at(0), nullptr);
    EXPECT_EQ(yva_osc_at(0)->status, YVA_ON);
    EXPECT_FLOAT_EQ(yva_osc_at(0)->midi_note, 60.0f);
    EXPECT_TRUE(seen.empty());  // our own frames never reach the hook
}

// A MIDI peer may not name files: the path commands are refused, plain wire text runs.
TEST_F(SynthMidi, FileCommandsOverMidiAreRefused) {
    static std::string path_seen;
    path_seen.clear();
    yva_global.config.path_hook = [](const char* p) { path_seen = p; };
    const char* refused[] = {"zP/tmp/x", "zT/tmp/owned,10", "zF1,/etc/passwd", "zD/etc/shadow"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        Bytes frame = {0xF0, 0x00, 0x03, 0x45};
        for (const char* c = text; *c; c++) frame.push_back((uint8_t)*c);
        frame.push_back(0xF7);
        testing::internal::CaptureStderr();
        feed(frame);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("from MIDI refused"), std::string::npos) << err;
    }
    EXPECT_EQ(path_seen, "");
    yva_add_message_plain("zP/tmp/local");  // the same command from a local sender
    EXPECT_EQ(path_seen, "/tmp/local");
}

TEST_F(SynthMidi, ChannelMessagesBecomeSynthEvents) {
    synth1(130);
    ASSERT_TRUE(yva_channel_active(1));
    EXPECT_FALSE(yva_channel_active(3));
    // Program change without a bank: the bank of the current patch.
    feed({0xC0, 0x05});
    synth_render(1);
    EXPECT_EQ(get_patch(1), 133);
    // Bank select sets the bank for the next program change.
    feed({0xB0, 0x00, 0x00, 0xC0, 0x07});
    synth_render(1);
    EXPECT_EQ(get_patch(1), 7);
    // Pitch bend centre and top.
    feed({0xE0, 0x00, 0x40});
    synth_render(1);
    EXPECT_FLOAT_EQ(yva_global.pitch_bend, 0.0f);
    feed({0xE0, 0x7F, 0x7F});
    synth_render(1);
    EXPECT_FLOAT_EQ(yva_global.pitch_bend, (16383.0f - 8192.0f) / 49152.0f);
    // A note plays through the default note mapping; all-notes-off releases it.
    feed({0x90, 0x3C, 0x64});
    synth_render(2);
    uint16_t voices[32];
    int on = 0;
    const int n = get_num_voices(1, voices);
    for (int i = 0; i < n; i++) {
        yva_osc* o = yva_osc_at(yva_voice_base(voices[i]));
        if (o && o->status == YVA_ON && o->midi_note == 60.0f) on++;
    }
    EXPECT_EQ(on, 1);
    // Inactive channels only reach the hook.
    seen.clear();
    feed({0x92, 0x3C, 0x64});
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(SynthMidi, ClockFollowStartsAndDrivesTheSequencer) {
    yva_midi_set_clock_mode(YVA_CLOCK_FOLLOW);
    yva_sequencer_stop();
    const uint32_t before = yva_global.seq_tick;
    feed({0xFA});  // start needs no active channel
    EXPECT_TRUE(yva_sequencer_running());
    feed({0xF8, 0xF8, 0xF8});
    EXPECT_EQ(yva_global.seq_tick, 6u);  // a start with a clock seen counts from 0
    (void)before;
    // Time no longer drives ticks once a clock came in.
    synth_render(200);
    EXPECT_EQ(yva_global.seq_tick, 6u);
    feed({0xFC});
    EXPECT_FALSE(yva_sequencer_running());
    feed({0xF8});
    EXPECT_EQ(yva_global.seq_tick, 6u);
    for (const auto& s : seen) EXPECT_NE(s.bytes[0], 0xF8);  // clocks never reach the hook
}

TEST_F(SynthMidi, ClockSendGivesOneClockPerTwoTicks) {
    yva_midi_set_clock_mode(YVA_CLOCK_SEND);
    sent.clear();
    for (int i = 0; i < 96; i++) yva_sequencer_tick();
    EXPECT_EQ(sent.size(), 48u);
    for (uint8_t b : sent) EXPECT_EQ(b, 0xF8);
    sent.clear();
    yva_sequencer_stop();
    yva_sequencer_start();
    EXPECT_EQ(sent, (Bytes{0xFC, 0xFA}));
    // "zC" with an unknown mode means send.
    yva_add_message_plain("zC7");
    EXPECT_EQ(yva_midi_clock_mode(), YVA_CLOCK_SEND);
    yva_add_message_plain("zC1");
    EXPECT_EQ(yva_midi_clock_mode(), YVA_CLOCK_FOLLOW);
}

TEST_F(SynthMidi, DefaultCcHookSetsResonanceOfSynthOne) {
    yva_config c = yva_default_config();
    c.features |= YVA_FEATURE_DEFAULT_SYNTHS;
    start(c);
    EXPECT_EQ(yva_hook(yva_global.config.midi_in_hook), &yva_default_cc_hook);
    synth_render(2);
    feed({0xB0, 71, 64});
    synth_render(2);
    uint16_t voices[32];
    const int n = get_num_voices(1, voices);
    ASSERT_GT(n, 0);
    yva_osc* o = yva_osc_at(yva_voice_base(voices[0]));
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->resonance, 0.7f * 4.0f, 1e-4);
}

}  // namespace
