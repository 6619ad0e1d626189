// The SDL backend's pure parts: SURF_SCALE, the view, the clock conversion,
// frame pacing and the PPM writer.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sdl_backend.h"

namespace {

TEST(SurfSdlScale, ParsesAndClamps) {
    struct Case {
        const char* text;
        int32_t want;
    };
    const Case cases[] = {{nullptr, 1}, {"", 1},  {"0", 1}, {"-2", 1}, {"abc", 1},
                          {"1", 1},     {"3", 3}, {"8", 8}, {"12", 8}, {"99999999999999999999999", 8}};
    for (const Case& c : cases) EXPECT_EQ(surf_sdl_parse_scale(c.text), c.want) << (c.text ? c.text : "unset");
}

TEST(SurfSdlView, LetterboxAndSnap) {
    struct Case {
        int32_t dw, dh, fw, fh;
        surf_sdl_view want;
    };
    const Case cases[] = {
        {2100, 1250, 1024, 600, {0, 10, 2100, 1230}},  // fraction 3328: no snap
        {2060, 1210, 1024, 600, {6, 5, 2048, 1200}},   // fraction 768: snapped to 2.0
        {1024, 600, 1024, 600, {0, 0, 1024, 600}},
        {800, 500, 1024, 600, {0, 16, 800, 468}},   // below 1.0: never snapped
        {1030, 605, 1024, 600, {3, 2, 1024, 600}},  // just above 1.0: snapped
        {200, 100, 64, 40, {20, 0, 160, 100}},
    };
    for (const Case& c : cases) {
        const surf_sdl_view v = surf_sdl_compute_view(c.dw, c.dh, c.fw, c.fh);
        EXPECT_EQ(v.x, c.want.x) << c.dw << "x" << c.dh;
        EXPECT_EQ(v.y, c.want.y) << c.dw << "x" << c.dh;
        EXPECT_EQ(v.w, c.want.w) << c.dw << "x" << c.dh;
        EXPECT_EQ(v.h, c.want.h) << c.dw << "x" << c.dh;
    }
}

TEST(SurfSdlClock, TicksToMicrosecondsWithoutOverflow) {
    EXPECT_EQ(surf_sdl_ticks_to_us(12345, 0), 0u);
    EXPECT_EQ(surf_sdl_ticks_to_us(3000000000ull, 1000000000ull), 3000000u);
    EXPECT_EQ(surf_sdl_ticks_to_us(1999, 1000), 1999000u);
    // A counter whose product with a million exceeds 64 bits.
    const uint64_t big = 0xFFFFFFFFFFFFull * 1000;  // ~2.8e17 ticks of a 1 GHz counter
    const unsigned __int128 exact = static_cast<unsigned __int128>(big) * 1000000 / 1000000000ull;
    EXPECT_EQ(surf_sdl_ticks_to_us(big, 1000000000ull), static_cast<uint64_t>(exact));
}

// A clock that moves 50 us per reading and by the slept time per delay.
uint64_t now_us;
std::vector<uint32_t> delays;
uint64_t fake_clock() { return now_us += 50; }
void fake_delay(uint32_t ms) {
    delays.push_back(ms);
    now_us += uint64_t{ms} * 1000;
}

class SurfSdlWait : public ::testing::Test {
protected:
    void SetUp() override {
        now_us = 1000000;
        delays.clear();
    }
    // Runs one wait_frames and returns how long it waited.
    uint64_t wait(int n) {
        const uint64_t before = now_us;
        surf_sdl_wait_schedule(&deadline, n, fake_clock, fake_delay, stop);
        return now_us - before;
    }
    uint64_t deadline = 0;
    bool (*stop)() = nullptr;
};

TEST_F(SurfSdlWait, FirstCallStartsTheSchedule) {
    EXPECT_LT(wait(1), 100u);
    EXPECT_EQ(deadline, 1000050u + 16667);
    EXPECT_TRUE(delays.empty());
}

TEST_F(SurfSdlWait, CalledEveryTenMillisecondsWaitsTheRest) {
    wait(1);
    for (int i = 0; i < 5; ++i) {
        const uint64_t target = deadline;
        now_us += 10000;
        const uint64_t waited = wait(1);
        EXPECT_GE(now_us, target);
        EXPECT_NEAR(static_cast<double>(waited), 6667.0, 1100.0);
        EXPECT_EQ(deadline, target + 16667);  // the schedule holds its rhythm
    }
    EXPECT_FALSE(delays.empty());
}

TEST_F(SurfSdlWait, LateCallsDoNotWait) {
    wait(2);
    const uint64_t d = deadline;
    // Late, but by less than a period: no wait, the schedule keeps its rhythm.
    now_us = d + 1000;
    EXPECT_LT(wait(2), 100u);
    EXPECT_EQ(deadline, d + 2 * 16667);
    // A whole period late: the schedule restarts from now.
    now_us = deadline + 40000;
    EXPECT_LT(wait(2), 100u);
    EXPECT_EQ(deadline, now_us + 2 * 16667);
    EXPECT_TRUE(delays.empty());
}

TEST_F(SurfSdlWait, SleepsLeaveTheLastMillisecondToTheClock) {
    wait(3);
    const uint64_t target = deadline;
    now_us += 100;
    const uint64_t remaining = target - now_us;
    wait(3);
    ASSERT_FALSE(delays.empty());
    // The sleep stops short of the deadline; the clock covers the rest.
    EXPECT_LT(delays.front() * 1000u, remaining);
    EXPECT_GE(now_us, target);
    EXPECT_LT(now_us, target + 1000);
}

int stop_after = -1;  // stop() answers true from this many calls on
bool stop_when_due() { return stop_after >= 0 && stop_after-- == 0; }

TEST_F(SurfSdlWait, LongWaitsSleepInSlicesAndStopWhenAsked) {
    wait(60);
    const uint64_t target = deadline;
    wait(60);  // a second-long frame
    EXPECT_GE(now_us, target);
    EXPECT_GT(delays.size(), 50u);
    for (uint32_t ms : delays) EXPECT_LE(ms, uint32_t{SURF_SDL_WAIT_SLICE_MS});

    // A stop request ends the wait after the sleeps before it and restarts
    // the schedule.
    delays.clear();
    stop = stop_when_due;
    stop_after = 3;
    const uint64_t waited = wait(60);
    EXPECT_EQ(delays.size(), 3u);
    EXPECT_LT(waited, 40000u);
    EXPECT_EQ(deadline, 0u);
    stop_after = -1;
    EXPECT_LT(wait(60), 100u);  // starts a new schedule
    EXPECT_NE(deadline, 0u);
}

std::string temp_path(const char* name) { return ::testing::TempDir() + name + std::to_string(getpid()); }

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(SurfSdlScreenshot, WritesPpmWithReplicatedBits) {
    const std::string path = temp_path("shot2x1");
    const uint16_t two[] = {0xFFFF, 0x0000};
    ASSERT_TRUE(surf_ppm_write(path.c_str(), two, 2, 1));
    EXPECT_EQ(read_file(path), std::string("P6\n2 1\n255\n\xFF\xFF\xFF\x00\x00\x00", 17));

    // Rows in order; each channel widened by repeating its top bits.
    const uint16_t px[] = {0xF800, 0x07E0, 0x001F, 0x0841, 0x10A3, 0x8410};
    ASSERT_TRUE(surf_ppm_write(path.c_str(), px, 3, 2));
    const std::string want = std::string("P6\n3 2\n255\n") +
                             std::string(
                                 "\xFF\x00\x00"
                                 "\x00\xFF\x00"
                                 "\x00\x00\xFF",
                                 9) +
                             std::string(
                                 "\x08\x08\x08"
                                 "\x10\x14\x18"
                                 "\x84\x82\x84",
                                 9);
    EXPECT_EQ(read_file(path), want);
    std::remove(path.c_str());
}

TEST(SurfSdlScreenshot, FailuresAreReportedAndKeepFiles) {
    const std::string path = temp_path("keep");
    { std::ofstream(path, std::ios::binary) << "precious"; }
    // No framebuffer: the existing file is not touched.
    EXPECT_FALSE(surf_ppm_write(path.c_str(), nullptr, 2, 1));
    EXPECT_FALSE(surf_sdl_screenshot(path.c_str()));  // backend not open
    EXPECT_EQ(read_file(path), "precious");
    std::remove(path.c_str());

    const uint16_t px[4] = {};
    EXPECT_FALSE(surf_ppm_write("/nonexistent-dir/shot.ppm", px, 2, 2));
    // A write that fails (full device) is a failure, not a success.
    std::vector<uint16_t> big(256 * 256);
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(surf_ppm_write("/dev/full", big.data(), 256, 256));
    }
}

}  // namespace
