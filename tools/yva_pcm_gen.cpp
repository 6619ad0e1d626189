// Build-time generator of the synthesizer's sample data: the 24 built-in PCM samples
// (pitched one-shots and single-cycle wavetable sets) and the 136-entry drum bank, all
// synthesised here from physical and analog-style models. Writes raw little-endian int16
// data files and one C++ source with the maps that includes them.
//
// usage: yva_pcm_gen OUT.cpp BUILTIN.bin BANK.bin
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 22050.0;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kBuiltinTotal = 270278;
constexpr uint32_t kBankTotal = 1867894;
constexpr int kWaveFrames = 64, kFrameLen = 256;

using Signal = std::vector<double>;

struct Rng {
    uint32_t s;
    double next() {  // uniform in -1..1
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return (double)s / 2147483648.0 - 1.0;
    }
};

double hz_of_note(double n) { return 440.0 * std::pow(2.0, (n - 69.0) / 12.0); }

// Second-order sections (RBJ cookbook forms).
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    double run(double x) {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

Biquad make_filter(char kind, double hz, double q) {
    double w = 2 * kPi * std::fmin(hz, kRate * 0.45) / kRate, c = std::cos(w), a = std::sin(w) / (2 * q);
    Biquad f;
    double a0 = 1 + a;
    switch (kind) {
        case 'l': f.b0 = f.b2 = (1 - c) / 2 / a0, f.b1 = (1 - c) / a0; break;
        case 'h': f.b0 = f.b2 = (1 + c) / 2 / a0, f.b1 = -(1 + c) / a0; break;
        default: f.b0 = a / a0, f.b1 = 0, f.b2 = -a / a0; break;  // band-pass, 0 dB peak
    }
    f.a1 = -2 * c / a0;
    f.a2 = (1 - a) / a0;
    return f;
}

void filter(Signal& x, char kind, double hz, double q) {
    Biquad f = make_filter(kind, hz, q);
    for (double& v : x) v = f.run(v);
}

// Exponential decay reaching -60 dB after t60 seconds.
double decay(double t, double t60) { return std::exp(-6.907755 * t / t60); }

void fade_tail(Signal& x, int n) {
    n = std::min<int>(n, (int)x.size());
    for (int i = 0; i < n; i++) x[x.size() - 1 - i] *= (double)i / n;
}

// Damped modes: sum of sines at f0 * ratio[k] with their own levels and decay times.
struct Mode {
    double ratio, level, t60;
};
Signal modal(size_t len, double f0, const std::vector<Mode>& modes, double attack_s = 0.001) {
    Signal x(len, 0.0);
    for (const Mode& m : modes) {
        double f = f0 * m.ratio;
        if (f >= kRate * 0.48) continue;
        for (size_t i = 0; i < len; i++) {
            double t = i / kRate;
            x[i] += m.level * std::sin(2 * kPi * f * t) * decay(t, m.t60);
        }
    }
    for (size_t i = 0; i < len && i < attack_s * kRate; i++) x[i] *= i / (attack_s * kRate);
    return x;
}

// Karplus-Strong string with a two-point average and a loss factor.
Signal string_pluck(size_t len, double f0, double loss, double brightness, Rng& r) {
    size_t period = (size_t)std::lround(kRate / f0);
    std::vector<double> line(period);
    double prev = 0;
    for (double& v : line) {  // pluck: noise smoothed by the brightness
        prev = prev + brightness * (r.next() - prev);
        v = prev;
    }
    Signal x(len);
    size_t p = 0;
    for (size_t i = 0; i < len; i++) {
        size_t q = (p + 1) % period;
        double out = line[p];
        line[p] = loss * 0.5 * (line[p] + line[q]);
        x[i] = out;
        p = q;
    }
    return x;
}

// Two-operator FM tone with a decaying index.
Signal fm_tone(size_t len, double f0, double ratio, double index, double index_t60, double t60) {
    Signal x(len);
    for (size_t i = 0; i < len; i++) {
        double t = i / kRate;
        double m = index * decay(t, index_t60) * std::sin(2 * kPi * f0 * ratio * t);
        x[i] = std::sin(2 * kPi * f0 * t + m) * decay(t, t60);
    }
    return x;
}

// Sine whose pitch falls exponentially from f_hi to f_lo with time constant tau.
Signal swept_sine(size_t len, double f_hi, double f_lo, double tau, double t60) {
    Signal x(len);
    double ph = 0;
    for (size_t i = 0; i < len; i++) {
        double t = i / kRate;
        double f = f_lo + (f_hi - f_lo) * std::exp(-t / tau);
        ph += 2 * kPi * f / kRate;
        x[i] = std::sin(ph) * decay(t, t60);
    }
    return x;
}

Signal noise(size_t len, Rng& r) {
    Signal x(len);
    for (double& v : x) v = r.next();
    return x;
}

// Six detuned square waves at inharmonic ratios: the metallic core of hats and cymbals.
Signal metallic(size_t len, double base) {
    static const double ratios[6] = {1.0, 1.4471, 1.6170, 1.9265, 2.5028, 2.6637};
    Signal x(len, 0.0);
    for (double rt : ratios) {
        double f = base * rt, ph = 0;
        for (size_t i = 0; i < len; i++) {
            ph += f / kRate;
            x[i] += (ph - std::floor(ph)) < 0.5 ? 1.0 : -1.0;
        }
    }
    return x;
}

void envelope(Signal& x, double attack_s, double t60) {
    for (size_t i = 0; i < x.size(); i++) {
        double t = i / kRate;
        double a = attack_s > 0 && t < attack_s ? t / attack_s : 1.0;
        x[i] *= a * decay(t, t60);
    }
}

void mix(Signal& dst, const Signal& src, double gain) {
    for (size_t i = 0; i < dst.size() && i < src.size(); i++) dst[i] += gain * src[i];
}

void saturate(Signal& x, double drive) {
    if (drive <= 1.0) return;
    for (double& v : x) v = std::tanh(v * drive) / std::tanh(drive);
}

// Scales to the given peak (of full scale) and converts to int16.
void append_normalised(std::vector<int16_t>& out, Signal x, double peak) {
    double m = 1e-12;
    for (double v : x) m = std::fmax(m, std::fabs(v));
    for (double v : x) out.push_back((int16_t)std::lround(v / m * peak * 32767.0));
}

struct MapEntry {
    uint32_t offset, length, loop_start, loop_end;
    int base_note;
    std::string name;
};

// Built-in one-shots: pitched instruments and a few tuned percussion sounds.
Signal builtin_one_shot(int index, size_t len, double note, Rng& r) {
    const double f0 = hz_of_note(note);
    Signal x;
    switch (index) {
        case 0: x = string_pluck(len, f0, 0.9985, 0.6, r); break;  // plucked string
        case 1:                                                    // marimba bar
            x = modal(len, f0, {{1, 1, 0.9}, {3.93, 0.35, 0.25}, {9.2, 0.1, 0.08}});
            break;
        case 2:  // bell
            x = modal(len, f0,
                      {{0.5, 0.4, 3.0},
                       {1, 1, 2.2},
                       {1.19, 0.6, 1.8},
                       {1.56, 0.5, 1.4},
                       {2.0, 0.45, 1.2},
                       {2.51, 0.3, 0.9},
                       {3.01, 0.2, 0.7}});
            break;
        case 3: x = modal(len, f0 * 2, {{1, 1, 1.1}, {2.76, 0.4, 0.5}, {5.4, 0.2, 0.25}}); break;  // glockenspiel
        case 4: {                                                                                  // vibraphone
            x = modal(len, f0, {{1, 1, 2.5}, {4.0, 0.3, 0.9}, {10.0, 0.08, 0.3}});
            for (size_t i = 0; i < len; i++) x[i] *= 0.75 + 0.25 * std::cos(2 * kPi * 5.5 * i / kRate);
            break;
        }
        case 5: {  // bass pluck, an octave down, darker
            x = string_pluck(len, f0 / 2, 0.997, 0.25, r);
            filter(x, 'l', 1800, 0.7);
            break;
        }
        case 6: {  // electric piano: FM with a bell-like attack
            x = fm_tone(len, f0, 1.0, 1.8, 0.4, 2.2);
            mix(x, fm_tone(len, f0, 14.0, 0.6, 0.05, 0.3), 0.15);
            break;
        }
        case 7: x = string_pluck(len, f0, 0.9992, 0.85, r); break;  // harp
        case 8:                                                     // kalimba
            x = modal(len, f0, {{1, 1, 0.7}, {5.9, 0.25, 0.12}, {13.5, 0.08, 0.05}});
            break;
        case 9:  // steel drum
            x = modal(len, f0, {{1, 1, 0.9}, {2.0, 0.6, 0.7}, {3.0, 0.3, 0.5}, {4.02, 0.15, 0.3}}, 0.003);
            break;
        case 10: {  // clavinet-like: bright pulse string
            x = string_pluck(len, f0, 0.995, 1.0, r);
            filter(x, 'h', 300, 0.7);
            saturate(x, 2.5);
            break;
        }
        case 11: x = modal(len, f0 * 2, {{1, 1, 0.9}, {3.0, 0.2, 0.3}, {6.1, 0.1, 0.15}}); break;  // music box
        case 12:                                                                                   // toms (12-14)
        case 13:
        case 14: {
            x = swept_sine(len, f0 * 1.6, f0, 0.04, 0.45 + 0.1 * (index - 12));
            Signal n = noise(len, r);
            filter(n, 'b', f0 * 4, 1.0);
            envelope(n, 0.0, 0.08);
            mix(x, n, 0.5);
            break;
        }
        case 15: {  // short high blip
            x = modal(len, f0, {{1, 1, 0.05}});
            break;
        }
        case 16: {  // wood block
            x = modal(len, f0, {{1, 1, 0.08}, {2.7, 0.5, 0.04}});
            break;
        }
        case 17: {  // cowbell: two squares through a band-pass
            x = metallic(len, f0 * 0.5);
            Signal sq = modal(len, f0, {{1, 1, 0.5}, {1.48, 0.8, 0.4}});
            filter(x, 'b', f0 * 2, 3.0);
            envelope(x, 0.0, 0.3);
            mix(x, sq, 2.0);
            break;
        }
        default: {  // conga
            x = swept_sine(len, f0 * 1.15, f0, 0.02, 0.25);
            Signal n = noise(len, r);
            filter(n, 'b', 2500, 1.5);
            envelope(n, 0.0, 0.02);
            mix(x, n, 0.4);
            break;
        }
    }
    fade_tail(x, (int)std::min<size_t>(len / 8, 256));
    return x;
}

// One single-cycle frame of wavetable set w at morph position p (0..1): a band-limited
// harmonic sum of at most 48 harmonics.
Signal wavetable_frame(int w, double p) {
    Signal x(kFrameLen, 0.0);
    for (int k = 1; k <= 48; k++) {
        double a = 0;
        switch (w) {
            case 0: a = k == 1 ? 1.0 : (k <= 1 + p * 47 ? 1.0 / k : 0.0); break;  // sine to saw
            case 1: {                                                             // pulse width sweep
                double d = 0.5 - 0.45 * p;
                a = std::sin(kPi * k * d) / k;
                break;
            }
            case 2: {  // vowel-like formant moving up
                double fc = 2 + p * 20;
                a = std::exp(-std::pow((k - fc) / 2.5, 2)) + 0.6 / k;
                break;
            }
            case 3: a = (k % 2) ? (k <= 1 + p * 47 ? 1.0 / k : 0.0) : 0.0; break;  // sine to square
            default: {                                                             // a spectral comb sweeping through
                double c = std::cos(kPi * k * (0.1 + 0.4 * p));
                a = c * c / std::sqrt((double)k);
                break;
            }
        }
        if (a == 0) continue;
        for (int j = 0; j < kFrameLen; j++) x[j] += a * std::sin(2 * kPi * k * j / kFrameLen);
    }
    return x;
}

void builtin_set(std::vector<int16_t>& data, std::vector<MapEntry>& map) {
    struct Shot {
        const char* name;
        uint32_t length;
        int note;
    };
    static const Shot shots[19] = {
        {"pluck", 16000, 60},     {"marimba", 9000, 60},     {"bell", 20000, 60},     {"glockenspiel", 12000, 60},
        {"vibes", 20000, 60},     {"bass pluck", 11000, 60}, {"e-piano", 16000, 60},  {"harp", 14000, 60},
        {"kalimba", 8000, 60},    {"steel drum", 9000, 60},  {"clav", 6000, 60},      {"music box", 10000, 60},
        {"low tom", 8000, 45},    {"high tom", 7000, 52},    {"floor tom", 9000, 41}, {"blip", 1500, 90},
        {"wood block", 2500, 61}, {"cowbell", 5000, 67},     {"conga", 0, 59}};
    uint32_t fixed = 0;
    for (const Shot& s : shots) fixed += s.length;
    const uint32_t tables = 5 * kWaveFrames * kFrameLen;
    Rng r{0x1234567u};
    for (int i = 0; i < 19; i++) {
        uint32_t len = shots[i].length ? shots[i].length : kBuiltinTotal - tables - fixed;
        map.push_back({(uint32_t)data.size(), len, 0, 0, shots[i].note, shots[i].name});
        append_normalised(data, builtin_one_shot(i, len, shots[i].note, r), 0.9);
    }
    static const char* sets[5] = {"sine-saw table", "pulse-width table", "formant table", "sine-square table",
                                  "comb table"};
    for (int w = 0; w < 5; w++) {
        map.push_back({(uint32_t)data.size(), kWaveFrames * kFrameLen, 0, kWaveFrames * kFrameLen, 69, sets[w]});
        for (int f = 0; f < kWaveFrames; f++) append_normalised(data, wavetable_frame(w, f / 63.0), 0.9);
    }
}

// Drum kit voices; the kit changes pitch, decay, noise colour and drive.
struct Kit {
    const char* name;
    double pitch, length, noise_tone, drive, room;
};

Signal drum(int note, size_t len, const Kit& k, Rng& r) {
    const double T = len / kRate;
    Signal x(len, 0.0);
    auto noise_burst = [&](char kind, double hz, double q, double attack, double t60) {
        Signal n = noise(len, r);
        filter(n, kind, hz, q);
        envelope(n, attack, t60);
        return n;
    };
    auto tom = [&](double hz) {
        x = swept_sine(len, hz * k.pitch * 1.5, hz * k.pitch, 0.05, T * 0.8);
        mix(x, noise_burst('b', hz * 5, 1.0, 0, 0.05), 0.25);
    };
    switch (note) {
        case 35:
        case 36: {  // kicks
            double lo = (note == 35 ? 45 : 55) * k.pitch;
            x = swept_sine(len, lo * 4, lo, 0.03, T * 0.9);
            mix(x, noise_burst('l', 3000, 0.7, 0, 0.01), 0.3);
            break;
        }
        case 37: {  // side stick
            x = modal(len, 1, {{1600 * k.pitch, 1, 0.05}, {800 * k.pitch, 0.6, 0.08}});
            mix(x, noise_burst('h', 2000, 0.7, 0, 0.02), 0.5);
            break;
        }
        case 38:
        case 40: {  // snares
            double f = (note == 38 ? 185 : 215) * k.pitch;
            x = swept_sine(len, f * 1.3, f, 0.01, 0.15);
            mix(x, noise_burst('b', 5000 * k.noise_tone, 0.6, 0, T * 0.7), note == 38 ? 1.1 : 1.4);
            break;
        }
        case 39: {  // hand clap: four bursts then a tail
            Signal n = noise(len, r);
            filter(n, 'b', 1100 * k.noise_tone, 1.8);
            for (size_t i = 0; i < len; i++) {
                double t = i / kRate, e = decay(t - 0.03 > 0 ? t - 0.03 : 0, T * 0.6);
                for (int b = 0; b < 3; b++)
                    if (t >= b * 0.01 && t < b * 0.01 + 0.01) e = std::fmax(e, decay(t - b * 0.01, 0.02));
                x[i] = n[i] * e;
            }
            break;
        }
        case 41: tom(75); break;
        case 43: tom(90); break;
        case 45: tom(110); break;
        case 47: tom(130); break;
        case 48: tom(155); break;
        case 50: tom(185); break;
        case 42:
        case 44:
        case 46: {  // hi-hats: metallic squares and noise, high-passed
            x = metallic(len, 330 * k.pitch);
            mix(x, noise(len, r), 2.0);
            filter(x, 'b', 10000 * k.noise_tone, 0.8);
            filter(x, 'h', 7000, 0.7);
            envelope(x, 0.0005, note == 46 ? T * 0.8 : note == 44 ? 0.12 : 0.07);
            break;
        }
        case 49:
        case 52:
        case 55: {  // crash, china, splash
            x = metallic(len, (note == 52 ? 410 : 370) * k.pitch);
            mix(x, noise(len, r), note == 52 ? 1.0 : 3.0);
            filter(x, 'h', note == 55 ? 5000 : 3500, 0.7);
            envelope(x, 0.001, T * 0.9);
            if (note == 52) saturate(x, 3.0);
            break;
        }
        case 51:
        case 53: {  // ride and its bell
            Signal m = metallic(len, 560 * k.pitch);
            filter(m, 'b', note == 53 ? 3000 : 6500, note == 53 ? 3.0 : 1.0);
            x = modal(len, 1, {{note == 53 ? 2050 * k.pitch : 3300 * k.pitch, 0.6, T * 0.9}});
            mix(x, m, 0.3);
            mix(x, noise_burst('h', 6000, 0.7, 0, T * 0.6), 0.2);
            envelope(x, 0.0, T);
            break;
        }
        case 54: {  // tambourine: jingle bursts
            x = metallic(len, 1200 * k.pitch);
            mix(x, noise(len, r), 2.0);
            filter(x, 'h', 6000, 0.9);
            for (size_t i = 0; i < len; i++) {
                double t = i / kRate;
                x[i] *= decay(t, T * 0.7) * (0.6 + 0.4 * std::fabs(std::sin(2 * kPi * 18 * t)));
            }
            break;
        }
        default: {  // 56 cowbell
            x = modal(len, 1, {{560 * k.pitch, 1, 0.4}, {845 * k.pitch, 0.8, 0.35}});
            saturate(x, 2.0);
            filter(x, 'b', 2600 * k.pitch, 1.2);
            break;
        }
    }
    saturate(x, k.drive);
    if (k.room > 0) {  // a few early reflections
        Signal dry = x;
        const double delays[4] = {0.011, 0.019, 0.027, 0.041};
        for (int d = 0; d < 4; d++) {
            size_t off = (size_t)(delays[d] * kRate);
            for (size_t i = off; i < len; i++) x[i] += k.room * std::pow(0.7, d) * dry[i - off];
        }
    }
    fade_tail(x, (int)std::min<size_t>(len / 6, 512));
    return x;
}

// Effects at base note 60 after the kits.
Signal bank_extra(int index, size_t len, Rng& r) {
    Signal x(len, 0.0);
    switch (index) {
        case 0: {  // orchestral hit: stacked saw-like FM tones
            for (double n : {48.0, 55.0, 60.0, 64.0, 67.0})
                mix(x, fm_tone(len, hz_of_note(n), 1.0, 3.0, 0.3, 0.8), 0.3);
            break;
        }
        case 1: {  // reverse cymbal
            Signal m = metallic(len, 380);
            mix(m, noise(len, r), 3.0);
            filter(m, 'h', 4000, 0.7);
            for (size_t i = 0; i < len; i++) x[i] = m[i] * std::pow((double)i / len, 3.0);
            break;
        }
        case 2: {  // noise sweep up
            Signal n = noise(len, r);
            Biquad f;
            for (size_t i = 0; i < len; i++) {
                if (i % 32 == 0) f = make_filter('b', 200 * std::pow(40.0, (double)i / len), 4.0), f.z1 = f.z2 = 0;
                x[i] = f.run(n[i]) * std::sin(kPi * i / len);
            }
            break;
        }
        default: x = swept_sine(len, 3000, 80, 0.05, len / kRate); break;  // laser zap
    }
    return x;
}

void bank_set(std::vector<int16_t>& data, std::vector<MapEntry>& map) {
    static const Kit kits[6] = {{"standard", 1.0, 1.0, 1.0, 1.0, 0.0}, {"room", 0.95, 1.2, 0.9, 1.0, 0.35},
                                {"power", 0.9, 1.1, 0.8, 3.0, 0.2},    {"electronic", 1.1, 0.8, 1.2, 1.5, 0.0},
                                {"analog", 0.85, 1.4, 1.1, 1.2, 0.0},  {"jazz", 1.05, 0.9, 0.7, 1.0, 0.15}};
    // Nominal lengths (s) of GM notes 35..56.
    static const double seconds[22] = {0.6, 0.5,  0.15, 0.45, 0.4,  0.4, 0.8, 0.15, 0.7, 0.2, 0.6,
                                       0.8, 0.55, 0.5,  2.0,  0.45, 1.6, 1.6, 1.2,  0.5, 1.0, 0.35};
    static const char* names[22] = {"kick 2",        "kick",       "side stick",     "snare",     "clap",    "snare 2",
                                    "low floor tom", "closed hat", "high floor tom", "pedal hat", "low tom", "open hat",
                                    "low-mid tom",   "hi-mid tom", "crash",          "high tom",  "ride",    "china",
                                    "ride bell",     "tambourine", "splash",         "cowbell"};
    static const char* extras[4] = {"orchestra hit", "reverse cymbal", "noise sweep", "zap"};
    std::vector<double> nominal;
    for (const Kit& k : kits)
        for (double s : seconds) nominal.push_back(s * k.length);
    for (int e = 0; e < 4; e++) nominal.push_back(1.0);
    double sum = 0;
    for (double s : nominal) sum += s;
    const double scale = kBankTotal / (sum * kRate);
    std::vector<uint32_t> lengths;
    uint32_t used = 0;
    for (size_t i = 0; i + 1 < nominal.size(); i++) {
        lengths.push_back((uint32_t)(nominal[i] * kRate * scale));
        used += lengths.back();
    }
    lengths.push_back(kBankTotal - used);
    Rng r{0xBADC0DEu};
    size_t n = 0;
    for (const Kit& k : kits) {
        for (int d = 0; d < 22; d++, n++) {
            map.push_back({(uint32_t)data.size(), lengths[n], 0, 0, 35 + d, std::string(k.name) + " " + names[d]});
            append_normalised(data, drum(35 + d, lengths[n], k, r), 0.95);
        }
    }
    for (int e = 0; e < 4; e++, n++) {
        map.push_back({(uint32_t)data.size(), lengths[n], 0, 0, 60, extras[e]});
        append_normalised(data, bank_extra(e, lengths[n], r), 0.9);
    }
}

bool write_bin(const char* path, const std::vector<int16_t>& data) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    for (int16_t v : data) {
        uint8_t b[2] = {(uint8_t)(v & 0xFF), (uint8_t)((uint16_t)v >> 8)};
        std::fwrite(b, 1, 2, f);
    }
    return std::fclose(f) == 0;
}

void emit_map(FILE* out, const char* name, const std::vector<MapEntry>& map) {
    std::fprintf(out, "const yva_pcm_map_entry %s[%zu] = {\n", name, map.size());
    for (const MapEntry& e : map)
        std::fprintf(out, "  {%u, %u, %u, %u, %d},  // %s\n", e.offset, e.length, e.loop_start, e.loop_end, e.base_note,
                     e.name.c_str());
    std::fprintf(out, "};\n");
}

void emit_incbin(FILE* out, const char* symbol, const char* path, size_t bytes) {
    std::fprintf(out,
                 "__asm__(\".section .rodata\\n.balign 16\\n.global %s\\n.hidden %s\\n.type %s, @object\\n.size %s, "
                 "%zu\\n%s:\\n.incbin \\\"%s\\\"\\n.previous\\n\");\n",
                 symbol, symbol, symbol, symbol, bytes, symbol, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.cpp BUILTIN.bin BANK.bin\n", argv[0]);
        return 2;
    }
    std::vector<int16_t> builtin, bank;
    std::vector<MapEntry> builtin_map, bank_map;
    builtin_set(builtin, builtin_map);
    bank_set(bank, bank_map);
    if (builtin.size() != kBuiltinTotal || bank.size() != kBankTotal || builtin_map.size() != 24 ||
        bank_map.size() != 136) {
        std::fprintf(stderr, "yva_pcm_gen: wrong sizes %zu %zu\n", builtin.size(), bank.size());
        return 1;
    }
    if (!write_bin(argv[2], builtin) || !write_bin(argv[3], bank)) {
        std::perror("yva_pcm_gen");
        return 1;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Generated by yva_pcm_gen; do not edit.\n#include \"yva_pcm_data.h\"\n\n");
    emit_map(out, "yva_pcm_builtin_map", builtin_map);
    emit_map(out, "yva_pcm_bank_map", bank_map);
    emit_incbin(out, "yva_pcm_builtin_data", argv[2], builtin.size() * 2);
    emit_incbin(out, "yva_pcm_bank_data", argv[3], bank.size() * 2);
    return std::fclose(out) == 0 ? 0 : 1;
}
