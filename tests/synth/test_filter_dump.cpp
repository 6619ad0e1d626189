// Runs seeded white noise through one oscillator filter and writes, as raw little-endian
// values: the filter frequency actually used (f64 Hz), then n int32 inputs, then n int32
// outputs. Usage: test_filter_dump type hz q n seed
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "yva.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s type hz q n seed\n", argv[0]);
        return 2;
    }
    const int type = std::atoi(argv[1]);
    const float hz = (float)std::atof(argv[2]), q = (float)std::atof(argv[3]);
    const int n = std::atoi(argv[4]) / YVA_BLOCK * YVA_BLOCK;
    yva_config c = yva_default_config();
    yva_start(&c);
    if (!yva_osc_check(0, nullptr) || !yva_osc_set_filter_type(0, type)) return 1;
    yva_osc* o = yva_global.oscs[0];
    yva_osc_control* ctl = yva_global.controls[0];
    ctl->filter_logfreq = yva_logfreq_of_freq(hz);
    ctl->resonance = q;
    const double used = yva_freq_of_logfreq(ctl->filter_logfreq);

    std::mt19937 rng((unsigned)std::atoi(argv[5]));
    std::uniform_int_distribution<int32_t> noise(-(1 << 21), 1 << 21);  // +-0.25
    std::vector<int32_t> in(n), out(n);
    for (auto& v : in) v = noise(rng);
    for (int i = 0; i < n; i += YVA_BLOCK) {
        int32_t* b = out.data() + i;
        std::copy(in.begin() + i, in.begin() + i + YVA_BLOCK, b);
        yva_osc_filter(b, o, yva_block_peak(b, YVA_BLOCK));
    }
    std::fwrite(&used, sizeof used, 1, stdout);
    std::fwrite(in.data(), sizeof(int32_t), in.size(), stdout);
    std::fwrite(out.data(), sizeof(int32_t), out.size(), stdout);
    yva_stop();
    return 0;
}
