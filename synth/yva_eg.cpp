// Breakpoint envelopes: segments traversed from note-on, the last one from note-off.
#include "yva_eg.h"

#include <algorithm>

#include "yva_osc.h"
#include "yva_tables.h"

namespace {

// Turns an oscillator's breakpoint list into a level at one sample position. yva_eg_value finds
// the segment that the time since note-on or note-off falls in, interpolate deals with its ends
// and signs, and shape picks the curve. The level reached while the note is held is kept in
// eg_last and the release starts from there, so a note let go in mid-attack falls from where it
// was. Levels are Q23, segment lengths are in samples.
constexpr int32_t kOne = YVA_ONE;
constexpr int32_t kFloor = 1677;  // about -74 dB, the floor of the log-domain shapes

int32_t level_q23(float v) { return yva_q23(v); }

int32_t approach(int32_t f, int32_t m, float o) {
    int32_t x = yva_q23(o) >> 9;
    // At o = 1, x is 16384 and the exponent about -4.33, so e is about 0.05. The factor 8621 /
    // 8192 stretches the remaining 0.95 back to 1, which makes the curve land on m.
    int32_t e = yva_exp2((x * -35456) >> 4);
    int64_t scale = ((int64_t)((kOne - e) >> 9) * 8621) >> 13;
    return yva_sat_i64(f + ((((int64_t)m - f) >> 10) * scale >> 4));
}

int32_t linear(int32_t f, int32_t m, float o) {
    int64_t x = yva_q23(o) >> 9;
    return yva_sat_i64(f + ((x * (((int64_t)m - f) >> 10)) >> 4));
}

int32_t exponential(int32_t f, int32_t m, float o) {
    // Interpolating logarithms changes the level by equal ratios in equal times. kFloor stands in
    // for 0, which has no logarithm.
    int32_t lf = yva_log2(std::max(f, kFloor));
    int32_t lm = yva_log2(std::max(m, kFloor));
    return yva_exp2(lf + yva_sat_i32((double)(lm - lf) * o));
}

// Attack position of a level: 1 at about -70 dB and below, falling towards full scale.
int32_t attack_position(int32_t x) {
    float p = (float)yva_log2(x) * (1.0f / 8388608.0f) + 12.375f - 4.25f;
    if (p <= 0) return kOne;
    return std::max(yva_q23(1.0f - p / 9.375f), kFloor);
}

int32_t attack(int32_t f, int32_t m, float o) {
    int32_t lv = yva_log2(attack_position(f));
    int32_t lw = yva_log2(attack_position(m));
    float g = (float)yva_exp2(lv + yva_sat_i32((double)(lw - lv) * o)) * (1.0f / 8388608.0f);
    return yva_exp2(yva_sat_i32(((1.0 - g) * 9.375 + 4.25 - 12.375) * 8388608.0));
}

int32_t shape(uint8_t type, int32_t f, int32_t m, float o) {
    switch (type) {
        case YVA_EG_LINEAR: return linear(f, m, o);
        case YVA_EG_ATTACK: {
            int32_t fl = std::clamp(f, kFloor, kOne), ml = std::clamp(m, kFloor, kOne);
            // The attack curve serves rises only; a falling segment of this type takes the
            // exponential shape.
            return fl < ml ? attack(fl, ml, o) : exponential(fl, ml, o);
        }
        case YVA_EG_EXPONENTIAL: return exponential(f, m, o);
        default: return std::max(approach(f, m, o), 0);
    }
}

int32_t interpolate(uint8_t type, int32_t f, int32_t m, int64_t l, int64_t h, int64_t t) {
    // Gives the end level exactly and keeps a segment of no length from dividing by zero below.
    if (h == l || t == h || f == m) return m;
    float o = std::clamp((float)(t - l) / (float)(h - l), 0.0f, 1.0f);
    int32_t v;
    if (f <= 0 && m <= 0) {
        // Negative segments are the mirror image of positive ones.
        v = -shape(type, -std::max(f, -INT32_MAX), -std::max(m, -INT32_MAX), o);
    } else if (f < 0 || m < 0) {
        // A segment crossing zero has no log-domain form: the approach keeps its curve
        // without the floor at 0, the other shapes go straight.
        v = (type == YVA_EG_LINEAR || type == YVA_EG_ATTACK || type == YVA_EG_EXPONENTIAL) ? linear(f, m, o)
                                                                                           : approach(f, m, o);
    } else {
        v = shape(type, f, m, o);
    }
    // The log-domain floor can push a value out of the segment: from 0 to 1000 the exponential
    // shape yields about 1677, which is cut to 1000 here.
    return std::clamp(v, std::min(f, m), std::max(f, m));
}

}  // namespace

int32_t yva_eg_segment(uint8_t type, int32_t f, int32_t m, float o) {
    if (f == m) return m;
    return interpolate(type, f, m, 0, 1 << 24, (int64_t)(std::clamp(o, 0.0f, 1.0f) * (1 << 24)));
}

int32_t yva_eg_value(yva_osc* o, int k, int offset) {
    const int32_t* times = o->bp_times[k];
    const float* values = o->bp_values[k];
    int n = 0;
    while (n < o->bp_capacity[k] && times[n] != -1) n++;
    if (n == 0) {
        o->eg_last[k] = kOne;
        return kOne;
    }
    const int r = n - 1;  // the release breakpoint
    const uint32_t start = yva_now_samples();
    const uint8_t type = o->eg_type[k];

    if (o->note_on_time == YVA_NO_TIME) {
        if (o->note_off_time == YVA_NO_TIME) return kOne;
        // The unsigned difference survives a wrap of the sample counter; the signed cast makes a
        // note-off still ahead negative.
        int64_t t = (int32_t)(start + (uint32_t)offset - o->note_off_time);
        int64_t len = std::max(times[r], 0);
        int32_t m = level_q23(values[r]);
        if (t > len) {
            o->eg_last[k] = m;
            return m;
        }
        // eg_last is not written during the release, so each call measures from the same starting
        // level.
        return interpolate(type, o->eg_last[k], m, 0, len, t);
    }

    // With lengths 100, 200 and 50, t = 150 lies in the second segment (100 to 300) at o = 0.25.
    // From 300 on values[1] is held, and the 50 is the release.
    int64_t t = (int64_t)(int32_t)(start + (uint32_t)offset - o->note_on_time) + 1;
    int64_t end = 0;
    for (int j = 0; j < r; j++) {
        int64_t begin = end;
        end += std::max(times[j], 0);
        // A zero-length segment cannot match, so a first length of 0 starts the note at values[0].
        if (t < end) {
            int32_t f = j == 0 ? 0 : level_q23(values[j - 1]);
            int32_t v = interpolate(type, f, level_q23(values[j]), j == 0 ? 0 : begin, end, t);
            o->eg_last[k] = v;
            return v;
        }
    }
    // Past the last segment: hold the sustain level (full level when there is none).
    int32_t v = r >= 1 ? level_q23(values[r - 1]) : kOne;
    o->eg_last[k] = v;
    return v;
}
