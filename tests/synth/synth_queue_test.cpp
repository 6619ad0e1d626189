// Change queue and applying changes: order, due times across the clock's wrap, the
// pool, chains and modulation loops, note-on and note-off, resets and bus settings.
#include <cmath>
#include <string>
#include <vector>

#include "synth_test_util.h"
#include "yva_apply.h"
#include "yva_control.h"
#include "yva_queue.h"
#include "yva_wire.h"

namespace {

// Fixture for tests that look into the queue as well as at its results. Changes can be inserted
// directly or sent as message text, and rendering a block is what applies those that are due.
class SynthQueue : public SynthEngine {
protected:
    // Fields not named here are zero. The value goes into the float member, so this helper suits
    // float parameters; integer ones need value.i.
    static delta change(uint32_t parameter, uint32_t time, uint16_t osc, float value) {
        delta d{};
        d.parameter = parameter;
        d.time = time;
        d.osc = osc;
        d.value.f = value;
        return d;
    }
    std::vector<delta> queued() {
        // Room for 64 entries, then cut to the number the snapshot reports. The queue itself is
        // left as it was, so a test can look first and render afterwards.
        std::vector<delta> out(64);
        out.resize((size_t)yva_queue_snapshot(out.data(), 64, nullptr));
        return out;
    }
    // Puts the clock at the block whose engine time is the first at or after ms.
    static void set_clock_ms(uint64_t ms) {
        // A block lasts 64000 / 44100 ms, and adding 63999 rounds up. For 10 ms this gives 504999
        // / 64000 = 7, and block 7 starts at 10.16 ms.
        uint32_t b = (uint32_t)((ms * 44100 + 63999) / 64000);
        yva_global.block_counter = b;
        yva_global.sample_clock = b * 64;
    }
    static std::string sent_stderr(const char* text) {
        testing::internal::CaptureStderr();
        // Sending the text queues its changes, and most errors appear when they are applied. One
        // block is therefore rendered inside the capture, which catches messages from both steps.
        yva_add_message_plain(text);
        synth_render(1);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(SynthQueue, EqualTimesKeepTheirOrderAndLaterTimesSortIn) {
    yva_queue_insert(change(3, 100, 0, 0.1f), nullptr);
    yva_queue_insert(change(4, 100, 0, 0.2f), nullptr);
    yva_queue_insert(change(5, 50, 0, 0.3f), nullptr);
    yva_queue_insert(change(6, 100, 0, 0.4f), nullptr);
    yva_queue_insert(change(7, 75, 0, 0.5f), nullptr);
    const auto q = queued();
    ASSERT_EQ(q.size(), 5u);
    // Times 50 and 75 move to the front, while the three entries at 100 stay in the order they
    // were inserted.
    const uint32_t order[] = {5, 7, 3, 4, 6};
    for (size_t i = 0; i < q.size(); i++) EXPECT_EQ(q[i].parameter, order[i]) << i;
    EXPECT_EQ(yva_global.deltas_count, 5);
}

TEST_F(SynthQueue, ChangesApplyAtTheFirstBlockWhoseTimeHasCome) {
    // Parameter 3 sets amp_coefs[0] and 13 sets dut_coefs[0]. They go to a slot that the test has
    // not created, so applying the first must also make the record.
    yva_queue_insert(change(3, 0, 1, 0.25f), nullptr);    // time 0: the next block
    yva_queue_insert(change(13, 10, 1, 0.75f), nullptr);  // 10 ms: block 7
    synth_render(1);
    ASSERT_NE(yva_osc_at(1), nullptr);
    EXPECT_FLOAT_EQ(yva_osc_at(1)->amp_coefs[0], 0.25f);
    EXPECT_FLOAT_EQ(yva_osc_at(1)->dut_coefs[0], 0.5f);
    while (yva_sysclock() < 10) synth_render(1);
    // The clock now reads 10 ms, but the block that starts at this time has not been rendered yet,
    // so the value is still the default 0.5.
    EXPECT_FLOAT_EQ(yva_osc_at(1)->dut_coefs[0], 0.5f);  // applied at the block that starts at 10 ms
    synth_render(1);
    EXPECT_FLOAT_EQ(yva_osc_at(1)->dut_coefs[0], 0.75f);
    EXPECT_EQ(yva_global.deltas_count, 0);
}

TEST_F(SynthQueue, DueTimesCompareAcrossTheClockWrap) {
    const uint64_t wrap = 1ull << 32;
    // 20 ms before the 32-bit millisecond clock wraps, so the later change falls beyond the wrap.
    set_clock_ms(wrap - 20);
    const uint32_t now = yva_sysclock();
    ASSERT_GT(now, 0xFFFF0000u);
    yva_queue_insert(change(3, now + 5, 2, 0.5f), nullptr);                // before the wrap
    // The sum wraps to about 20, a smaller number than now although it is later. A plain unsigned
    // comparison would sort it first and apply it at once.
    yva_queue_insert(change(13, (uint32_t)(now + 40), 2, 0.9f), nullptr);  // after it
    ASSERT_LT((uint32_t)(now + 40), 100u);
    EXPECT_EQ(queued()[0].parameter, 3u);  // sorted by signed difference, not by value
    synth_render(1);
    EXPECT_EQ(yva_global.deltas_count, 2);  // nothing due yet
    // 40 blocks are about 58 ms, enough to pass the later due time of 40 ms. The limit ends the
    // loop if a change never becomes due.
    for (int i = 0; i < 40 && yva_global.deltas_count; i++) synth_render(1);
    EXPECT_LT(yva_sysclock(), 100u);  // the clock wrapped
    EXPECT_EQ(yva_global.deltas_count, 0);
    EXPECT_FLOAT_EQ(yva_osc_at(2)->amp_coefs[0], 0.5f);
    EXPECT_FLOAT_EQ(yva_osc_at(2)->dut_coefs[0], 0.9f);
}

TEST_F(SynthQueue, PoolGrowsByBlocksAndWarnsOnceWhenFull) {
    EXPECT_EQ(yva_delta_block_count(), 1);
    // Exactly one block's worth of entries: the pool is empty afterwards but must not grow until
    // the next insert.
    for (int i = 0; i < 2048; i++) yva_queue_insert(change(3, 1000, 0, 0), nullptr);
    EXPECT_EQ(yva_delta_block_count(), 1);
    EXPECT_EQ(yva_delta_free_count(), 0u);
    yva_queue_insert(change(3, 1000, 0, 0), nullptr);
    EXPECT_EQ(yva_delta_block_count(), 2);
    EXPECT_EQ(yva_global.deltas_count, 2049);

    testing::internal::CaptureStderr();
    // This asks for 32,778 entries in all, while 16 blocks hold 32,768. The last 10 are dropped,
    // and the exact comparison shows that the message is printed once and not 10 times.
    for (int i = 2049; i < 16 * 2048 + 10; i++) yva_queue_insert(change(3, 1000, 0, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "deltas_add_pool_block: out of memory - events will be dropped\n");
    EXPECT_EQ(yva_delta_block_count(), 16);
    EXPECT_EQ(yva_global.deltas_count, 32768);

    // Clearing returns the entries to the pool but keeps the blocks, so all 32,768 are free again.
    yva_clear_queue();
    EXPECT_EQ(yva_global.deltas_count, 0);
    EXPECT_EQ(yva_delta_free_count(), 32768u);
}

TEST_F(SynthQueue, EventsSplitIntoChangesWithTheVelocityLast) {
    yva_add_message_plain("v3l1w1f220,0a0.5A10,1,100,0n60");
    const auto q = queued();
    ASSERT_FALSE(q.empty());
    // The velocity stands near the start of the text, yet its change is queued last. Otherwise the
    // note would start with the old frequency and envelope.
    EXPECT_EQ(q.back().parameter, 34u);
    EXPECT_EQ(q.front().parameter, 0u);  // the wave first
    for (const delta& d : q) EXPECT_EQ(d.osc, 3);
    bool saw_time = false;
    for (const delta& d : q)
        if (d.parameter == 107 + 2) {
            // The envelope text is pairs of time and level, so offset 2 is the time of the second
            // pair: 100 * 44.1 = 4410.
            EXPECT_EQ(d.value.i, 4410);  // 100 ms in samples
            saw_time = true;
        }
    // Without this check the loop would also pass if no such change had been queued.
    EXPECT_TRUE(saw_time);
    for (const delta& d : q) {
        if (d.parameter == 24) {
            EXPECT_NEAR(d.value.f, -1.0f, 1e-4);  // 220 Hz as log2(Hz / 440)
        }
    }

    // The note-on sees its own event's wave, frequency and envelope.
    synth_render(1);
    const yva_osc* o = yva_osc_at(3);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->status, YVA_ON);
    EXPECT_EQ(o->wave, 1);
    EXPECT_EQ(o->bp_times[0][1], 4410);
    EXPECT_FLOAT_EQ(o->velocity, 1.0f);
}

TEST_F(SynthQueue, NoteOnPlaysTheFrequencyAndNoteOffFallsSilentWithinTwoBlocks) {
    yva_add_message_plain("v1w0f441l1");
    auto on = synth_channel(synth_render(256), 0);
    EXPECT_NEAR(synth_peak_frequency(on), 441.0, 0.5);
    yva_add_message_plain("v1l0");
    auto off = synth_render(4);
    // A stereo block is 128 values, so the check starts at the third block. The first two may
    // still fade out.
    for (size_t i = 2 * 128; i < off.size(); i++) ASSERT_EQ(off[i], 0) << i;
    EXPECT_NE(yva_osc_at(1)->status, YVA_ON);
}

TEST_F(SynthQueue, ChainsStartTogetherAndRefuseLoops) {
    // Z ends one message and starts the next. Oscillator 1 gets velocity 0 here, so that it sounds
    // later because of the chain and not by its own note-on.
    yva_add_message_plain("v0w0f220c1Zv1w2f330l0Z");
    synth_render(1);
    EXPECT_EQ(yva_osc_at(0)->chained, 1);
    EXPECT_EQ(yva_osc_at(1)->role, YVA_ROLE_CHAINED);
    yva_add_message_plain("v0n60l1");
    synth_render(1);
    EXPECT_EQ(yva_osc_at(0)->status, YVA_ON);
    EXPECT_EQ(yva_osc_at(1)->status, YVA_ON);
    EXPECT_FLOAT_EQ(yva_osc_at(1)->midi_note, 60.0f);  // the note goes down the chain
    yva_add_message_plain("v0l0");
    synth_render(1);
    // The note-off follows the chain as the note-on did, which shows in the time recorded on
    // oscillator 1.
    EXPECT_NE(yva_osc_at(1)->note_off_time, YVA_NO_TIME);

    const struct {
        const char* text;
        const char* message;
    } loops[] = {
        {"v1c0", "chaining osc 1 to osc 0 would cause loop.\n"},
        {"v0c0", "chaining osc 0 to osc 0 would cause loop.\n"},
        {"v5L5", "osc 5 as mod_source for osc 5 would cause loop.\n"},
        {"v6L7Zv7L8Zv8L6", "osc 6 as mod_source for osc 8 would cause loop.\n"},
    };
    // The cases run in order and keep their effects. In the last one the links 6 to 7 and 7 to 8
    // are accepted, and the third is refused because it would close the ring.
    for (const auto& c : loops) EXPECT_EQ(sent_stderr(c.text), c.message) << c.text;
    EXPECT_EQ(yva_osc_at(5)->mod_source[0], YVA_NO_OSC);
    EXPECT_EQ(yva_osc_at(7)->mod_source[0], 8);

    // A refused chain unchains, and the old chained oscillator gets its plain role back.
    EXPECT_EQ(yva_osc_at(0)->chained, YVA_NO_OSC);
    // The second case, v0c0, is what cleared the chain from oscillator 0 and so released
    // oscillator 1.
    EXPECT_EQ(yva_osc_at(1)->role, YVA_ROLE_PLAIN);
}

TEST_F(SynthQueue, ModulationSourceIsSetUpAndRetriggered) {
    yva_add_message_plain("v4w4f5P0.25Zv3w0f440L4l1");
    synth_render(1);
    const yva_osc* src = yva_osc_at(4);
    EXPECT_EQ(yva_osc_at(3)->mod_source[0], 4);
    EXPECT_EQ(src->role, YVA_ROLE_MOD_SOURCE);
    // Becoming a modulation source clears the velocity coefficient, so its level does not depend
    // on a velocity.
    EXPECT_FLOAT_EQ(src->amp_coefs[YVA_IN_VELOCITY], 0.0f);
    EXPECT_EQ(src->note_on_time, 0u);
    synth_render(5);
    yva_add_message_plain("v3l1");
    synth_render(1);
    // 1 + 5 blocks were rendered before the second note-on, so the source restarts at sample 6 *
    // 64 = 384 although the message names just oscillator 3.
    EXPECT_EQ(yva_osc_at(4)->note_on_time, 6u * 64);
}

TEST_F(SynthQueue, OutOfRangeTargetsAreReportedAndDropped) {
    // The volume in the same message is still used and lands on bus 0.
    EXPECT_EQ(sent_stderr("y20V2"), "bus 20 out of range 0..3, using bus 0\n");
    EXPECT_FLOAT_EQ(yva_global.bus_volume[0], 2.0f);
    yva_config c = yva_default_config();
    c.max_oscs = 8;
    start(c);
    // Slots 0..11 exist (8 oscillators and 4 LFOs); v9 wraps to 0 with 8 oscillators.
    EXPECT_EQ(sent_stderr("v1c20l1"), "");
    // A chain target past the slots is dropped without a message and must not be used as an index.
    EXPECT_EQ(yva_osc_at(1)->chained, YVA_NO_OSC);
    EXPECT_EQ(sent_stderr("v2O-3,40"), "");
    EXPECT_EQ(yva_osc_at(2)->algo_source[0], 0x7FFF);  // a negative source indexes nothing
    EXPECT_EQ(yva_osc_at(2)->algo_source[1], 0x7FFF);
}

TEST_F(SynthQueue, ResetFlagsAndBusSettings) {
    yva_add_message_plain("v1w0l1Zv2w0l1");
    synth_render(1);
    yva_add_message_plain("S1");  // resets oscillator 1 in place
    synth_render(1);
    ASSERT_NE(yva_osc_at(1), nullptr);
    EXPECT_EQ(yva_osc_at(1)->status, YVA_OFF);
    EXPECT_EQ(yva_osc_at(2)->status, YVA_ON);
    yva_add_message_plain("S8192");  // full reset frees every record
    synth_render(1);
    EXPECT_EQ(yva_osc_at(2), nullptr);

    yva_add_message_plain("x0,0,0");
    synth_render(1);
    // 0 dB is a gain of exactly one. The 6 dB further down gives 10^(6/20), about 1.995, with
    // 8388608 standing for 1.0.
    EXPECT_EQ(yva_global.bus_states[0]->eq_low, YVA_ONE);
    EXPECT_EQ(yva_global.bus_states[0]->eq_mid, YVA_ONE);
    EXPECT_EQ(yva_global.bus_states[0]->eq_high, YVA_ONE);
    yva_add_message_plain("y2V0.5x6");
    synth_render(1);
    EXPECT_FLOAT_EQ(yva_global.bus_volume[2], 0.5f);
    EXPECT_NEAR(yva_global.bus_states[2]->eq_low / 8388608.0, std::pow(10.0, 6 / 20.0), 1e-4);
    EXPECT_GE(yva_global.highest_bus, 2);

    yva_add_message_plain("S16384");  // time-base rebase
    synth_render(2);
    // The block counter starts again near zero, so after two more blocks it can be at most 2.
    EXPECT_LE(yva_global.block_counter, 2u);
}

TEST_F(SynthQueue, LatencyAndEventTimes) {
    yva_add_message_plain("N50");
    // The latency is itself a queued change, so a block must be rendered before the next message
    // can use it.
    synth_render(1);
    EXPECT_EQ(yva_global.latency_ms, 50);
    yva_add_message_plain("v1l1");
    const auto q = queued();
    ASSERT_EQ(q.size(), 1u);
    // A message without a time of its own is stamped with the current clock plus the latency, here
    // 50 ms ahead.
    EXPECT_EQ(q[0].time, yva_sysclock() + 50);
}

}  // namespace
