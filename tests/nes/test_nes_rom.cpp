/*
 * Tests loading a cartridge image from its header checks to the battery file. Images come from
 * cart_build, are edited byte by byte and go through nes_start, which returns nullptr on success
 * or the text of the refusal; the lines the core prints are captured and compared. Helpers for the
 * information line, the TV standard, the checksum and the save path are called directly, without a
 * machine. The machine is global, so a started one has to be stopped before the next start.
 */
#include <chrono>
#include <cstring>
#include <random>
#include <regex>

#include "cart_image.h"
#include "nes_host.h"
#include "nes_machine.h"
#include "nes_rom.h"

namespace {

struct NesRom : ::testing::Test {
    console_capture console;
    // Runs after refused starts too, and after tests that have already stopped the machine.
    void TearDown() override { nes_stop(); }
    static const char* start(std::vector<uint8_t>& image, int tv = 0) {
        return nes_start(image.data(), image.size(), 0, tv);
    }
};

TEST_F(NesRom, StartRefusesBadImagesWithTheirTexts) {
    auto image_with = [](auto edit) {
        std::vector<uint8_t> image = cart_build({});
        edit(image);
        return image;
    };
    // The first two cases fix the order of the checks: under 16 bytes there is no header to read,
    // and a bad magic is reported before the missing PRG and CHR data. The later size cases lack
    // as little as one byte.
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        const char* result;
        const char* printed;  // a line the core printed, or ""
    } cases[] = {
        {"15 bytes", std::vector<uint8_t>(15, 0), "not a ROM (too short)", ""},
        {"16 bytes, wrong magic", std::vector<uint8_t>{'N', 'E', 'S', 0x1B, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "not an iNES ROM (bad magic)", ""},
        {"PRG shorter than the header says", image_with([](auto& i) { i.resize(16 + 16383); }), "not a ROM (too short)",
         ""},
        {"CHR shorter than the header says", image_with([](auto& i) { i.pop_back(); }), "not a ROM (too short)", ""},
        {"trainer announced, not there", image_with([](auto& i) { i[6] |= 4; }), "not a ROM (too short)", ""},
        {"no PRG ROM", image_with([](auto& i) { i[4] = 0; }), "not a ROM (too short)", ""},
        {"mapper 6", image_with([](auto& i) { i[6] = 0x60; }), "could not load ROM (unsupported mapper?)",
         "Mapper 6 not yet implemented\nROM freed\n"},
        {"DiskDude! ignores the high nibble", image_with([](auto& i) {
             // The text covers bytes 7-15. Its 'D' (0x44) would add a high nibble of 4 and make
             // this mapper 76; ignoring it leaves 12 from byte 6.
             i[6] = 0xC0;
             std::memcpy(&i[7], "DiskDude!", 9);
         }),
         "could not load ROM (unsupported mapper?)", "Mapper 12 not yet implemented\n"},
        {"dirty header keeps the high nibble", image_with([](auto& i) {
             // Byte 6 gives the low nibble 12 and byte 7 the high nibble 4: 4 * 16 + 12 = 76.
             i[6] = 0xC0;
             i[7] = 0x40;
             i[10] = 1;
         }),
         "could not load ROM (unsupported mapper?)", "Mapper 76 not yet implemented\n"},
    };
    for (auto& c : cases) {
        console.text.clear();
        const char* why = start(c.image);
        EXPECT_STREQ(why, c.result) << c.what;
        // An empty c.printed is found in any text, so those cases check only the returned reason.
        EXPECT_NE(console.text.find(c.printed), std::string::npos) << c.what << ": " << console.text;
        EXPECT_FALSE(nes_running()) << c.what;
    }
    // A good image starts after all of those.
    auto good = image_with([](auto& i) { std::memcpy(&i[7], "DiskDude!", 9); });
    // The 'D' in byte 7 must be ignored here as well: counted, it would turn mapper 0 into 64.
    EXPECT_EQ(start(good), nullptr);
    EXPECT_TRUE(nes_running());
}

TEST_F(NesRom, ConsoleLinesOfAStart) {
    auto image = cart_build({});
    ASSERT_EQ(start(image), nullptr);  // the host screen exists from here on
    nes_stop();
    console.text.clear();
    ASSERT_EQ(start(image), nullptr);
    // A pattern is needed because the address after Head is not fixed. regex_match must cover the
    // whole text, so an extra, missing or reordered line fails.
    const std::regex expected(
        "bmp_create: width=256, height=240, overdraw=8\n"
        "rom_load: rominfo->filename='rom.nes'\n"
        "Head: 0x[0-9a-f]+ \\(4e 45 53 1a\\)\n"
        "ROM loaded: rom.nes \\[0\\] 16k/8k H\n"
        "setting up mapper 0\n"
        "NES powered on\n"
        "bmp_create: width=256, height=224, overdraw=0\n"
        "setting up mapper 0\n"
        "NES reset\n");
    EXPECT_TRUE(std::regex_match(console.text, expected)) << console.text;
    console.text.clear();
    nes_stop();
    EXPECT_EQ(console.text, "ROM freed\n");
}

TEST(NesRomInfo, InformationLine) {
    static rominfo rom{};
    // PRG counts in 16 KB units and CHR in 8 KB, so 8 units print as 128k. Directories are
    // dropped, and a long name is cut to 17 characters plus three dots.
    struct Case {
        const char* name;
        int mapper, prg, chr, mirroring;
        uint8_t flags;
        const char* line;
    } cases[] = {
        {"rom.nes", 1, 8, 0, 0, NES_ROM_BATTERY, "rom.nes [1] 128k/0k HB"},
        {"/some/dir/game.nes", 0, 2, 1, 1, NES_ROM_TRAINER | NES_ROM_FOUR_SCREEN | NES_ROM_BATTERY,
         "game.nes [0] 32k/8k VBT4"},
        {"a-forty-character-long-cartridge-name.nes", 0, 1, 1, 0, 0, "a-forty-character... [0] 16k/8k H"},
    };
    for (const auto& c : cases) {
        std::snprintf(rom.filename, sizeof rom.filename, "%s", c.name);
        rom.mapper = c.mapper, rom.prg_units = c.prg, rom.chr_units = c.chr, rom.mirroring = c.mirroring;
        rom.flags = c.flags;
        EXPECT_STREQ(rom_info_line(&rom), c.line);
    }
}

TEST(NesRomTv, Decision) {
    auto header = [](uint8_t b7, uint8_t b9, uint8_t b12) {
        std::vector<uint8_t> h = cart_build({});
        h[7] = b7, h[9] = b9, h[12] = b12;
        return h;
    };
    // A request of 0 leaves the choice to the header, 2 forces PAL and other values give NTSC.
    // 0x08 in byte 7 marks NES 2.0, which moves the TV standard from byte 9 to byte 12.
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        int requested, pal;
    } cases[] = {
        {"iNES, NTSC", header(0, 0, 0), 0, 0},
        {"iNES byte 9", header(0, 1, 0), 0, 1},
        {"iNES ignores byte 12", header(0, 0, 1), 0, 0},
        {"NES 2.0 byte 12", header(0x08, 0, 1), 0, 1},
        {"NES 2.0 ignores byte 9", header(0x08, 1, 0), 0, 0},
        {"asked for NTSC", header(0, 1, 0), 1, 0},
        {"asked for PAL", header(0, 0, 0), 2, 1},
        {"other requests are NTSC", header(0, 1, 0), 7, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(rom_tv_is_pal(c.image.data(), c.image.size(), c.requested), c.pal) << c.what;
    // The checksum behind the automatic choice: CRC-32 without the final inversion.
    const char* digits = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for these nine digits; without the final
    // inversion the result is 0x340BC6D9.
    EXPECT_EQ(rom_crc32(reinterpret_cast<const uint8_t*>(digits), 9), ~0xCBF43926u);
}

TEST(NesRomPath, SavName) {
    // Only the last dot after the last slash starts an extension: the one in dir.d is left alone,
    // while the leading dot of .hidden counts and the whole name is replaced.
    struct Case {
        const char* path;
        const char* sav;
    } cases[] = {{"rom.nes", "rom.sav"},
                 {"a.b.nes", "a.b.sav"},
                 {"noext", "noext.sav"},
                 {"dir.d/rom", "dir.d/rom.sav"},
                 {"dir/.hidden", "dir/.sav"}};
    for (const auto& c : cases) {
        char path[NES_PATH_MAX];
        std::snprintf(path, sizeof path, "%s", c.path);
        nes_sav_path(path, ".sav");
        EXPECT_STREQ(path, c.sav);
    }
    // A full buffer with no dot leaves no room to append, so the length must stay as it was.
    char longest[NES_PATH_MAX];
    std::memset(longest, 'x', sizeof longest - 1);
    longest[sizeof longest - 1] = 0;
    nes_sav_path(longest, ".sav");
    EXPECT_EQ(std::strlen(longest), size_t(NES_PATH_MAX - 1)) << "never past the buffer";
}

struct NesBattery : NesRom {
    // TearDown runs before cwd is destroyed, so a battery file written by its nes_stop is written
    // while cwd still exists.
    temp_cwd cwd;
};

TEST_F(NesBattery, FileWrittenAtStopAndReadAtStart) {
    auto image = cart_build({.chr_units = 0, .flags6 = 0x02});
    ASSERT_EQ(start(image), nullptr);
    uint8_t* wram = nes_machine_get()->rom->work_ram;
    for (int i = 0; i < 8192; ++i) wram[i] = uint8_t(i * 7);
    nes_stop();
    auto saved = file_bytes("rom.sav");
    ASSERT_EQ(saved.size(), 8192u);
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(saved[size_t(i)], uint8_t(i * 7)) << i;
    EXPECT_FALSE(std::filesystem::exists("rom.sav.tmp"));

    ASSERT_EQ(start(image), nullptr);
    EXPECT_EQ(std::memcmp(nes_machine_get()->rom->work_ram + 100, saved.data() + 100, 8000), 0);
    nes_stop();

    // A short file fills what it holds; the rest stays cleared.
    std::FILE* fp = std::fopen("rom.sav", "wb");
    std::fwrite(saved.data(), 1, 1500, fp);
    std::fclose(fp);
    ASSERT_EQ(start(image), nullptr);
    wram = nes_machine_get()->rom->work_ram;
    EXPECT_EQ(wram[1499], saved[1499]);
    // The old pattern had 4 at 1500 and 249 at 8191, so zeros here cannot be left over from the
    // earlier run.
    EXPECT_EQ(wram[1500], 0);
    EXPECT_EQ(wram[8191], 0);
}

TEST_F(NesBattery, TrainerAndBatteryFile) {
    auto image = cart_build({.flags6 = 0x04});  // trainer, no battery
    ASSERT_EQ(start(image), nullptr);
    // Work RAM starts at $6000, so $7000 is offset 0x1000.
    EXPECT_EQ(nes_machine_get()->rom->work_ram[0x1000 + 5], uint8_t(0xA0 ^ 5)) << "trainer at $7000";
    nes_stop();
    EXPECT_FALSE(std::filesystem::exists("rom.sav")) << "no battery, no file";

    std::vector<uint8_t> sav(8192, 0x5C);
    std::FILE* fp = std::fopen("rom.sav", "wb");
    std::fwrite(sav.data(), 1, sav.size(), fp);
    std::fclose(fp);
    // Trainer and battery are now both set, so the order matters: the file has to be read after
    // the trainer is copied.
    image[6] |= 0x02;
    ASSERT_EQ(start(image), nullptr);
    EXPECT_EQ(nes_machine_get()->rom->work_ram[0x1000 + 5], 0x5C) << "the file replaces the trainer";
}

TEST_F(NesBattery, SavedWhenTheProcessExitsWhileRunning) {
    auto image = cart_build({.flags6 = 0x02});
    // The block runs in a child process. std::exit skips TearDown and its nes_stop, so the file
    // can only come from work done at process exit; the parent then reads it.
    EXPECT_EXIT(
        {
            nes_start(image.data(), image.size(), 0, 0);
            nes_machine_get()->rom->work_ram[0] = 0x77;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    auto saved = file_bytes("rom.sav");
    ASSERT_EQ(saved.size(), 8192u);
    EXPECT_EQ(saved[0], 0x77);
}

// Mutated and truncated images for a few seconds: every one is refused or runs,
// and nothing reads outside the image (the sanitizer build checks that).
TEST_F(NesBattery, LoaderFuzz) {
    // The fixed seed repeats the same sequence of images, though the time limit decides how far a
    // run gets.
    std::mt19937 rng(12345);
    const auto base = cart_build({.prg_units = 2, .chr_units = 1});
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int started = 0, tries = 0;
    while (std::chrono::steady_clock::now() < until && tries < 20000) {
        ++tries;
        std::vector<uint8_t> image = base;
        // Up to five header bytes change. An edit can set the battery bit, which is why this test
        // uses the fixture with cwd.
        const int edits = int(rng() % 6);
        for (int e = 0; e < edits; ++e) image[rng() % 16] = uint8_t(rng());
        // Clearing both high nibbles gives mapper 0; otherwise an edited mapper number would often
        // end the load early.
        if (rng() % 2) image[6] &= 0x0F, image[7] &= 0x0F;  // keep it a known mapper
        if (rng() % 3 == 0) image.resize(rng() % (image.size() + 1));
        if (rng() % 4 == 0) image[4] = uint8_t(rng() % 3), image[5] = uint8_t(rng() % 3);
        // An edit may have hit the magic; restoring it lets the image reach the later checks.
        if (image.size() >= 4) std::memcpy(image.data(), "NES\x1a", 4);
        console.text.clear();
        if (nes_start(image.data(), image.size(), 0, 0) == nullptr) {
            ++started;
            nes_frame_step(nullptr, 0);
        }
        nes_stop();
    }
    // Both outcomes must occur, or the images would exercise only the loading path or only the
    // refusals.
    EXPECT_GT(started, 0);
    EXPECT_LT(started, tries);
}

}  // namespace
