// A live machine whose CPU idles in a loop, with a 44100 Hz APU, and helpers to
// write registers, run frames and measure what the APU rendered.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "nes_apu.h"
#include "nes_fixture.h"

inline constexpr double CLOCK = NES_APU_NTSC_CLOCK;

class NesApu : public NesMachineTest {
public:
    void SetUp() override {
        NesMachineTest::SetUp();
        nes_apu_destroy(&m->apu);
        m->apu = nes_apu_create(44100, 0);
        ASSERT_NE(m->apu, nullptr);
        nes_machine_set(m);
        poke(0x8000, {0x4C, 0x00, 0x80});                        // JMP $8000
        poke(0xA000, {0xE6, 0x11, 0xA9, 0x00, 0x8D, 0x10, 0x40,  // IRQ: INC $11; LDA #0; STA $4010
                      0xAD, 0x15, 0x40, 0x40});                  // LDA $4015; RTI
        nes_reset(1);
        for (int i = 0; i < 10; ++i) nes_frame_skip();  // at the top of a frame, the output settled
        take();
    }
    static void w(uint32_t a, int v) { nes_apu_write(a, uint32_t(v)); }
    static int status() { return nes_apu_read(0x4015); }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) nes_frame_skip();
    }
    static std::vector<int16_t> take() {
        std::vector<int16_t> out(NES_APU_BUFFER);
        out.resize(size_t(nes_apu_take(out.data(), NES_APU_BUFFER)));
        return out;
    }
    // Samples of n frames.
    static std::vector<int16_t> render(int n) {
        std::vector<int16_t> all;
        for (int i = 0; i < n; ++i) {
            nes_frame_skip();
            const std::vector<int16_t> s = take();
            all.insert(all.end(), s.begin(), s.end());
        }
        return all;
    }
    // Frequency from the rising zero crossings, after the first 0.1 s.
    static double frequency(const std::vector<int16_t>& s) {
        std::vector<size_t> ups;
        for (size_t i = 4410; i + 1 < s.size(); ++i)
            if (s[i] < 0 && s[i + 1] >= 0) ups.push_back(i);
        if (ups.size() < 3) return 0;
        return double(ups.size() - 1) * 44100.0 / double(ups.back() - ups.front());
    }
    static double spread(const std::vector<int16_t>& s, size_t from = 4410) {
        int lo = 32767, hi = -32768;
        for (size_t i = from; i < s.size(); ++i) lo = std::min(lo, int(s[i])), hi = std::max(hi, int(s[i]));
        return s.size() > from ? hi - lo : 0;
    }
    static void pulse(int base, int period, int ctrl = 0xBF, int sweep = 0x08) {
        w(0x4015, 0x0F);
        w(base, ctrl);
        w(base + 1, sweep);
        w(base + 2, period & 0xFF);
        w(base + 3, (period >> 8) | 0x08);  // length index 1
    }
    static void triangle(int period, int linear = 0xFF) {
        w(0x4015, 0x0F);
        w(0x4008, linear);
        w(0x400A, period & 0xFF);
        w(0x400B, (period >> 8) | 0x08);
    }
};
