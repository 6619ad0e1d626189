// CV triggers and note output, through fake CV and MIDI hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "synth_test_util.h"
#include "yva_cv.h"
#include "yva_render.h"
#include "yva_serialize.h"
#include "yva_state.h"
#include "yva_wire.h"

namespace {

// Read by fake_cv_in without a range check, so tests may only use channels 0 to 2.
float cv_inputs[3];
std::vector<std::pair<int, float>> cv_writes;
std::vector<std::vector<uint8_t>> midi_writes;
// Texts handed to the path hook. Trigger templates here start with zP, so a firing trigger shows
// up as the text after it: "zPfired" records "fired".
std::vector<std::string> fired;

float fake_cv_in(int channel) { return cv_inputs[channel]; }
void fake_cv_out(int channel, float volts) { cv_writes.emplace_back(channel, volts); }
void fake_midi_out(const uint8_t* bytes, uint16_t length) { midi_writes.emplace_back(bytes, bytes + length); }
void fake_path(const char* text) { fired.emplace_back(text); }

// Runs the engine with hooks that record into the vectors above, so a test can compare exactly
// what was sent and in which order.
class CvEngine : public SynthEngine {
protected:
    void SetUp() override {
        yva_config c = yva_default_config();
        c.cv_in_hook = fake_cv_in;
        c.cv_out_hook = fake_cv_out;
        c.midi_out_hook = fake_midi_out;
        c.path_hook = fake_path;
        start(c);
        // Inputs and records are reset after start, so nothing written while starting, or by an
        // earlier test, is counted.
        cv_inputs[0] = cv_inputs[1] = cv_inputs[2] = 0;
        cv_writes.clear();
        midi_writes.clear();
        fired.clear();
    }
    // One block per input value; returns the blocks (1-based) in which a trigger fired.
    std::vector<int> feed(int cv, const std::vector<float>& values) {
        // Steps the triggers directly instead of rendering audio. Numbering starts again at 1 in
        // each call, but the triggers keep their state between calls, which the tests below rely
        // on.
        std::vector<int> at;
        for (size_t i = 0; i < values.size(); i++) {
            cv_inputs[cv] = values[i];
            const size_t before = fired.size();
            yva_cv_trigger_step();
            if (fired.size() != before) at.push_back((int)i + 1);
        }
        return at;
    }
};

TEST_F(CvEngine, RisingTriggerFiresOnTheSecondBlockPastTheThresholdAndRearmsBelowReset) {
    // Input 0 with threshold 1, reset level 0.5 and the template to play.
    yva_add_message_plain("ig0,1,0.5,zPfired");
    // The 0 in block 1 arms the trigger, block 2 is the first past the threshold and block 3
    // fires. Block 4 stays silent because the trigger has not been below 0.5 since.
    EXPECT_EQ(feed(0, {0, 1.2f, 1.2f, 1.2f}), std::vector<int>{3});
    EXPECT_EQ(feed(0, {0.7f, 1.2f, 1.2f}), std::vector<int>{});  // never back below 0.5
    EXPECT_EQ(feed(0, {0.4f, 1.2f, 1.2f}), std::vector<int>{3});
    EXPECT_EQ(fired.back(), "fired");
}

TEST_F(CvEngine, FallingTriggerAndANewTriggerAboveItsThreshold) {
    // The input is high before the trigger exists, so a trigger that started out armed would fire
    // in the first feed.
    cv_inputs[1] = 2;
    yva_cv_trigger_add(1, YVA_CV_NONE, "zPup", 1, 0.5f, 1, 0);
    EXPECT_EQ(feed(1, {2, 2, 2}), std::vector<int>{});  // has to pass the reset level first
    EXPECT_EQ(feed(1, {0, 2, 2}), std::vector<int>{3});
    yva_cv_trigger_add(2, YVA_CV_NONE, "zPdown", -1, 0, 1, 0);  // threshold below reset
    // With the threshold below the reset level the directions swap: 0.5 is above the reset level 0
    // and arms it, then the second block below -1 fires.
    EXPECT_EQ(feed(2, {0.5f, -1.5f, -1.5f}), std::vector<int>{3});
    yva_add_message_plain("ig1");  // removes the triggers of input 1 only
    EXPECT_EQ(feed(1, {0, 2, 2}), std::vector<int>{});
    EXPECT_EQ(feed(2, {0.5f, -1.5f, -1.5f}), std::vector<int>{3});
}

TEST_F(CvEngine, PitchInputBecomesTheNote) {
    // %V becomes the note number: 0 V gives 69 and 1 V gives 81, twelve semitones per volt. fired
    // is not cleared between passes, but a leftover "69" would fail the second comparison.
    for (auto [volts, note] : {std::tuple{0.0f, "69"}, std::tuple{1.0f, "81"}}) {
        // Removes the trigger of the previous pass, so the one added next is the only one that can
        // fire.
        yva_cv_trigger_clear();
        yva_add_message_plain("ig0,1,0.5,1,1,0,zP%V");
        // Input 0 does the triggering while input 1 supplies the pitch.
        cv_inputs[1] = volts;
        feed(0, {0, 1, 1});
        ASSERT_FALSE(fired.empty());
        EXPECT_EQ(fired.back(), note);
    }
}

TEST_F(CvEngine, TriggerPayloadThatDoesNotParseIsReported) {
    testing::internal::CaptureStderr();
    yva_add_message_plain("ig0,1");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cv_trigger: payload didn't parse for 0,1."), std::string::npos) << err;
    // The rejected command must not leave a half-configured trigger on input 0.
    EXPECT_EQ(feed(0, {0, 2, 2}), std::vector<int>{});
}

TEST_F(CvEngine, CvGateOutputSlidesPitchUnderOneGate) {
    // Mode 1 with pitch on channel 0 and the gate on channel 1. The 12 and 24 set the pitch scale,
    // volts = (note - 24) / 12, and 5 is the gate voltage, so note 36 gives 1 V.
    yva_add_message_plain("i1iG1,0,1,,12,24,5");
    cv_writes.clear();
    yva_add_message_plain("i1n36l1");
    using W = std::vector<std::pair<int, float>>;
    EXPECT_EQ(cv_writes, (W{{0, 1.0f}, {1, 5.0f}}));
    cv_writes.clear();
    yva_add_message_plain("i1n40l1");
    EXPECT_EQ(cv_writes, (W{{0, 16.0f / 12}}));  // no new gate
    cv_writes.clear();
    // Note 36 is still held, so releasing 40 moves the pitch back to (36 - 24) / 12 = 1 V and
    // leaves the gate up.
    yva_add_message_plain("i1n40l0");
    EXPECT_EQ(cv_writes, (W{{0, 1.0f}}));
    cv_writes.clear();
    yva_add_message_plain("i1n36l0");
    // Only the release of the last held note drops the gate, and the pitch is not written again.
    EXPECT_EQ(cv_writes, (W{{1, 0.0f}}));
}

TEST_F(CvEngine, MidiOutputSendsNotesOnItsChannel) {
    yva_add_message_plain("i2iG2,3");
    yva_add_message_plain("i2n60l1");
    yva_add_message_plain("i2n60l0");
    using M = std::vector<std::vector<uint8_t>>;
    // Channel 3 is sent as 2 in the low four bits of the status byte, giving 0x92. Note 60 is
    // 0x3C, level 1 is velocity 0x7F, and the release goes out as a note-on with velocity 0.
    EXPECT_EQ(midi_writes, (M{{0x92, 0x3C, 0x7F}, {0x92, 0x3C, 0x00}}));
}

TEST_F(CvEngine, BadChannelModeAndSynthAreReported) {
    testing::internal::CaptureStderr();
    yva_add_message_plain("i2iG2,17");
    yva_add_message_plain("i2iG7");
    yva_add_message_plain("iG1");
    yva_add_message_plain("i3iG-1");
    yva_add_message_plain("i3iG");
    note_output(1000, 1, nullptr, 0);
    yva_cv_out(12, 1.0f);
    const std::string err = testing::internal::GetCapturedStderr();
    // The text for synth 1000 stops before the upper limit, so the test does not depend on how
    // many synths there are.
    for (const char* line : {"note_output: midi channel 17 out of range 1..16\n", "note_output: unknown mode 7\n",
                             "note_output: iG needs a synth, as i<n>iG...\n",
                             "note_output: mode must be a number (0=OFF, 1=CV_GATE, 2=MIDI_OUT), got \"-1\"\n",
                             "note_output: no mode in \"\"\n", "note_output: synth 1000 out of range 0..",
                             "note_output: cv channel 12 out of range 0..9\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line << err;
    // Synth 2 still plays to MIDI here, so the later iG7 with its unknown mode did not replace the
    // output set by iG2.
    yva_add_message_plain("i2n60l1");
    ASSERT_EQ(midi_writes.size(), 1u);
    EXPECT_EQ(midi_writes[0][0], 0x90);  // channel 17 fell back to 1
}

TEST_F(CvEngine, SerializedNoteOutputsReadBack) {
    char text[128];
    yva_add_message_plain("i4iG1,2,3,,6,30,10");
    yva_note_output_serialize(4, text, sizeof text);
    EXPECT_STREQ(text, "i4iG1,2,3,,6,30,10");
    yva_add_message_plain("i4iG2,5,1");
    yva_note_output_serialize(4, text, sizeof text);
    EXPECT_STREQ(text, "i4iG2,5,1");
    // Mode 0 switches the output off, after which there is nothing to serialize and the text is
    // empty.
    yva_add_message_plain("i4iG0");
    yva_note_output_serialize(4, text, sizeof text);
    EXPECT_STREQ(text, "");
}

// The synth commands carry the note output: replayed into another synth they give it
// the same output.
TEST_F(CvEngine, SynthCommandsCarryTheNoteOutput) {
    // c is the position to resume from: each call writes one command and returns the next
    // position, 0 at the end. The text is stored before c is tested, so a command delivered
    // together with the final 0 is kept.
    auto commands = [](int synth) {
        std::vector<std::string> out;
        char text[YVA_COMMAND_TEXT];
        for (int c = 0;;) {
            c = yva_yield_synth_commands(synth, text, sizeof text, false, c);
            if (text[0]) out.push_back(text);
            if (c == 0) break;
        }
        return out;
    };
    yva_add_message_plain("i3iv1K0");
    yva_add_message_plain("i3iG1,2,3,,6,30,10");
    synth_render(1);
    auto first = commands(3);
    ASSERT_FALSE(first.empty());
    // The commands carry no synth prefix, which is what lets the loop below aim them at synth 6 by
    // putting "i6" in front.
    EXPECT_NE(std::find(first.begin(), first.end(), "iG1,2,3,,6,30,10"), first.end());
    for (const std::string& c : first) yva_add_message_plain(("i6" + c).c_str());
    synth_render(1);
    char text[128];
    yva_note_output_serialize(6, text, sizeof text);
    EXPECT_STREQ(text, "i6iG1,2,3,,6,30,10");
    yva_note_output_serialize(3, text, sizeof text);
    EXPECT_STREQ(text, "i3iG1,2,3,,6,30,10");  // the replay named its own synth only
}

// Releasing every voice (reset flag 0x20000) drops the gates of held CV notes.
TEST_F(CvEngine, ReleasingAllVoicesDropsTheHeldGates) {
    yva_add_message_plain("i2iG1,0,1");
    yva_add_message_plain("i2n36l1");
    synth_render(1);
    ASSERT_FALSE(cv_writes.empty());
    cv_writes.clear();
    // 131072 is 0x20000 in decimal.
    yva_add_message_plain("S131072");
    synth_render(1);
    // Exactly one write is expected, the gate on channel 1 going to 0; the pitch on channel 0
    // stays untouched.
    ASSERT_EQ(cv_writes.size(), 1u);
    EXPECT_EQ(cv_writes[0], std::make_pair(1, 0.0f));
    cv_writes.clear();
    yva_add_message_plain("i2n40l1");  // a new note raises the gate again: nothing was left held
    synth_render(1);
    EXPECT_NE(std::find(cv_writes.begin(), cv_writes.end(), std::make_pair(1, 5.0f)), cv_writes.end());
}

// A sample transfer first runs the block-start steps: a trigger due in the next block
// fires before the transfer starts.
TEST_F(CvEngine, SampleTransferRunsTheBlockStartStepsFirst) {
    yva_add_message_plain("ig0,1,0.5,zPfired");
    // Armed by 0 and past the threshold once, the trigger is one step short of firing. The input
    // stays at 1.2, so the step run by the transfer command completes it.
    EXPECT_TRUE(feed(0, {0.0f, 1.2f}).empty());
    yva_add_message_plain("z5,10,44100,60,0,0");
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_EQ(yva_global.transfer_mode, YVA_TRANSFER_MEMORY);
    yva_add_message_plain("zO");
}

// A trigger template longer than a mapping's 255 characters plays whole.
TEST_F(CvEngine, LongTriggerTemplatePlaysWhole) {
    // The command is placed behind 600 spaces, so a template cut at 255 characters would lose it
    // and fire nothing. No pitch input is given, and %V reads 0.
    yva_add_message_plain(("ig0,1,0.5," + std::string(600, ' ') + "zPgot%V").c_str());
    EXPECT_EQ(feed(0, {0.0f, 1.2f, 1.2f}), std::vector<int>{3});
    EXPECT_EQ(fired, std::vector<std::string>{"got0"});
}

}  // namespace
