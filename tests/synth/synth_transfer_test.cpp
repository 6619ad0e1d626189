// Base64, samples and files received as base64 chunks, and state dumps and files sent
// as SysEx chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "synth_test_util.h"
#include "yva_patches.h"
#include "yva_pcm.h"
#include "yva_serialize.h"
#include "yva_state.h"
#include "yva_synths.h"
#include "yva_transfer.h"
#include "yva_wire.h"

namespace {

// Every message the engine hands to the output hook, in order. It lives at file scope because the
// hook is a plain function without a context argument; chunks() reads it, and tests clear it
// before the sends they want to examine.
std::vector<std::vector<uint8_t>> sent;
void fake_midi_out(const uint8_t* bytes, uint16_t length) { sent.emplace_back(bytes, bytes + length); }

std::string b64(const std::string& s) {
    // Whole groups of three bytes need four characters each, and the extra 8 cover a padded last
    // group with room to spare: 10 bytes get 20 characters and use 16. The string is then cut to
    // the length the encoder returns.
    std::string out(s.size() / 3 * 4 + 8, '\0');
    out.resize(yva_base64_encode((const uint8_t*)s.data(), s.size(), out.data()));
    return out;
}

std::string unb64(const std::string& t) {
    // Decoded data is shorter than its text, so the text's size is enough room until the real
    // count is known.
    std::string out(t.size(), '\0');
    out.resize(yva_base64_decode(t.data(), t.size(), (uint8_t*)out.data(), out.size()));
    return out;
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"},
                                                           {"abc", "YWJj"},
                                                           {"ab", "YWI="},
                                                           {"a", "YQ=="}};
    for (auto [plain, coded] : vectors) {
        EXPECT_EQ(b64(plain), coded);
        EXPECT_EQ(unb64(coded), plain);
    }
    EXPECT_EQ(unb64("Zm9v!YmFy"), "foo");  // decoding stops at a character outside the alphabet
    EXPECT_EQ(unb64("Zm9vY"), "foo");      // a single leftover character gives nothing
    uint8_t small[2];
    EXPECT_EQ(yva_base64_decode("Zm9vYmFy", 8, small, sizeof small), 2u);  // never past the room
}

class Transfer : public SynthEngine {
protected:
    // Replaces the base SetUp instead of calling it, so the engine starts once, with the hook and
    // dumps already enabled. Clearing the list after the start keeps startup output out of the
    // tests, and the process id and test name keep directories apart when tests run in parallel.
    void SetUp() override {
        yva_config c = yva_default_config();
        c.midi_out_hook = fake_midi_out;
        c.dump_enable = 1;
        start(c);
        sent.clear();
        dir =
            std::filesystem::temp_directory_path() / ("yva_transfer_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The engine stops first, while the directory that an unfinished receive may still be
        // using exists.
        SynthEngine::TearDown();
        std::filesystem::remove_all(dir);
    }
    // Each piece is encoded by itself, so it carries its own padding and decodes without its
    // neighbours. With 1500 bytes and a piece of 300 the engine sees five chunks; a last piece may
    // be shorter.
    static void send_chunks(const std::string& data, size_t piece) {
        for (size_t i = 0; i < data.size(); i += piece) yva_add_message_sysex(b64(data.substr(i, piece)).c_str());
    }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static void write(const std::filesystem::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
    // The kinds and the decoded payload of the SysEx chunks sent.
    static std::string chunks(std::string* kinds) {
        std::string all;
        kinds->clear();
        // A frame is F0, three identifying bytes, one kind byte, base64 text and F7, which is 6
        // bytes around the text. The text limit of 1024 characters corresponds to 768 bytes of
        // payload.
        for (const auto& f : sent) {
            EXPECT_GE(f.size(), 6u);
            EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 4), (std::vector<uint8_t>{0xF0, 0x00, 0x03, 0x45}));
            EXPECT_EQ(f.back(), 0xF7);
            EXPECT_LE(f.size() - 6, 1024u);
            kinds->push_back((char)f[4]);
            all += unb64(std::string(f.begin() + 5, f.end() - 1));
        }
        return all;
    }
    std::filesystem::path dir;
};

// The fixed seed yields the same bytes on every run, so a failure can be repeated.
std::string random_bytes(size_t n) {
    std::mt19937 rng(7);
    std::string s(n, '\0');
    for (auto& c : s) c = (char)(rng() & 0xFF);
    return s;
}

TEST_F(Transfer, MemoryReceiveOfAThousandFramesEndsAfterTwoThousandBytes) {
    // The 16 bytes past the announced 2000 hold a marker value, which shows whether the receive
    // wrote beyond its capacity.
    std::vector<uint8_t> mem(2000 + 16, 0xEE);
    ASSERT_TRUE(yva_transfer_start_memory(mem.data(), 2000));
    const std::string data = random_bytes(2100);
    // Six chunks of 333 bytes stop 2 short of the end, so the next chunk has to be split.
    send_chunks(data.substr(0, 1998), 333);
    EXPECT_EQ(yva_global.transfer_mode, YVA_TRANSFER_MEMORY);
    EXPECT_EQ(yva_global.transfer_length, 1998u);
    send_chunks(data.substr(1998, 6), 6);  // passes the capacity: only 2 bytes are stored
    EXPECT_EQ(yva_global.transfer_mode, YVA_TRANSFER_IDLE);
    EXPECT_EQ(std::string(mem.begin(), mem.begin() + 2000), data.substr(0, 2000));
    EXPECT_EQ(mem[2000], 0xEE);
}

TEST_F(Transfer, SampleReceiveIsLinkedOnlyWhenComplete) {
    const std::string data = random_bytes(2000);
    const uint32_t fallback = yva_pcm_length(3000);  // presets without a sample play built-in 0
    // If the fallback also had 1000 frames, the length checks could not tell it from the received
    // sample.
    ASSERT_NE(fallback, 1000u);
    // The second field is the length in frames, so 1000 frames of 16 bits wait for 2000 bytes.
    yva_add_message_plain("z3000,1000,22050,60,0,0");
    ASSERT_EQ(yva_global.transfer_mode, YVA_TRANSFER_MEMORY);
    send_chunks(data.substr(0, 1500), 300);
    EXPECT_EQ(yva_pcm_length(3000), fallback);  // not visible while it fills
    send_chunks(data.substr(1500), 300);
    EXPECT_EQ(yva_global.transfer_mode, YVA_TRANSFER_IDLE);
    uint32_t frames = 0;
    const int16_t* pcm = yva_pcm_preset_data(3000, &frames);
    ASSERT_EQ(frames, 1000u);
    EXPECT_EQ(std::string((const char*)pcm, 2000), data);
    // Removing or replacing the preset's sample during a receive ends it.
    yva_add_message_plain("z3001,1000,22050,60,0,0");
    send_chunks(data.substr(0, 300), 300);
    yva_pcm_remove(3001);
    EXPECT_EQ(yva_global.transfer_mode, YVA_TRANSFER_IDLE);
    // The receive is idle, yet 1700 announced bytes have not arrived. Their chunks must still be
    // claimed here, or they would be read as commands.
    EXPECT_TRUE(yva_transfer_takes(b64(data.substr(300, 300)).c_str()));
    EXPECT_EQ(yva_pcm_length(3001), fallback);
    yva_add_message_plain("z3000,0,0,0,0,0");  // length 0 deletes the sample
    EXPECT_EQ(yva_pcm_length(3000), fallback);
}

TEST_F(Transfer, ForgottenMemoryCancelsTheReceiveAndItsChunksAreNotWireText) {
    std::vector<uint8_t> mem(600);
    yva_transfer_start_memory(mem.data(), 600);
    send_chunks(random_bytes(300), 300);
    // The caller is giving up the buffer with half of its 600 bytes received, so the engine must
    // let go of the pointer and write nothing more there.
    yva_transfer_forget(mem.data(), mem.size());
    EXPECT_EQ(yva_global.transfer_mode, YVA_TRANSFER_IDLE);
    EXPECT_TRUE(yva_transfer_takes("QUJD"));  // the rest of its announced chunks are dropped
}

TEST_F(Transfer, FileSentWithZtEqualsItsSource) {
    const auto dest = dir / "received.bin";
    write(dest, "old contents");
    const std::string data = random_bytes(5000);
    // The size follows the path after a comma and decides when the receive is complete; there is
    // no closing message.
    yva_add_message_plain(("zT" + dest.string() + "," + std::to_string(data.size())).c_str());
    ASSERT_EQ(yva_global.transfer_mode, YVA_TRANSFER_FILE);
    // 2400 of 5000 bytes go out as three chunks of 768 and one of 96. They collect in a ".part"
    // file beside the destination until the last byte arrives.
    send_chunks(data.substr(0, 2400), 768);
    EXPECT_EQ(read(dest), "old contents");  // the destination changes only when complete
    send_chunks(data.substr(2400), 768);
    EXPECT_EQ(yva_global.transfer_mode, YVA_TRANSFER_IDLE);
    EXPECT_EQ(read(dest), data);
    EXPECT_FALSE(std::filesystem::exists(dest.string() + ".part"));
}

TEST_F(Transfer, PathIsTakenWholeAndCancelOrReplaceKeepsTheDestination) {
    const auto dest = dir / "zTGv0l1EM100.txt";  // letters that would be commands
    write(dest, "keep");
    yva_add_message_plain(("zT" + dest.string() + ",100").c_str());
    ASSERT_EQ(yva_global.transfer_mode, YVA_TRANSFER_FILE);
    EXPECT_STREQ(yva_global.transfer_name, dest.string().c_str());
    // 10 of the 100 bytes arrive, so the cancel meets a receive that is already under way.
    send_chunks("0123456789", 10);
    yva_add_message_plain("zO");
    EXPECT_EQ(yva_global.transfer_mode, YVA_TRANSFER_IDLE);
    EXPECT_EQ(read(dest), "keep");
    EXPECT_FALSE(std::filesystem::exists(dest.string() + ".part"));
    // A new start closes and removes the previous receive's temporary file.
    yva_add_message_plain(("zT" + dest.string() + ",100").c_str());
    send_chunks("abc", 3);
    const auto other = dir / "other.bin";
    yva_add_message_plain(("zT" + other.string() + ",3").c_str());
    EXPECT_FALSE(std::filesystem::exists(dest.string() + ".part"));
    EXPECT_EQ(read(dest), "keep");
    send_chunks("xyz", 3);
    EXPECT_EQ(read(other), "xyz");
}

TEST_F(Transfer, ShortWriteEndsTheTransferAndDropsItsRemainingChunks) {
    // Static because a lambda used as a plain function pointer cannot capture a local; the
    // separate assignment refills it if the test is repeated in one process.
    static int budget;
    budget = 10;
    yva_global.config.file_write_hook = [](yva_file_handle h, const uint8_t* b, uint32_t n) -> uint32_t {
        // Writes what the budget still allows and returns that count, like a disk running full:
        // asked for 30 bytes, it stores 10 and returns 10, which the engine has to notice.
        const uint32_t k = n < (uint32_t)budget ? n : (uint32_t)budget;
        budget -= (int)k;
        return (uint32_t)std::fwrite(b, 1, k, (FILE*)h);
    };
    const auto dest = dir / "full.bin";
    yva_add_message_plain(("zT" + dest.string() + ",60").c_str());
    testing::internal::CaptureStderr();
    send_chunks(random_bytes(30), 30);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("short write"), std::string::npos) << err;
    EXPECT_EQ(yva_global.transfer_mode, YVA_TRANSFER_IDLE);
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_FALSE(std::filesystem::exists(dest.string() + ".part"));
    EXPECT_TRUE(yva_transfer_takes("v0l1Zv1l1"));  // base64-looking text of the announced rest is dropped
}

TEST_F(Transfer, FileSendSplitsIntoChunks) {
    // The kind is 0 for a lone chunk, C for one with more to come and E for the last. 768 bytes
    // just fill one chunk; 1536 make two with no empty one after them, and 1537 need a third for a
    // single byte.
    for (auto [size, expected] :
         {std::pair{10, "0"}, std::pair{768, "0"}, std::pair{1536, "CE"}, std::pair{1537, "CCE"}}) {
        const auto src = dir / "src.bin";
        const std::string data = random_bytes((size_t)size);
        write(src, data);
        sent.clear();
        yva_add_message_plain(("zD" + src.string()).c_str());
        std::string kinds;
        EXPECT_EQ(chunks(&kinds), data);
        EXPECT_EQ(kinds, expected) << size;
    }
}

TEST_F(Transfer, StateDumpSendsBusLinesAndOnlyWithDumpEnable) {
    yva_add_message_plain("zD");
    std::string kinds;
    const std::string text = chunks(&kinds);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(kinds.back(), kinds.size() == 1 ? '0' : 'E');
    sent.clear();
    // The switch is read at each request, so turning it off on a running engine blocks both the
    // state dump and the sending of a file.
    yva_global.config.dump_enable = 0;
    yva_add_message_plain("zD");
    yva_add_message_plain(("zD" + (dir / "x").string()).c_str());
    EXPECT_TRUE(sent.empty());
}

// An oscillator with full envelopes and coefficient lists writes a command text well
// past 1,024 bytes: the state dump carries it whole, and a buffer too small for it
// reports the cut instead of handing back part of a command.
TEST_F(Transfer, StateDumpCarriesAnOscillatorStateLongerThan1024Bytes) {
    yva_add_message_plain("i1iv1K0");
    synth_render(1);
    std::string osc = "v" + std::to_string(yva_voice_base(yva_synth_quiet(1)->voices[0]));
    // Each envelope lists 24 time and value pairs, 1000,0.101 up to 1023,0.124, in 264 characters.
    // With the seven coefficient lists below the settings come to about 1,230 characters.
    for (const char* letter : {"A", "B"}) {
        osc += letter;
        for (int j = 0; j < 24; j++) osc += (j ? "," : "") + std::to_string(1000 + j) + ",0." + std::to_string(101 + j);
    }
    for (const char* letter : {"a", "f", "F", "d", "Q", "GD", "GM"}) {
        osc += letter;
        for (int k = 0; k < 10; k++) osc += (k ? ",-" : "-") + std::to_string(k + 1200) + ".125";
    }
    yva_add_message_plain((osc + "Z").c_str());
    synth_render(1);

    char text[YVA_COMMAND_TEXT];
    std::string longest;
    for (int cursor = 0;;) {
        // The cursor starts at 0 and each call returns the one for the next call. A returned 0
        // means this was the last step, so the text is examined before leaving the loop.
        cursor = yva_yield_synth_commands(1, text, sizeof text, true, cursor);
        if (std::strlen(text) > longest.size()) longest = text;
        if (cursor == 0) break;
    }
    ASSERT_GT(longest.size(), 1024u) << longest;
    EXPECT_NE(longest.find("A1000,0.101,"), std::string::npos);
    EXPECT_NE(longest.find(",1023,0.124"), std::string::npos);

    sent.clear();
    yva_add_message_plain("zD");
    std::string kinds;
    // The dump puts the synth number in front of each command and a newline after it, so the
    // longest command must appear whole between the two, even though it spans several chunks.
    EXPECT_NE(chunks(&kinds).find("i1" + longest + "\n"), std::string::npos);

    char small[1024];
    testing::internal::CaptureStderr();
    bool any_cut_text = false;
    for (int cursor = 0;;) {
        cursor = yva_yield_synth_commands(1, small, sizeof small, true, cursor);
        // A buffer of 1024 holds 1023 characters and the terminator, so a text that was cut off
        // would fill it completely.
        any_cut_text |= std::strlen(small) >= sizeof small - 1;
        if (cursor == 0) break;
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("synth 1: command text longer than 1023 bytes, left out\n"),
              std::string::npos);
    EXPECT_FALSE(any_cut_text);
}

// "zS" captures the output into a new stereo sample, 64 frames a block, and ends when the
// sample is full; removing the sample mid-capture stops the copy into it.
TEST_F(Transfer, CaptureFillsAStereoSampleWithTheOutput) {
    // Something has to sound, or the comparison below would match silence with silence.
    synth_play(0, 1, 440.0f);
    yva_add_message_plain("zS5,1000,44100,60,0,0");
    ASSERT_EQ(yva_global.transfer_mode, YVA_TRANSFER_CAPTURE);
    // 1000 frames are 15 blocks of 64 and 40 frames of the sixteenth, so the capture ends inside a
    // block and the last 24 frames must be left out.
    const std::vector<int16_t> out = synth_render(16);  // 1,024 frames
    EXPECT_EQ(yva_global.transfer_mode, YVA_TRANSFER_IDLE);
    yva_pcm_sample scratch;
    const yva_pcm_sample* s = yva_pcm_find_sample(5, &scratch);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->channels, 2);
    EXPECT_EQ(s->length, 1000u);
    ASSERT_EQ(out.size(), 2048u);
    // 1000 stereo frames are 2000 interleaved values, equal to the start of what the renderer
    // returned.
    EXPECT_TRUE(std::equal(s->data, s->data + 2000, out.begin()));
    EXPECT_NE(*std::max_element(out.begin(), out.end()), 0);

    // 100000 frames would take 1563 blocks, so the capture is still running when its sample is
    // removed.
    yva_add_message_plain("zS6,100000,44100,60,0,0");
    synth_render(2);
    yva_add_message_plain("z6,0");
    EXPECT_EQ(yva_global.transfer_mode, YVA_TRANSFER_IDLE);
    // Renders on after the removal, when a capture still attached would copy into a sample that is
    // gone.
    synth_render(2);
    EXPECT_EQ(yva_pcm_find_sample(6, &scratch)->kind, 0);  // back to the built-in lookup
}

}  // namespace
