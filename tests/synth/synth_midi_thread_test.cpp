// The MIDI thread on the pipe backend: input reaches the parser, ports are chosen and
// remembered by display name, output from any thread (the audio thread through the
// ring), stop joins quickly; the raw-MIDI backend of this machine; and the threaded
// checks of live audio with MIDI, sequencer restarts and concurrent senders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi_fake_backend.h"
#include "synth_test_util.h"
#include "yva_audio.h"
#include "yva_control.h"
#include "yva_hooks.h"
#include "yva_mappings.h"
#include "yva_midi.h"
#include "yva_midi_ports.h"
#include "yva_sequencer.h"
#include "yva_wire.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

std::mutex seen_lock;
std::vector<Bytes> seen;

void record_in(const uint8_t* b, uint16_t n, uint8_t) {
    std::lock_guard<std::mutex> g(seen_lock);
    seen.emplace_back(b, b + n);
}

size_t seen_count() {
    std::lock_guard<std::mutex> g(seen_lock);
    return seen.size();
}

// Waits until pred holds or the time is up; returns the time it took.
template <typename Pred>
std::chrono::milliseconds wait_for(Pred pred, int limit_ms = 1000) {
    const auto t0 = Clock::now();
    while (!pred() && Clock::now() - t0 < std::chrono::milliseconds(limit_ms))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
}

const std::vector<FakeMidiPort> kPorts = {{1, 0, 0, "Keys: Keys MIDI 1"}, {2, 0, 0, "Pads: Pads MIDI 1"}};

class MidiThread : public ::testing::Test {
protected:
    void SetUp() override {
        fake_midi::set_ports(YVA_MIDI_IN, {});
        fake_midi::set_ports(YVA_MIDI_OUT, {});
        fake_midi::refuse_virtual(false);
        fake_midi::clear_opened();
        yva_midi_install(fake_midi::ops());
        yva_midi_select_port(YVA_MIDI_IN, -1);
        yva_midi_select_port(YVA_MIDI_OUT, -1);
        {
            std::lock_guard<std::mutex> g(seen_lock);
            seen.clear();
        }
    }
    void TearDown() override {
        yva_control_shutdown();
        yva_stop();
        yva_set_midi_host(nullptr);
    }
    void start(yva_config c = yva_default_config()) {
        c.midi_in_hook = record_in;
        yva_start(&c);
    }
    static bool opened(const std::string& what) {
        for (const auto& s : fake_midi::opened())
            if (s == what) return true;
        return false;
    }
};

TEST_F(MidiThread, VirtualPortCarriesInputToTheParserQuickly) {
    start();
    ASSERT_LT(wait_for([] { return fake_midi::is_open("virtual", true); }).count(), 500);
    EXPECT_TRUE(opened("in:virtual"));
    EXPECT_TRUE(opened("out:virtual"));
    const auto t0 = Clock::now();
    ASSERT_TRUE(fake_midi::send("virtual", {0x90, 0x3C, 0x64, 0x3E, 0x64}));
    wait_for([] { return seen_count() >= 2; });
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> g(seen_lock);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (Bytes{0x90, 0x3E, 0x64}));
}

TEST_F(MidiThread, StopJoinsWithin150ms) {
    start();
    wait_for([] { return fake_midi::is_open("virtual", true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the thread sits in poll
    const auto t0 = Clock::now();
    yva_midi_stop();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(150));
    EXPECT_FALSE(yva_midi_started());
    EXPECT_FALSE(fake_midi::is_open("virtual", true));
}

TEST_F(MidiThread, PortsSelectedByDisplayName) {
    fake_midi::set_ports(YVA_MIDI_IN, kPorts);
    fake_midi::set_ports(YVA_MIDI_OUT, {kPorts[0]});
    start();
    EXPECT_EQ(yva_midi_port_count(YVA_MIDI_IN), 2);
    EXPECT_EQ(yva_midi_port_count(YVA_MIDI_OUT), 1);
    EXPECT_EQ(yva_midi_port_count(2), 0);
    char name[64];
    EXPECT_EQ(yva_midi_port_name(YVA_MIDI_IN, 1, name, sizeof name), 17u);
    EXPECT_STREQ(name, "Pads: Pads MIDI 1");
    EXPECT_EQ(yva_midi_port_name(YVA_MIDI_IN, 5, name, sizeof name), 0u);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(yva_midi_port_index(YVA_MIDI_IN), -1);

    // Only an input selected: the output goes to the virtual port.
    yva_midi_select_port(YVA_MIDI_IN, 1);
    ASSERT_LT(wait_for([] { return fake_midi::is_open("hw:2,0,0", true); }).count(), 500);
    wait_for([] { return fake_midi::is_open("virtual", false); });
    EXPECT_TRUE(fake_midi::is_open("virtual", false));
    EXPECT_EQ(yva_midi_port_index(YVA_MIDI_IN), 1);
    fake_midi::send("hw:2,0,0", {0xB0, 0x07, 0x10});
    wait_for([] { return seen_count() >= 1; });
    EXPECT_EQ(seen_count(), 1u);

    // The card numbers change: the name still finds the port, at a restart too.
    fake_midi::set_ports(YVA_MIDI_IN, {{5, 0, 0, "Pads: Pads MIDI 1"}, {1, 0, 0, "Keys: Keys MIDI 1"}});
    EXPECT_EQ(yva_midi_port_index(YVA_MIDI_IN), 0);
    fake_midi::clear_opened();
    yva_add_message_plain("S32768");  // restart
    ASSERT_LT(wait_for([] { return fake_midi::is_open("hw:5,0,0", true); }).count(), 500);
    {
        std::lock_guard<std::mutex> g(seen_lock);
        seen.clear();
    }
    fake_midi::send("hw:5,0,0", {0x90, 0x40, 0x40});
    wait_for([] { return seen_count() >= 1; });
    {
        std::lock_guard<std::mutex> g(seen_lock);
        bool found = false;
        for (const auto& b : seen) found |= b == Bytes{0x90, 0x40, 0x40};
        EXPECT_TRUE(found);
    }

    // The port goes away: reported as -2; an index past the list clears the selection.
    fake_midi::set_ports(YVA_MIDI_IN, {kPorts[0]});
    EXPECT_EQ(yva_midi_port_index(YVA_MIDI_IN), -2);
    yva_midi_select_port(YVA_MIDI_IN, 99);
    EXPECT_EQ(yva_midi_port_index(YVA_MIDI_IN), -1);
}

TEST_F(MidiThread, OpenFailuresPrintTheirMessages) {
    fake_midi::refuse_virtual(true);
    testing::internal::CaptureStderr();
    start();
    wait_for([] { return false; }, 150);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("yva: could not open the virtual MIDI port: No such file or directory"), std::string::npos)
        << err;
    // A selected input whose port vanished before the thread opened it.
    fake_midi::set_ports(YVA_MIDI_OUT, kPorts);
    testing::internal::CaptureStderr();
    yva_midi_select_port(YVA_MIDI_OUT, 0);
    wait_for([] { return fake_midi::is_open("hw:1,0,0", false); });
    wait_for([] { return false; }, 50);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("yva: could not open MIDI in (virtual): "), std::string::npos) << err;
    EXPECT_TRUE(fake_midi::is_open("hw:1,0,0", false));
    // Everything else goes on: the engine plays.
    yva_add_message_plain("v0w0f440l1");
    synth_render(2);
    ASSERT_NE(yva_osc_at(0), nullptr);
    EXPECT_EQ(yva_osc_at(0)->status, YVA_ON);
}

TEST_F(MidiThread, OutputFromSendersAndFromTheAudioThreadRing) {
    start();
    wait_for([] { return fake_midi::is_open("virtual", false); });
    const uint8_t note[3] = {0x91, 0x30, 0x20};
    yva_midi_write(note, 3);
    EXPECT_EQ(fake_midi::received("virtual"), (Bytes{0x91, 0x30, 0x20}));
    // The audio thread only fills the ring; the MIDI thread writes it out.
    std::thread audio([] {
        yva_tl_audio_thread = true;
        yva_midi_set_clock_mode(YVA_CLOCK_SEND);
        for (int i = 0; i < 96; i++) yva_sequencer_tick();
        yva_midi_set_clock_mode(YVA_CLOCK_OFF);
    });
    audio.join();
    Bytes got;
    wait_for([&] {
        Bytes more = fake_midi::received("virtual");
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= 48;
    });
    EXPECT_EQ(got, Bytes(48, 0xF8));
}

// Restarts while SysEx wire text streams in: the MIDI thread, perhaps waiting to play a
// message, ends before the restart locks senders out.
TEST_F(MidiThread, RestartsWhileSysExWireTextArrives) {
    start();
    std::atomic<bool> done{false};
    std::thread peer([&] {
        const Bytes frame = {0xF0, 0x00, 0x03, 0x45, 'v', '1', 'w', '0', 'f', '4', '4', '0', 'l', '1', 0xF7};
        while (!done) {
            fake_midi::send("virtual", frame);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 20; i++) {
        wait_for([] { return fake_midi::is_open("virtual", true); });
        yva_add_message_plain("S32768");
    }
    done = true;
    peer.join();
    EXPECT_TRUE(yva_midi_started());
    wait_for([] { return fake_midi::is_open("virtual", true); });
    EXPECT_TRUE(fake_midi::is_open("virtual", true));
}

TEST(MidiAlsa, ThisMachinesPortsAndVirtualPort) {
    yva_midi_install(yva_midi_alsa_ops());
    struct stat st;
    const bool has_sound = stat("/dev/snd", &st) == 0;
    if (!has_sound) {
        EXPECT_EQ(yva_midi_port_count(YVA_MIDI_IN), 0);
        EXPECT_EQ(yva_midi_port_count(YVA_MIDI_OUT), 0);
    }
    testing::internal::CaptureStderr();
    yva_config c = yva_default_config();
    yva_start(&c);
    wait_for([] { return false; }, 200);
    yva_add_message_plain("v0w0f440l1");
    synth_render(1);
    yva_stop();
    const std::string err = testing::internal::GetCapturedStderr();
    yva_set_midi_host(nullptr);
    if (!has_sound)
        EXPECT_NE(err.find("yva: could not open the virtual MIDI port: "), std::string::npos) << err;
    else
        GTEST_LOG_(INFO) << "sound devices present; ports: " << yva_midi_port_count(YVA_MIDI_IN);
}

// A restart that a sequencer entry fires on the audio thread is completed by the
// control thread, and the rest of its message plays after it.
TEST_F(MidiThread, RestartFiredFromTheSequencer) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    yva_audio_install();
    yva_config c = yva_default_config();
    c.audio_mode = 4;
    c.max_oscs = 64;
    start(c);
    ASSERT_TRUE(yva_live_running());
    static std::atomic<bool> fired;
    fired = false;
    yva_set_hook<yva_seq_tick_hook_fn>(yva_global.config.seq_tick_hook, [](uint32_t t) {
        if (t >= 3) fired = true;
    });
    yva_add_message_plain("H3,0S32768v40w0f440l1");
    ASSERT_LT(wait_for([] { return fired.load(); }).count(), 1000);
    yva_control_shutdown();  // the handed-over restart has finished
    bool on = false;
    for (int i = 0; i < 300 && !on; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        yva_run_on_audio([](void* p) { *(bool*)p = yva_osc_at(40) && yva_osc_at(40)->status == YVA_ON; }, &on);
    }
    EXPECT_TRUE(on);
    EXPECT_TRUE(yva_live_running());
    EXPECT_TRUE(yva_midi_started());
}

// Live audio, the MIDI thread reading a port, two threads injecting messages as
// c_yva.midi_bytes does, a thread changing mappings, and sequencer entries playing:
// the race check of MIDI in the ThreadSanitizer build.
TEST_F(MidiThread, InjectionAndPlaybackFromManyThreads) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    yva_audio_install();
    yva_config c = yva_default_config();
    c.audio_mode = 4;
    c.features |= YVA_FEATURE_DEFAULT_SYNTHS;
    start(c);
    yva_set_hook(yva_global.config.midi_in_hook, record_in);
    wait_for([] { return fake_midi::is_open("virtual", true); });
    yva_add_message_plain("H0,12i2n64l0.5Z");
    yva_add_message_plain("H6,12i2n64l0");
    std::atomic<bool> done{false};
    auto injector = [](int channel) {
        for (int i = 0; i < 200; i++) {
            const uint8_t on[3] = {(uint8_t)(0x90 | channel), (uint8_t)(40 + i % 30), 100};
            const uint8_t off[3] = {(uint8_t)(0x80 | channel), (uint8_t)(40 + i % 30), 0};
            yva_midi_message(on, 3, 0);
            yva_midi_message(off, 3, 0);
            if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::thread a(injector, 0), b(injector, 1);
    std::thread mapper([&] {
        for (int i = 0; i < 100 && !done; i++) {
            yva_add_message_plain("i1ic74,0,0,1,0,i1V%vZZ");
            yva_add_message_plain("i1ic74");
        }
    });
    std::thread port([] {
        for (int i = 0; i < 100; i++) {
            fake_midi::send("virtual", {0xB0, 74, (uint8_t)i, 0x90, 50, 90, 0x80, 50, 0});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    a.join();
    b.join();
    port.join();
    done = true;
    mapper.join();
    wait_for([] { return seen_count() >= 800 + 300; }, 1000);
    EXPECT_GE(seen_count(), 800u + 300u);
    yva_add_message_plain("S4096");
}

}  // namespace
