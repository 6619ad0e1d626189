// Breakpoint envelopes against the shapes' formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "synth_test_util.h"

namespace {

// Envelope levels are integers with 23 fraction bits, so 2^23 = 8388608 stands for 1.0.
constexpr double kOne = 8388608.0;

// Exponential approach to m. At o = 1 the curve has covered only 1 - 2^-4.328 = 0.950 of the way,
// and the factor 8621 / 8192 = 1.052 stretches that to almost exactly 1. Results below 0 are
// clamped, so this form does not serve negative targets.
double approach(double f, double m, double o) {
    return std::max(0.0, f + (m - f) * (1 - std::exp2(-4.328125 * o)) * 8621 / 8192);
}
double linear(double f, double m, double o) { return f + (m - f) * o; }
// Straight line between the logarithms of the two levels. Both are raised to about 0.0002 first,
// because the logarithm of 0 is not finite.
double exponential(double f, double m, double o) {
    const double lo = 1677 / kOne;
    f = std::max(f, lo);
    m = std::max(m, lo);
    return std::exp2(std::log2(f) + (std::log2(m) - std::log2(f)) * o);
}
// Maps a level to a position that falls as the level rises: level 1 gives 1 - 8.125 / 9.375 =
// 0.133, and levels up to 2^-8.125, about 0.0036, give 1.
double attack_position(double x) {
    double p = std::log2(x) + 12.375 - 4.25;
    return p > 0 ? std::max(1 - p / 9.375, 1677 / kOne) : 1.0;
}
double attack(double f, double m, double o) {
    double v = attack_position(f), w = attack_position(m);
    double g = std::exp2(std::log2(v) + o * (std::log2(w) - std::log2(v)));
    return std::exp2((1 - g) * 9.375 + 4.25 - 12.375);
}

class SynthEnvelope : public SynthEngine {
protected:
    yva_osc* o = nullptr;
    void SetUp() override {
        SynthEngine::SetUp();
        o = synth_play(0, YVA_WAVE_SINE, 440);
    }
    // Gives envelope k of oscillator 0 the listed breakpoints, each a duration and a level.
    void set(int k, uint8_t type, std::initializer_list<std::pair<int, float>> bps) {
        yva_bp_capacity caps{k == 0 ? (int)bps.size() : 0, k == 1 ? (int)bps.size() : 0};
        ASSERT_TRUE(yva_osc_ensure(0, &caps));
        // Fetched again after yva_osc_ensure, so the writes below go to the oscillator now in the
        // table.
        o = yva_global.oscs[0];
        // Clears the whole capacity, which can exceed the new list, so breakpoints from an earlier
        // call do not survive behind it.
        for (int j = 0; j < o->bp_capacity[k]; j++) {
            o->bp_times[k][j] = -1;
            o->bp_values[k][j] = NAN;
        }
        int j = 0;
        for (auto [t, v] : bps) {
            o->bp_times[k][j] = t;
            o->bp_values[k][j++] = v;
        }
        o->eg_type[k] = type;
    }
    // Level at a sample time after note-on (note-on at sample 0).
    double at(int k, uint32_t t) {
        // Splits t into a block number and an offset in that block: 1000 becomes block 15, offset
        // 40.
        yva_global.block_counter = t / 64;
        return yva_eg_value(o, k, (int)(t % 64)) / kOne;
    }
    void release_at(uint32_t t) {
        // The note-on time is cleared as well, so the oscillator counts as released and no longer
        // as held.
        o->note_on_time = YVA_NO_TIME;
        o->note_off_time = t;
    }
};

TEST_F(SynthEnvelope, DefaultJumpsToOneAndToZero) {
    EXPECT_DOUBLE_EQ(at(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(at(0, 5000), 1.0);
    release_at(6400);
    EXPECT_DOUBLE_EQ(at(0, 6400), 0.0);
    EXPECT_DOUBLE_EQ(at(0, 9000), 0.0);
    // No breakpoints: 1.0 throughout.
    set(1, 0, {});
    EXPECT_DOUBLE_EQ(at(1, 100), 1.0);
}

TEST_F(SynthEnvelope, SegmentsFollowTheirFormulas) {
    // Attack 0 -> 1 over 4410, decay to 0.5 over 2205, sustain, release to 0 over 8820.
    const uint32_t times[] = {0, 1, 1000, 2205, 4409, 4410, 5000, 6000, 6615, 7000, 20000};
    // Times add up: the decay ends at 4410 + 2205 = 6615. The last breakpoint is the release, so a
    // held note stays at 0.5 however late it is sampled.
    for (uint8_t type : {YVA_EG_APPROACH, YVA_EG_LINEAR, YVA_EG_ATTACK, YVA_EG_EXPONENTIAL}) {
        set(0, type, {{4410, 1.0f}, {2205, 0.5f}, {8820, 0.0f}});
        for (uint32_t t : times) {
            double s = t + 1.0;  // the held envelope runs one sample ahead
            double want;
            // Because of the one-sample lead, t = 4409 gives s = 4410 and is already checked
            // against the start of the decay.
            if (s < 4410) {
                double u = s / 4410;
                want = type == YVA_EG_APPROACH ? approach(0, 1, u)
                       : type == YVA_EG_LINEAR ? linear(0, 1, u)
                       : type == YVA_EG_ATTACK ? attack(1677 / kOne, 1, u)
                                               : exponential(0, 1, u);
            } else if (s < 6615) {
                // The attack shape has its own curve only while rising; its decay is expected to
                // match the exponential one.
                double u = (s - 4410) / 2205;
                want = type == YVA_EG_APPROACH ? approach(1, 0.5, u)
                       : type == YVA_EG_LINEAR ? linear(1, 0.5, u)
                                               : exponential(1, 0.5, u);
            } else {
                want = 0.5;
            }
            // The fixed part of the tolerance matters near level 0, where the relative part
            // shrinks to nothing.
            EXPECT_NEAR(at(0, t), want, 2e-3 * want + 5e-4) << "type " << (int)type << " t " << t;
        }
    }
}

TEST_F(SynthEnvelope, ReleaseStartsFromTheLastHeldLevel) {
    for (uint8_t type : {YVA_EG_APPROACH, YVA_EG_LINEAR, YVA_EG_EXPONENTIAL}) {
        set(0, type, {{44100, 1.0f}, {4410, 0.0f}});
        // The previous pass left the note released, so it is put back to held from sample 0.
        o->note_on_time = 0;
        o->note_off_time = YVA_NO_TIME;
        // This call must come before release_at: it is the last evaluation while held, and the
        // release has to start from its level although the note ends 64 samples later, at 6464.
        double held = at(0, 6400);  // a note released during its attack
        release_at(6464);
        for (uint32_t dt : {0u, 1000u, 2205u, 4409u}) {
            double u = dt / 4410.0;
            double want = type == YVA_EG_APPROACH ? approach(held, 0, u)
                          : type == YVA_EG_LINEAR ? linear(held, 0, u)
                                                  : exponential(held, 0, u);
            EXPECT_NEAR(at(0, 6464 + dt), want, 2e-3 * want + 2e-4) << (int)type << " " << dt;
        }
        EXPECT_EQ(at(0, 6464 + 4410), 0.0);  // exactly the release level at its end
        EXPECT_EQ(at(0, 6464 + 9000), 0.0);
    }
}

TEST_F(SynthEnvelope, OneBreakpointHoldsFullLevel) {
    set(0, YVA_EG_LINEAR, {{4410, 0.25f}});
    // A single breakpoint is the release, leaving nothing to shape the held part, which stays at
    // 1.
    EXPECT_DOUBLE_EQ(at(0, 10), 1.0);
    EXPECT_DOUBLE_EQ(at(0, 100000), 1.0);
    release_at(128);
    // Halfway from 1 to 0.25 is 0.625; past the end of the release the level stays at 0.25.
    EXPECT_NEAR(at(0, 128 + 2205), 0.625, 1e-3);
    EXPECT_DOUBLE_EQ(at(0, 128 + 5000), 0.25);
    // Not held and never released: full level.
    o->note_off_time = YVA_NO_TIME;
    EXPECT_DOUBLE_EQ(at(0, 10), 1.0);
}

TEST_F(SynthEnvelope, ExponentialFallToZeroEndsAtItsFloor) {
    set(0, YVA_EG_EXPONENTIAL, {{0, 1.0f}, {2000, 0.0f}});
    EXPECT_EQ(at(0, 0), 1.0);
    release_at(0);
    // Halfway along a logarithmic line from 1 to the floor is the square root of the floor, about
    // 0.014. The level nears the floor at sample 1999 and only the end of the segment makes it
    // exactly 0.
    EXPECT_NEAR(at(0, 1000), std::sqrt(1677 / kOne), 1e-4);
    EXPECT_NEAR(at(0, 1999), 1677 / kOne, 3e-6);
    EXPECT_EQ(at(0, 2000), 0.0);
}

TEST_F(SynthEnvelope, ShapesStayBetweenTheirEndLevels) {
    // Covers crossings of zero in both directions, purely negative levels, a start above full
    // scale and levels around the exponential floor.
    struct {
        float f, m;
    } pairs[] = {{0.5f, -0.5f}, {-0.5f, 0.5f}, {-1.0f, -0.1f}, {0.0f, 0.002f},    {0.001f, 0.003f},
                 {0.0f, 1.0f},  {1.0f, 0.0f},  {2.0f, 0.5f},   {0.0001f, 0.0002f}};
    for (uint8_t type = 0; type < 6; type++) {
        for (const auto& p : pairs) {
            int32_t f = yva_q23(p.f), m = yva_q23(p.m);
            int32_t prev = f;
            for (int i = 0; i <= 64; i++) {
                int32_t v = yva_eg_segment(type, f, m, i / 64.0f);
                ASSERT_GE(v, std::min(f, m)) << (int)type << " " << p.f << "->" << p.m << " at " << i;
                ASSERT_LE(v, std::max(f, m)) << (int)type << " " << p.f << "->" << p.m << " at " << i;
                // Every shape moves one way only.
                if (m > f) {
                    // Allows steps of up to 2 units of 2^-23 in the wrong direction, room for
                    // rounding but not for a visible dip.
                    ASSERT_GE(v, prev - 2) << (int)type << " " << p.f << "->" << p.m;
                } else {
                    ASSERT_LE(v, prev + 2) << (int)type << " " << p.f << "->" << p.m;
                }
                prev = v;
            }
            // The end has to be exact rather than near, so that the next segment starts without a
            // jump.
            EXPECT_EQ(yva_eg_segment(type, f, m, 1.0f), m);
        }
    }
    // Mirrored linear segment passes 0 at its middle.
    EXPECT_NEAR(yva_eg_segment(YVA_EG_LINEAR, yva_q23(0.5f), yva_q23(-0.5f), 0.5f), 0, 64);
    // Falling from -0.5 to -1 has to mirror rising from 0.5 to 1. The expected value is the
    // negated positive case because approach clamps at 0.
    EXPECT_NEAR(yva_eg_segment(YVA_EG_APPROACH, yva_q23(-0.5f), yva_q23(-1.0f), 0.5f) / kOne, -approach(0.5, 1, 0.5),
                1e-3);
}

// eg0 and eg1 feed the control inputs at the block start; the amplitude ramps towards
// the value at the block end.
TEST_F(SynthEnvelope, ControlUpdateUsesBlockStartAndEnd) {
    set(0, YVA_EG_LINEAR, {{6400, 1.0f}, {0, 0.0f}});
    // Block 10 starts at sample 640 and ends at 704. With the held envelope one sample ahead, that
    // gives 641 / 6400 = 0.100 for prev_amp and 705 / 6400 = 0.110 for amp.
    yva_global.block_counter = 10;
    o->control_stamp = YVA_NO_TIME;
    yva_osc_control_update(0);
    const yva_osc_control* c = yva_global.controls[0];
    EXPECT_NEAR(c->prev_amp, 641 / 6400.0, 1e-3);
    EXPECT_NEAR(c->amp, 705 / 6400.0, 1e-3);
}

}  // namespace
