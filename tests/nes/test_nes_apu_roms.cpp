// The public APU test programs, run through the host layer until they report on
// the $6000 protocol: a signature at $6001-$6003, then a status byte that is $80
// while running, $81 when the program asks for the reset button and below $80
// when done ($00 passed). Skipped when the test data is absent.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "cart_image.h"
#include "nes_host.h"
#include "nes_machine.h"
#include "nes_mapper.h"
#include "nes_print.h"
#include "nes_rom.h"

namespace {

struct blargg_result {
    int status = -1;  // -1: never finished
    std::string text;
};

int quiet(const char*, va_list) { return 0; }

blargg_result run_blargg(const std::string& path, int max_frames) {
    blargg_result r;
    static std::vector<uint8_t> image;
    image = file_bytes(path);
    nes_print_hook_set(quiet);
    const char* why = nes_start(image.data(), image.size(), 0, 1);
    nes_print_hook_set(nullptr);
    if (why) {
        r.text = why;
        return r;
    }
    int reset_at = -1;
    for (int f = 0; f < max_frames; ++f) {
        nes_frame_step(nullptr, 512);
        const uint8_t* wram = nes_machine_get()->rom->work_ram;
        if (wram[1] != 0xDE || wram[2] != 0xB0 || wram[3] != 0x61) continue;
        const int status = wram[0];
        if (status == 0x81) {
            // Pressed a little over 100 ms after the request.
            if (reset_at < 0) reset_at = f + 8;
            if (f == reset_at) {
                nes_soft_reset();
                reset_at = -1;
            }
            continue;
        }
        if (status < 0x80) {
            r.status = status;
            for (int i = 4; i < 0x2000 && wram[i]; ++i) r.text += char(wram[i]);
            break;
        }
    }
    nes_stop();
    return r;
}

std::string apu_data(const std::string& name) { return std::string(NES_TESTDATA) + "/apu_test/" + name; }

class ApuTestRom : public ::testing::TestWithParam<const char*> {};

TEST_P(ApuTestRom, Passes) {
    const std::string path = apu_data(std::string("rom_singles/") + GetParam() + ".nes");
    if (file_bytes(path).empty()) GTEST_SKIP() << "no test data at " << path;
    const blargg_result r = run_blargg(path, 60 * 30);
    EXPECT_EQ(r.status, 0) << r.text;
}

INSTANTIATE_TEST_SUITE_P(Singles, ApuTestRom,
                         ::testing::Values("1-len_ctr", "2-len_table", "3-irq_flag", "4-jitter", "5-len_timing",
                                           "6-irq_flag_timing", "7-dmc_basics", "8-dmc_rates"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return "T" + name;
                         });

// All eight in one program on an MMC1 board.
TEST(ApuTestAll, Passes) {
    const std::string path = apu_data("apu_test.nes");
    if (file_bytes(path).empty()) GTEST_SKIP() << "no test data at " << path;
    if (!nes_mmc_supported(1)) GTEST_SKIP() << "needs the MMC1 board";
    const blargg_result r = run_blargg(path, 60 * 120);
    EXPECT_EQ(r.status, 0) << r.text;
}

}  // namespace
