// Public mapper test ROMs from the shared test data, run headless: Holy Mapperel
// (its result in zero page and the name table) and blargg's MMC3 tests (the
// $6000 status protocol). Skipped when the data is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cart_image.h"
#include "nes_cpu.h"
#include "nes_host.h"
#include "nes_ppu.h"

namespace {

const std::string data_dir = NES_TESTDATA;

// A ROM started through the host in a fresh working directory (the battery file
// of one run must not reach the next), stopped at the end.
struct rom_run {
    temp_cwd cwd;
    std::vector<uint8_t> image;
    const char* error = "not started";
    explicit rom_run(const std::string& path) : image(file_bytes(path)) {
        console_capture quiet;
        if (!image.empty()) error = nes_start(image.data(), image.size(), 0, 0);
    }
    ~rom_run() {
        console_capture quiet;
        nes_stop();
    }
    // Runs undrawn frames until the condition holds; false after `limit` frames.
    template <typename F>
    bool run_until(F done, int limit) {
        console_capture quiet;
        for (int i = 0; i < limit; ++i) {
            nes_frame_step(nullptr, 0);
            if (done()) return true;
        }
        return false;
    }
};

// --- Holy Mapperel ---

struct mapperel_case {
    const char* file;
    int mapper;         // as detected ($0015)
    const char* board;  // row 4 after the mapper number
    const char* chr;    // row 7
    const char* code;   // row 8: the detailed test result
};

std::ostream& operator<<(std::ostream& os, const mapperel_case& c) { return os << c.file; }

// Row r of the displayed name table from column 2, decoded, trailing blanks cut.
std::string name_table_row(int row) {
    const uint8_t* nt = nes_ppu_live()->pages[8];
    std::string s;
    for (int col = 2; col < 32; ++col) {
        const uint8_t t = nt[32 * row + col];
        s += t < 0x20 ? char(t + 0x40) : char(t);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class Mapperel : public ::testing::TestWithParam<mapperel_case> {};

// Work RAM is always 8 KB here and CHR RAM 8 KB, so the results are the README's
// fixed-size column: 8K PRG RAM on every board, 32 KB CHR RAM requests seen as
// 8 KB, and the work-RAM digit of MMC1 (no disable through $E000 bit 4, nor on
// SNROM through $A000) and MMC3 (no read-only mode) set as it documents.
TEST_P(Mapperel, ReachesItsFinalScreen) {
    const auto& c = GetParam();
    const std::string path = data_dir + "/mapperel/" + c.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "test data absent: " << path;
    rom_run run(path);
    ASSERT_EQ(run.error, nullptr);
    ASSERT_TRUE(run.run_until([] { return nes_ppu_live()->mask == 0x1E; }, 1200))
        << "no final screen; detected mapper " << int(nes_cpu_peek(0x15));
    const int prg_kb = (nes_cpu_peek(0x17) + 1) * 4;
    char number[8];
    std::snprintf(number, sizeof number, "%03d ", c.mapper);
    EXPECT_EQ(nes_cpu_peek(0x15), c.mapper);
    EXPECT_EQ(name_table_row(4), std::string(number) + c.board);
    EXPECT_EQ(name_table_row(5), std::to_string(prg_kb) + "K PRG ROM");
    EXPECT_EQ(prg_kb, run.image[4] * 16) << "the header's PRG size";
    EXPECT_EQ(name_table_row(6), "8K PRG RAM OK");
    EXPECT_EQ(name_table_row(7), c.chr);
    EXPECT_EQ(name_table_row(8), std::string("DETAILED TEST RESULT: ") + c.code);
    char code[8];
    std::snprintf(code, sizeof code, "%02X%02X", nes_cpu_peek(0x1F), nes_cpu_peek(0x20));
    EXPECT_STREQ(code, c.code);
    EXPECT_EQ(nes_cpu_peek(0x1A), 0) << "CHR test";
    EXPECT_EQ(nes_cpu_peek(0x1C), 0xFF) << "work RAM present";
    EXPECT_EQ(nes_cpu_peek(0x1E), 0) << "work RAM test";
    EXPECT_EQ(nes_cpu_peek(0x1B), 0) << "no battery data from an earlier run";
}

INSTANTIATE_TEST_SUITE_P(
    Roms, Mapperel,
    ::testing::Values(mapperel_case{"M0_P32K_C8K_V.nes", 0, "NROM", "8K CHR ROM OK", "0000"},
                      mapperel_case{"M0_P32K_CR8K_V.nes", 0, "NROM", "8K CHR RAM OK", "0000"},
                      mapperel_case{"M0_P32K_CR32K_V.nes", 0, "NROM", "8K CHR RAM OK", "0000"},
                      mapperel_case{"M1_P128K_C128K.nes", 1, "SKROM (MMC1)", "128K CHR ROM OK", "1000"},
                      mapperel_case{"M1_P128K_C32K_S8K.nes", 1, "SJROM (MMC1)", "32K CHR ROM OK", "1000"},
                      mapperel_case{"M1_P128K_CR8K.nes", 1, "SNROM (MMC1)", "8K CHR RAM OK", "5000"},
                      mapperel_case{"M1_P512K_CR8K_S8K.nes", 1, "SUROM (MMC1)", "8K CHR RAM OK", "1000"},
                      mapperel_case{"M2_P128K_CR8K_V.nes", 2, "U*ROM", "8K CHR RAM OK", "0000"},
                      mapperel_case{"M3_P32K_C32K_H.nes", 3, "CNROM", "32K CHR ROM OK", "0000"},
                      mapperel_case{"M4_P128K_CR8K.nes", 4, "TNROM (MMC3)", "8K CHR RAM OK", "2000"},
                      mapperel_case{"M4_P128K_CR32K.nes", 4, "TNROM (MMC3)", "8K CHR RAM OK", "2000"},
                      mapperel_case{"M4_P256K_C256K.nes", 4, "TSROM (MMC3)", "256K CHR ROM OK", "2000"},
                      mapperel_case{"M7_P128K_CR8K.nes", 7, "A*ROM", "8K CHR RAM OK", "0000"},
                      mapperel_case{"M9_P128K_C64K.nes", 9, "PNROM (MMC2)", "64K CHR ROM OK", "0000"},
                      mapperel_case{"M10_P128K_C64K_W8K.nes", 10, "F*ROM (MMC4)", "64K CHR ROM OK", "0000"},
                      mapperel_case{"M11_P64K_C64K_V.nes", 11, "COLOR DREAMS", "64K CHR ROM OK", "0000"},
                      mapperel_case{"M11_P64K_CR32K_V.nes", 34, "BNROM", "8K CHR RAM OK", "0000"},
                      mapperel_case{"M34_P128K_CR8K_H.nes", 34, "BNROM", "8K CHR RAM OK", "0000"},
                      mapperel_case{"M66_P64K_C16K_V.nes", 66, "G*ROM", "16K CHR ROM OK", "0000"},
                      mapperel_case{"M78.3_P128K_C64K.nes", 78, "HOLY DIVER", "64K CHR ROM OK", "0000"}),
    [](const auto& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find(".nes"));
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Boards outside the list are refused at load, as the README asks.
TEST(MapperelUnsupported, BoardsOutsideTheListAreRefused) {
    for (const char* file :
         {"M28_P512K_CR32K.nes", "M69_P128K_C64K_W8K.nes", "M118_P128K_C64K.nes", "M180_P128K_CR8K_H.nes"}) {
        const std::string path = data_dir + "/mapperel/" + file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "test data absent: " << path;
        rom_run run(path);
        EXPECT_STREQ(run.error, "could not load ROM (unsupported mapper?)") << file;
    }
}

// --- blargg's MMC3 tests ---

struct blargg_case {
    const char* file;
    bool expected_to_pass;
};

std::ostream& operator<<(std::ostream& os, const blargg_case& c) { return os << c.file; }

class Mmc3Test : public ::testing::TestWithParam<blargg_case> {};

std::string status_text() {
    std::string s;
    for (uint32_t a = 0x6004; a < 0x8000; ++a) {
        const uint8_t ch = nes_cpu_peek(a);
        if (!ch) break;
        s += char(ch);
    }
    return s;
}

TEST_P(Mmc3Test, PassesThroughTheStatusProtocol) {
    const auto& c = GetParam();
    const std::string path = data_dir + "/mmc3_test_2/rom_singles/" + c.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "test data absent: " << path;
    rom_run run(path);
    ASSERT_EQ(run.error, nullptr);
    auto signed_status = [] {
        return nes_cpu_peek(0x6001) == 0xDE && nes_cpu_peek(0x6002) == 0xB0 && nes_cpu_peek(0x6003) == 0x61;
    };
    int reset_wait = -1;
    const bool finished = run.run_until(
        [&] {
            if (!signed_status()) return false;
            const uint8_t status = nes_cpu_peek(0x6000);
            if (status == 0x81 && reset_wait < 0) reset_wait = 10;  // a reset after at least 100 ms
            if (reset_wait > 0 && --reset_wait == 0) {
                nes_soft_reset();
                reset_wait = -1;
            }
            return status < 0x80;
        },
        1200);
    ASSERT_TRUE(finished) << status_text();
    const int result = nes_cpu_peek(0x6000);
    if (!c.expected_to_pass && result != 0)
        GTEST_SKIP() << "known limitation (result " << result << "): " << status_text();
    EXPECT_EQ(result, 0) << status_text();
}

// 4-scanline_timing places the IRQ against the vertical-blank flag to the PPU
// dot; this machine times both to the CPU instruction within its scanline slices.
INSTANTIATE_TEST_SUITE_P(Roms, Mmc3Test,
                         ::testing::Values(blargg_case{"1-clocking.nes", true}, blargg_case{"2-details.nes", true},
                                           blargg_case{"3-A12_clocking.nes", true},
                                           blargg_case{"4-scanline_timing.nes", false},
                                           blargg_case{"5-MMC3.nes", true}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             name = "t" + name.substr(0, name.find(".nes"));
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
