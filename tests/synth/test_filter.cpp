// Oscillator filters: responses against the analytic biquads, limits, polarity, the
// 24 dB slope, the phaser, type changes and the render path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "synth_test_util.h"

namespace {

using cd = std::complex<double>;

// Float design of the biquads (exact sine and cosine), with the same limits.
struct Design {
    double b0, b1, b2, a1, a2;
};

Design design(int type, double w, double q) {
    if (type == YVA_FILTER_LPF || type == YVA_FILTER_LPF24) {
        w = std::clamp(w, 0.0015915494, 0.45);
        q = std::max(q, 0.51);
    } else {
        w = std::min(w, 0.45);
        q = std::max(q, 0.0001);
    }
    const double s = std::sin(2 * M_PI * w), c = std::cos(2 * M_PI * w), alpha = s / (2 * q), n = 1 / (1 + alpha);
    const double a1 = -2 * c * n, a2 = (1 - alpha) * n;
    switch (type) {
        case YVA_FILTER_LPF:
        case YVA_FILTER_LPF24: return {-(1 - c) / 2 * n, -(1 - c) * n, -(1 - c) / 2 * n, a1, a2};
        case YVA_FILTER_HPF: return {(1 + c) / 2 * n, -(1 + c) * n, (1 + c) / 2 * n, a1, a2};
        case YVA_FILTER_BPF: return {s / 2 * n, 0, -s / 2 * n, a1, a2};
        default: return {n, a1, n, a1, a2};
    }
}

cd response(const Design& d, double f) {
    const cd z1 = std::polar(1.0, -2 * M_PI * f), z2 = z1 * z1;
    return (d.b0 + d.b1 * z1 + d.b2 * z2) / (1.0 + d.a1 * z1 + d.a2 * z2);
}

// Six first-order all-passes with feedback, mixed half and half with the input.
cd phaser_response(double w, double resonance, double f) {
    const double t = std::tan(M_PI * std::min(w, 0.45)), k = (t - 1) / (t + 1);
    const double g = std::clamp((resonance - 0.51) * 0.85 / 7.49, 0.0, 0.85);
    const cd z1 = std::polar(1.0, -2 * M_PI * f);
    const cd a6 = std::pow((k + z1) / (1.0 + k * z1), 6);
    return 0.5 * (1.0 + a6 / (1.0 - g * z1 * a6));
}

double analytic_db(int type, double hz, double q, double probe) {
    const double w = hz / 44100, f = probe / 44100;
    if (type == YVA_FILTER_PHASER) return 20 * std::log10(std::abs(phaser_response(w, q, f)));
    double m = std::abs(response(design(type, w, q), f));
    if (type == YVA_FILTER_LPF24) m *= m;
    return 20 * std::log10(m);
}

class SynthFilter : public SynthEngine {
protected:
    yva_osc* filter_osc(int type, float hz, float q) {
        EXPECT_TRUE(yva_osc_check(0, nullptr));
        yva_osc* o = yva_global.oscs[0];
        EXPECT_TRUE(yva_osc_set_filter_type(0, type));
        yva_global.controls[0]->filter_logfreq = yva_logfreq_of_freq(hz);
        yva_global.controls[0]->resonance = q;
        return o;
    }

    // Runs a sine of amplitude 0.25 through the oscillator's filter and fits the output's
    // amplitude at the probe frequency over one second after a quarter second of settling.
    double measured_db(yva_osc* o, double probe) {
        const int settle = 11025, n = 44100;
        double sa = 0, ca = 0;
        int32_t block[YVA_BLOCK];
        for (int i0 = 0; i0 < settle + n; i0 += YVA_BLOCK) {
            for (int i = 0; i < YVA_BLOCK; i++)
                block[i] = (int32_t)(0.25 * 8388608 * std::sin(2 * M_PI * probe * (i0 + i) / 44100));
            yva_osc_filter(block, o, yva_block_peak(block, YVA_BLOCK));
            for (int i = 0; i < YVA_BLOCK; i++) {
                const int t = i0 + i - settle;
                if (t < 0 || t >= n) continue;
                sa += block[i] * std::sin(2 * M_PI * probe * (i0 + i) / 44100);
                ca += block[i] * std::cos(2 * M_PI * probe * (i0 + i) / 44100);
            }
        }
        const double amp = 2 * std::hypot(sa, ca) / n / (0.25 * 8388608);
        return 20 * std::log10(amp);
    }
};

struct ResponseCase {
    int type;
    float hz, q;
};

TEST_F(SynthFilter, SineGainsMatchTheAnalyticResponse) {
    const ResponseCase cases[] = {
        {YVA_FILTER_LPF, 1000, 0.707f},   {YVA_FILTER_LPF, 300, 4.0f},    {YVA_FILTER_HPF, 2000, 0.707f},
        {YVA_FILTER_HPF, 500, 3.0f},      {YVA_FILTER_BPF, 1500, 2.0f},   {YVA_FILTER_NOTCH, 3000, 1.0f},
        {YVA_FILTER_LPF24, 800, 0.707f},  {YVA_FILTER_LPF24, 2000, 2.0f}, {YVA_FILTER_PHASER, 700, 0.51f},
        {YVA_FILTER_PHASER, 1200, 10.0f},
    };
    const double probes[] = {110, 440, 1000, 1900, 3000, 5500, 9000};
    for (const auto& c : cases) {
        for (double p : probes) {
            yva_osc* o = filter_osc(c.type, c.hz, c.q);
            yva_osc_filter_clear(o);
            const double want = analytic_db(c.type, yva_freq_of_logfreq(yva_logfreq_of_freq(c.hz)), c.q, p);
            if (want < -60) continue;  // deep stop band: truncation noise dominates
            EXPECT_NEAR(measured_db(o, p), want, 0.1)
                << "type " << c.type << " at " << c.hz << " Hz, Q " << c.q << ", probe " << p << " Hz";
        }
    }
}

TEST_F(SynthFilter, TwentyFourDbLowPassFallsTwiceAsFast) {
    // Well above the cutoff and well below Nyquist the slopes are 12 and 24 dB per octave.
    for (int type : {YVA_FILTER_LPF, YVA_FILTER_LPF24}) {
        yva_osc* o = filter_osc(type, 150, 0.707f);
        const double octave = measured_db(o, 1200) - measured_db(o, 2400);
        EXPECT_NEAR(octave, type == YVA_FILTER_LPF ? 12.0 : 24.0, 0.6) << "type " << type;
    }
}

TEST_F(SynthFilter, CoefficientLimits) {
    auto same = [](const yva_biquad& a, const yva_biquad& b) {
        return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
    };
    yva_biquad a, b;
    yva_lpf_coefs(&a, 0.0001f, 0.1f);
    yva_lpf_coefs(&b, 0.0015915494f, 0.51f);
    EXPECT_TRUE(same(a, b)) << "low-pass raised to about 70 Hz and Q 0.51";
    using Fn = void (*)(yva_biquad*, float, float);
    for (Fn fn : {(Fn)yva_lpf_coefs, (Fn)yva_hpf_coefs, (Fn)yva_bpf_coefs, (Fn)yva_notch_coefs}) {
        fn(&a, 0.49f, 2.0f);
        fn(&b, 0.45f, 2.0f);
        EXPECT_TRUE(same(a, b)) << "frequency limited to 0.45";
        fn(&a, 0.1f, __builtin_nanf(""));
        EXPECT_LT(std::abs(a.a2), YVA_ONE) << "NaN Q takes the lower limit and stays stable";
    }
    yva_hpf_coefs(&a, 0.1f, 0.00001f);
    yva_hpf_coefs(&b, 0.1f, 0.0001f);
    EXPECT_TRUE(same(a, b));
    // A filter frequency of 0 Hz filters at w = 0.0001 (the low-pass at its own floor).
    yva_osc* o = filter_osc(YVA_FILTER_HPF, 1000, 0.707f);
    yva_global.controls[0]->filter_logfreq = -99.0f;
    yva_hpf_coefs(&b, 0.0001f, 0.707f);
    EXPECT_NEAR(measured_db(o, 1000),
                20 * std::log10(std::abs(response(design(YVA_FILTER_HPF, 0.0001, 0.707), 1000 / 44100.0))), 0.05);
}

TEST_F(SynthFilter, LowPassPolarity) {
    // A DC input settles at -1 through one section and +1 through two.
    for (int type : {YVA_FILTER_LPF, YVA_FILTER_LPF24}) {
        yva_osc* o = filter_osc(type, 2000, 0.707f);
        int32_t block[YVA_BLOCK];
        for (int b = 0; b < 40; b++) {
            std::fill(block, block + YVA_BLOCK, YVA_ONE / 4);
            yva_osc_filter(block, o, YVA_ONE / 4);
        }
        EXPECT_NEAR(block[YVA_BLOCK - 1] / (YVA_ONE / 4.0), type == YVA_FILTER_LPF ? -1.0 : 1.0, 2e-3);
    }
}

TEST_F(SynthFilter, PeaksAndSilence) {
    int32_t block[YVA_BLOCK];
    for (int i = 0; i < YVA_BLOCK; i++) block[i] = (i % 8 < 4 ? 1 : -1) * YVA_ONE / 2;
    // One section returns the input peak; the 24 dB low-pass its own output peak.
    yva_osc* o = filter_osc(YVA_FILTER_HPF, 300, 0.707f);
    std::vector<int32_t> x(block, block + YVA_BLOCK);
    EXPECT_EQ(yva_osc_filter(x.data(), o, 12345), 12345);
    o = filter_osc(YVA_FILTER_LPF24, 300, 0.707f);
    yva_osc_filter_clear(o);
    x.assign(block, block + YVA_BLOCK);
    const int32_t peak = yva_osc_filter(x.data(), o, yva_block_peak(block, YVA_BLOCK));
    EXPECT_EQ(peak, yva_block_peak(x.data(), YVA_BLOCK));
    // A silent input with a settled filter is left alone and reports 0.
    yva_osc_filter_clear(o);
    x.assign(YVA_BLOCK, 777);
    EXPECT_EQ(yva_osc_filter(x.data(), o, 0), 0);
    EXPECT_EQ(x, std::vector<int32_t>(YVA_BLOCK, 777));
    // With state left, a silent block still rings out.
    x.assign(block, block + YVA_BLOCK);
    yva_osc_filter(x.data(), o, yva_block_peak(block, YVA_BLOCK));
    x.assign(YVA_BLOCK, 0);
    yva_osc_filter(x.data(), o, 0);
    EXPECT_GT(yva_block_peak(x.data(), YVA_BLOCK), 0);
}

TEST_F(SynthFilter, TypeChangesAndUnknownTypes) {
    yva_osc* o = filter_osc(YVA_FILTER_LPF, 500, 0.707f);
    int32_t block[YVA_BLOCK];
    std::fill(block, block + YVA_BLOCK, YVA_ONE / 2);
    yva_osc_filter(block, o, YVA_ONE / 2);
    EXPECT_NE(o->filter_state[2], 0);
    EXPECT_TRUE(yva_osc_set_filter_type(0, YVA_FILTER_LPF));
    EXPECT_NE(o->filter_state[2], 0) << "setting the same type keeps the state";
    EXPECT_TRUE(yva_osc_set_filter_type(0, YVA_FILTER_HPF));
    for (int32_t s : o->filter_state) EXPECT_EQ(s, 0);

    // An unknown type is refused once where it is applied; rendering prints nothing.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(yva_osc_set_filter_type(0, 7));
    EXPECT_FALSE(yva_osc_set_filter_type(0, 255));
    o->status = YVA_ON;
    o->note_on_time = 0;
    o->note_off_time = YVA_NO_TIME;
    synth_render(20);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unrecognized filter type 7\nUnrecognized filter type 255\n");
    EXPECT_EQ(o->filtype, YVA_FILTER_HPF);
    EXPECT_FALSE(yva_filter_type_known(-1));
    EXPECT_TRUE(yva_filter_type_known(0));
    EXPECT_TRUE(yva_filter_type_known(6));
}

TEST_F(SynthFilter, RenderPathFiltersTheOscillator) {
    // A 100 Hz sine through a 2 kHz high-pass comes out at the section's gain.
    yva_osc* o = synth_play(3, YVA_WAVE_SINE, 100.0f);
    o->filtype = YVA_FILTER_HPF;
    o->flf_coefs[0] = yva_logfreq_of_freq(2000.0f);
    o->resonance = 0.707f;
    auto x = synth_render_osc(3, 200);
    double peak = 0;
    for (size_t i = x.size() / 2; i < x.size(); i++) peak = std::max(peak, std::abs(x[i]));
    const double want =
        std::abs(response(design(YVA_FILTER_HPF, yva_freq_of_logfreq(o->flf_coefs[0]) / 44100, 0.707), 100 / 44100.0));
    EXPECT_NEAR(20 * std::log10(peak), 20 * std::log10(want), 0.2);
    // Once the oscillator has stopped, its filter starts from rest.
    o->status = YVA_STOPPING;
    synth_render_osc(3, 1);
    for (int32_t s : o->filter_state) EXPECT_EQ(s, 0);
}

// After full-scale excitation at any resonance, silence in gives a tail that falls
// below the automatic stop's 0.001 of full scale: huge resonances are limited to
// designs whose fixed-point tails die away (R30000 once rang at full scale forever).
TEST_F(SynthFilter, TailsDieAwayAtAnyResonance) {
    const float qs[] = {32.0f, 256.0f, 30000.0f, 1e6f, __builtin_inff()};
    const float freqs[] = {64.0f, 546.0f, 1000.0f, 5000.0f, 12000.0f};
    int32_t block[YVA_BLOCK];
    for (int type : {YVA_FILTER_LPF, YVA_FILTER_LPF24, YVA_FILTER_HPF, YVA_FILTER_BPF, YVA_FILTER_NOTCH}) {
        for (float q : qs) {
            for (float hz : freqs) {
                yva_osc* o = filter_osc(type, hz, q);
                for (int b = 0; b < 20; b++) {
                    for (int i = 0; i < YVA_BLOCK; i++)
                        block[i] = (int32_t)(8388607 * std::sin(2 * M_PI * hz * (b * YVA_BLOCK + i) / 44100));
                    yva_osc_filter(block, o, yva_block_peak(block, YVA_BLOCK));
                }
                int blocks = 0;
                const int limit = 10 * 689;  // ten seconds
                for (; blocks < limit; blocks++) {
                    std::fill(block, block + YVA_BLOCK, 0);
                    yva_osc_filter(block, o, 0);
                    if (yva_block_peak(block, YVA_BLOCK) <= 8387) break;
                }
                EXPECT_LT(blocks, limit) << "type " << type << " Q " << q << " at " << hz << " Hz";
                yva_osc_filter_clear(o);
            }
        }
    }
}

TEST_F(SynthFilter, ExtremeControlsStayBounded) {
    const float freqs[] = {-99.0f, -2.75f, 0.0f, 5.0f, 40.0f, __builtin_inff(), __builtin_nanf("")};
    const float qs[] = {-1.0f, 0.0f, 0.51f, 7.99f, 1e6f, __builtin_inff(), __builtin_nanf("")};
    int32_t block[YVA_BLOCK];
    for (int type = 1; type <= 6; type++) {
        for (float f : freqs) {
            for (float q : qs) {
                yva_osc* o = filter_osc(type, 1000, 1);
                yva_global.controls[0]->filter_logfreq = f;
                yva_global.controls[0]->resonance = q;
                for (int b = 0; b < 4; b++) {
                    for (int i = 0; i < YVA_BLOCK; i++) block[i] = (i & 1) ? INT32_MAX : INT32_MIN;
                    yva_osc_filter(block, o, INT32_MAX);
                }
                yva_osc_filter_clear(o);
            }
        }
    }
    SUCCEED();  // the sanitizers watch the arithmetic
}

}  // namespace
