// MIDI CC and note mappings: linear and log scales, templates, note mappings with the
// default, removal, channel activity, recursion between synths, and serialisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "synth_test_util.h"
#include "yva_mappings.h"
#include "yva_midi.h"
#include "yva_patches.h"
#include "yva_serialize.h"
#include "yva_synths.h"
#include "yva_wire.h"

namespace {

class SynthMappings : public SynthEngine {
protected:
    void SetUp() override { SynthEngine::SetUp(); }
    static void cc(int channel, int controller, int value) {
        const uint8_t m[3] = {(uint8_t)(0xB0 | (channel - 1)), (uint8_t)controller, (uint8_t)value};
        yva_midi_message(m, 3, 0);
    }
};

TEST(SynthSubstitute, PlaceholdersAndRoom) {
    char out[256];
    substitute_midi(out, "i%in%nv%vV%V", 3, 60, 12.3456f);
    EXPECT_STREQ(out, "i3n60v12.346V12");
    testing::internal::CaptureStderr();
    substitute_midi(out, "a%qb", 1, 2, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("substitute_midi: unrecognized '%q' in a%qb"),
              std::string::npos);
    EXPECT_STREQ(out, "ab");
    // Every piece is bounded by the room left: the output stops before a piece that
    // does not fit, never past 255 characters.
    std::string t(250, 'x');
    t += "%v";
    substitute_midi(out, t.c_str(), 1, 2, 1234.5f);  // "1234.500" does not fit after 250
    EXPECT_EQ(std::string(out), std::string(250, 'x'));
    std::string many;
    for (int i = 0; i < 100; i++) many += "%v";
    substitute_midi(out, many.c_str(), 1, 2, -99999.0f);
    EXPECT_LE(std::strlen(out), 255u);
    EXPECT_EQ(std::strlen(out) % 10, 0u);  // whole "-99999.000" pieces only
}

// Mapped text here sets the tempo ('j'), which the test reads back after a block.
TEST_F(SynthMappings, LinearAndLogControllers) {
    yva_add_message_plain("i4ic7,0,60,187,0,j%vZZ");
    yva_add_message_plain("i4ic8,1,20,2000,0,j%VZZ");
    yva_add_message_plain("i4ic9,0,0,1,0,j%i%nZZ");
    EXPECT_TRUE(yva_channel_active(4));  // no synth 4, but mappings
    auto log_at = [](int v) { return (float)(int)(20.0f * std::exp((float)v * std::log(100.0f) / 127.0f)); };
    const struct {
        int controller, value;
        float tempo;
    } cases[] = {{7, 127, 187},       {7, 0, 60}, {7, 64, 124}, {8, 0, 20}, {8, 127, log_at(127)},
                 {8, 64, log_at(64)}, {9, 1, 49}, {10, 5, 49}};  // no mapping for 10: unchanged
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controller * 1000 + c.value);
        cc(4, c.controller, c.value);
        synth_render(1);
        EXPECT_NEAR(yva_global.tempo, c.tempo, 1e-3);
    }
}

TEST_F(SynthMappings, LogRangeThroughZeroIsRefused) {
    testing::internal::CaptureStderr();
    yva_add_message_plain("i4ic7,1,0,100,0,zP%vZZ");
    yva_add_message_plain("i4ic7,1,-5,100,2,zP%vZZ");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("log scale"), std::string::npos);
    EXPECT_EQ(yva_mapping_count(4), 0);
    EXPECT_FALSE(yva_channel_active(4));
    yva_add_message_plain("i4ic7,1,-5,100,6,zP%vZZ");  // offset lifts it above zero
    EXPECT_EQ(yva_mapping_count(4), 1);
}

TEST_F(SynthMappings, NotesUseTheirMappingOrTheDefault) {
    yva_add_message_plain("i1iv2K0");
    synth_render(1);
    yva_add_message_plain("i1io62,0,50,100,0,j%vZZ");
    const uint8_t on62[3] = {0x90, 62, 127}, off62[3] = {0x80, 62, 99};
    yva_midi_message(on62, 3, 0);
    synth_render(1);
    EXPECT_FLOAT_EQ(yva_global.tempo, 100.0f);
    testing::internal::CaptureStderr();
    yva_midi_message(off62, 3, 0);  // a note-off is 0 whatever its velocity
    synth_render(1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bad tempo 0.000000 ignored"), std::string::npos);
    // Note 60 plays synth 1 through "i%in%nl%v".
    const uint8_t on60[3] = {0x90, 60, 127};
    yva_midi_message(on60, 3, 0);
    synth_render(2);
    uint16_t voices[32];
    const int n = get_num_voices(1, voices);
    bool playing = false;
    for (int i = 0; i < n; i++) {
        yva_osc* o = yva_osc_at(yva_voice_base(voices[i]));
        playing |= o && o->status == YVA_ON && o->midi_note == 60.0f;
    }
    EXPECT_TRUE(playing);
    // grab_midi off: notes of an existing synth are not mapped.
    yva_add_message_plain("i1im0j108");
    synth_render(1);
    yva_midi_message(on62, 3, 0);
    synth_render(1);
    EXPECT_FLOAT_EQ(yva_global.tempo, 108.0f);
}

TEST_F(SynthMappings, RemovalReplacementAndActivity) {
    yva_add_message_plain("i5ic1,0,0,1,0,j11ZZic2,0,0,1,0,j22ZZ");
    EXPECT_EQ(yva_mapping_count(5), 2);
    yva_add_message_plain("i5ic1,0,0,1,0,j33ZZ");  // replaces the mapping of code 1
    EXPECT_EQ(yva_mapping_count(5), 2);
    cc(5, 1, 0);
    synth_render(1);
    EXPECT_FLOAT_EQ(yva_global.tempo, 33.0f);
    cc(5, 2, 0);
    synth_render(1);
    EXPECT_FLOAT_EQ(yva_global.tempo, 22.0f);
    yva_add_message_plain("i5ic2");
    EXPECT_EQ(yva_mapping_count(5), 1);
    EXPECT_TRUE(yva_channel_active(5));
    yva_add_message_plain("i5ic255");
    EXPECT_EQ(yva_mapping_count(5), 0);
    EXPECT_FALSE(yva_channel_active(5));
    testing::internal::CaptureStderr();
    yva_add_message_plain("i5ic1,0,0ZZ");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("midi mapping payload didn't parse"), std::string::npos);
    yva_add_message_plain("i99ic1,0,0,1,0,j5ZZ");  // outside the table: nothing
    EXPECT_EQ(yva_mapping_count(99), 0);
}

// A drum kit brings its note mappings: on its one voice, note 35 plays its first drum.
TEST_F(SynthMappings, DrumKitPlaysThroughItsNoteMappings) {
    yva_config c = yva_default_config();
    c.max_oscs = 200;
    start(c);
    yva_add_message_plain("i1iv1K384");
    synth_render(1);
    EXPECT_GT(yva_mapping_count(1), 30);
    const uint8_t on[3] = {0x90, 35, 100};
    yva_midi_message(on, 3, 0);
    synth_render(2);
    uint16_t voices[32];
    ASSERT_EQ(get_num_voices(1, voices), 1);
    const uint16_t base = yva_voice_base(voices[0]);
    ASSERT_NE(yva_osc_at(base), nullptr);
    EXPECT_EQ(yva_osc_at(base)->status, YVA_ON);
    EXPECT_NEAR(yva_osc_at(base)->velocity, 100.0f / 127.0f, 1e-3);
    ASSERT_NE(yva_osc_at(base + 1), nullptr);
    EXPECT_NE(yva_osc_at(base + 1)->status, YVA_ON);
    // Deleting the synth removes its mappings.
    yva_add_message_plain("i1iv0");
    synth_render(1);
    EXPECT_EQ(yva_mapping_count(1), 0);
    EXPECT_FALSE(yva_channel_active(1));
}

// Two synths whose note mappings address each other stop at the depth limit.
TEST_F(SynthMappings, MappingsThatAddressEachOtherStop) {
    yva_add_message_plain("i1iv1K0if1");
    yva_add_message_plain("i2iv1K0if1");
    synth_render(1);
    yva_add_message_plain("i1io-1,0,0,1,0,i2n%nl%vZZ");
    yva_add_message_plain("i2io-1,0,0,1,0,i1n%nl%vZZ");
    testing::internal::CaptureStderr();
    yva_add_message_plain("i1n60l1");
    synth_render(2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nest deeper"), std::string::npos);
}

TEST_F(SynthMappings, SerialisedWithTheSynth) {
    yva_add_message_plain("i1iv2K0");
    synth_render(1);
    yva_add_message_plain("i1ic7,1,20,2000,0.5,v0f%vZZ");
    char buf[1024];
    std::vector<std::string> commands;
    for (int cursor = 0;;) {
        cursor = yva_yield_synth_commands(1, buf, sizeof buf, true, cursor);
        if (buf[0]) commands.push_back(buf);
        if (!cursor) break;
    }
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "ic7,1,20,2000,0.5,v0f%vZ");
}

}  // namespace
