// Audio host: the callback's ring and input gathering with a counting renderer, and
// live audio through SDL's dummy driver with several threads sending messages.
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "synth_test_util.h"
#include "yva_audio.h"
#include "yva_control.h"
#include "yva_queue.h"
#include "yva_wire.h"

namespace {

// Each rendered block is filled with its number (1, 2, ...), so the output shows which
// block every frame came from.
int rendered = 0;
int16_t counting_block[128];
int16_t* counting_render() {
    rendered++;
    for (auto& v : counting_block) v = (int16_t)rendered;
    return counting_block;
}
int16_t* failed_render() { return nullptr; }

class SynthAudio : public SynthEngine {
protected:
    void SetUp() override {
        SynthEngine::SetUp();
        rendered = 0;
        yva_audio_set_render(counting_render);
        // Bring the gathering position back to a block boundary.
        std::vector<int16_t> out(2 * 64);
        int left = (128 - yva_audio_gather_pos()) / 2 % 64;
        if (left) yva_audio_callback(out.data(), nullptr, left);
        // One silent block flushes what earlier tests left ahead of the reader.
        yva_audio_set_render([]() -> int16_t* {
            static int16_t silence[128];
            return silence;
        });
        yva_audio_callback(out.data(), nullptr, 64);
        yva_audio_set_render(counting_render);
        rendered = 0;
    }
    void TearDown() override {
        yva_audio_set_render(nullptr);
        SynthEngine::TearDown();
    }
};

TEST_F(SynthAudio, OutputRunsOneBlockBehindAndPartialCallbacksCarryOver) {
    // Frame sizes that do not divide 64; the total is 5 blocks.
    const int sizes[] = {10, 50, 1, 3, 64, 100, 92};
    std::vector<int16_t> out;
    for (int n : sizes) {
        std::vector<int16_t> part(2 * n);
        const int before = rendered;
        const int gathered = yva_audio_gather_pos() / 2;
        yva_audio_callback(part.data(), nullptr, n);
        EXPECT_EQ(rendered - before, (gathered + n) / 64) << n;  // a block exactly per 64 frames
        out.insert(out.end(), part.begin(), part.end());
    }
    ASSERT_EQ(out.size(), 5u * 128);
    // Frames 0..63 come from the zeroed ring's lead; block k is heard one block later.
    for (int f = 0; f < 5 * 64; f++) {
        const int16_t expect = (int16_t)(f / 64);
        ASSERT_EQ(out[2 * f], expect) << f;
        ASSERT_EQ(out[2 * f + 1], expect) << f;
    }
    EXPECT_EQ((yva_audio_write_pos() - yva_audio_read_pos()) & (YVA_OUT_RING - 1), 128);
}

TEST_F(SynthAudio, InputFramesLandInTheAudioInBlock) {
    std::vector<int16_t> in(2 * 64), out(2 * 64);
    for (int i = 0; i < 64; i++) {
        in[2 * i] = (int16_t)(100 + i);
        in[2 * i + 1] = (int16_t)(-100 - i);
    }
    // Seen by the renderer: the block is complete when the 64th frame arrives.
    static std::vector<int16_t> seen;
    yva_audio_set_render([]() -> int16_t* {
        seen.assign(yva_global.audio_in, yva_global.audio_in + 128);
        return counting_render();
    });
    yva_audio_callback(out.data(), in.data(), 20);
    yva_audio_callback(out.data(), in.data() + 40, 44);
    ASSERT_EQ(seen.size(), 128u);
    for (int i = 0; i < 128; i++) EXPECT_EQ(seen[i], in[i]) << i;

    // Without a capture device the block holds silence.
    yva_audio_callback(out.data(), nullptr, 64);
    for (int i = 0; i < 128; i++) ASSERT_EQ(seen[i], 0) << i;
}

TEST_F(SynthAudio, AStartThatFailedRendersSilence) {
    yva_audio_set_render(failed_render);
    std::vector<int16_t> out(2 * 256, 7);
    yva_audio_callback(out.data(), nullptr, 256);
    for (int16_t v : out) ASSERT_EQ(v, 0);
}

TEST(SynthAudioDeath, InvalidPlaybackDeviceExitsWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            yva_config c = yva_default_config();
            c.playback_device = (int8_t)yva_audio_device_count(0);
            yva_global.config = c;
            yva_audio_open();
        },
        testing::ExitedWithCode(1), "");
}

// Live audio on the dummy driver, started by the calling thread.
void start_live() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    yva_audio_install();
    yva_config c = yva_default_config();
    c.audio_mode = 4;
    c.max_oscs = 64;
    yva_start(&c);
}

// Live audio on the dummy driver: two threads send notes, a third dumps the state and
// restarts the engine from a thread that did not start it (handed to the control
// thread). Run in the ThreadSanitizer build, this is the race check of the host.
TEST(SynthLive, SendersDumpAndRestartWhileAudioRuns) {
    start_live();
    ASSERT_TRUE(yva_live_running());

    auto sender = [](int first) {
        char text[64];
        for (int i = 0; i < 300; i++) {
            std::snprintf(text, sizeof text, "v%dw%df%dl1Zv%dl0", first + i % 8, i % 5, 200 + i, first + (i + 3) % 8);
            yva_add_message_plain(text);
            if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::thread a(sender, 0), b(sender, 8);
    std::thread other([] {
        testing::internal::CaptureStderr();
        yva_add_message_plain("D2");
        testing::internal::GetCapturedStderr();
        yva_add_message_plain("S32768v40w0f440l1");  // restarted by the control thread
    });
    a.join();
    b.join();
    other.join();
    yva_control_shutdown();
    EXPECT_TRUE(yva_live_running());
    // The rest of the restarting message was played after the restart.
    bool on = false;
    for (int i = 0; i < 200 && !on; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        yva_run_on_audio([](void* p) { *(bool*)p = yva_osc_at(40) && yva_osc_at(40)->status == YVA_ON; }, &on);
    }
    EXPECT_TRUE(on);
    yva_stop();
    EXPECT_FALSE(yva_live_running());
}

// The device reopened (input on and off) by one thread while another hands restarts
// to the control thread: opens and closes never overlap (a double close crashed).
TEST(SynthLive, DeviceReopenWhileRestartsRun) {
    start_live();
    ASSERT_TRUE(yva_live_running());
    std::thread restarts([] {
        for (int i = 0; i < 100; i++) {
            yva_add_message_plain("S32768");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 100; i++) yva_audio_restart(i % 2 == 0, -1, -1);
    restarts.join();
    yva_control_shutdown();
    EXPECT_TRUE(yva_live_running());
    EXPECT_FALSE(yva_global.config.features & YVA_FEATURE_AUDIO_IN);
    yva_stop();
    EXPECT_FALSE(yva_live_running());
}

}  // namespace
