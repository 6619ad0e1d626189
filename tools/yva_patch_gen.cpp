// Build-time generator of the 391 built-in patch texts, from per-family parameter tables:
// 128 analog voices (0-127), 128 FM voices (128-255), the piano (256), a synth template
// with controller mappings (257, also 258 = 384) and seven drum kits (384-390) over the
// sample bank's map (six kits of GM notes 35-56, four effects).
//
// usage: yva_patch_gen OUT.cpp
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kPatches = 391;

std::string num(double v) {
    char b[32];
    // At most three decimals, no trailing zeros: the wire format's compact numbers.
    std::snprintf(b, sizeof b, "%.3f", v);
    std::string s = b;
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    char b[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(b, sizeof b, f, ap);
    va_end(ap);
    return b;
}

// A deterministic spread in -1..1 for variation v of parameter k.
double spread(int v, int k) {
    const double x = std::sin(12.9898 * (v + 1) + 78.233 * (k + 1)) * 43758.5453;
    return 2.0 * (x - std::floor(x)) - 1.0;
}

// Envelope text: attack to 1, decay to sustain, release to 0 (times in ms).
std::string adsr(double a, double d, double s, double r) {
    return num(a) + ",1," + num(d) + "," + num(s) + "," + num(r) + ",0";
}

struct Analog {
    const char* family;
    double attack, decay, sustain, release;  // amplitude envelope, ms
    double cutoff, env_oct, keytrack, resonance;
    double fattack, fdecay, fsustain, frelease;  // filter envelope
    double pulse, saw, sub, noise;               // levels of oscillators 2 (pulse), 3 (saw), 4 (pulse), 5 (noise)
    double detune_cents, duty, pwm, vibrato, lfo_hz, chorus;
};

const Analog kAnalog[8] = {
    {"bass", 2, 300, 0.6, 120, 180, 3.0, 0.3, 2.5, 1, 180, 0.1, 120, 0.45, 0.5, 0.5, 0.0, 4, 0.5, 0.0, 0.0, 5, 0.0},
    {"lead", 5, 200, 0.8, 250, 900, 2.0, 0.5, 1.8, 5, 300, 0.4, 250, 0.4, 0.5, 0.3, 0.0, 8, 0.35, 0.1, 0.004, 5.5, 0.0},
    {"pad", 600,  800, 0.8,  1200, 500, 1.5, 0.4, 0.9,   800, 1500, 0.5,
     1200,  0.35, 0.4, 0.35, 0.04, 12,  0.5, 0.2, 0.002, 0.3, 0.4},
    {"strings", 250, 600, 0.85, 700,  1400, 1.0,  0.5,  0.8,   300, 900, 0.6,
     700,       0.3, 0.5, 0.3,  0.02, 10,   0.45, 0.15, 0.003, 5.0, 0.3},
    {"brass", 60,  300,  0.75, 250, 500, 2.5, 0.5, 1.2,   80,  400, 0.45,
     250,     0.3, 0.55, 0.3,  0.0, 5,   0.4, 0.0, 0.002, 5.0, 0.1},
    {"keys", 3,   900,  0.35, 400, 1500, 1.5, 0.6, 1.0, 2,   700, 0.3,
     400,    0.5, 0.35, 0.35, 0.0, 3,    0.3, 0.0, 0.0, 4.0, 0.2},
    {"pluck", 1,    350,  0.0, 300,  700, 3.5,  0.6, 1.5, 1,   250, 0.0,
     300,     0.45, 0.45, 0.3, 0.02, 6,   0.25, 0.0, 0.0, 3.0, 0.1},
    {"sweep", 300,  2000, 0.7,  1500, 300, 4.0, 0.2, 3.5,   1500, 3000, 0.2,
     1500,    0.35, 0.4,  0.35, 0.15, 15,  0.5, 0.3, 0.006, 0.2,  0.3},
};

std::string analog_patch(int p) {
    const Analog& a = kAnalog[p / 16];
    const int v = p % 16;
    auto var = [&](double x, int k, double amount) { return x * (1.0 + amount * spread(v, k)); };
    std::string t = "v1w4a1,,0,1Zv0w20c2L1G4Zv2w1c3L1Zv3w3c4L1Zv4w1c5L1Zv5w5L1Z";
    t += "v1f" + num(var(a.lfo_hz, 0, 0.4)) + "Z";
    const double cut = var(a.cutoff, 1, 0.5);
    t += "v0A" + adsr(var(a.attack, 2, 0.5), var(a.decay, 3, 0.4), a.sustain, var(a.release, 4, 0.4));
    t += "B" + adsr(var(a.fattack, 5, 0.5), var(a.fdecay, 6, 0.4), a.fsustain, var(a.frelease, 7, 0.4));
    t += "F" + num(cut) + "," + num(a.keytrack) + ",0,0," + num(var(a.env_oct, 8, 0.3)) + ",0.2";
    t += "R" + num(var(a.resonance, 9, 0.3)) + "Z";
    const double cents = var(a.detune_cents, 10, 0.5);
    const double vib = a.vibrato;
    // Oscillator levels hold their sum below 1 whatever the mix.
    const double level = 0.7;
    t += "v2a" + num(level * var(a.pulse, 11, 0.2)) + ",0,0,0f" + num(440.0 * std::exp2(cents / 1200.0)) + ",1,,,," +
         num(vib) + "d" + num(a.duty) + ",,,,," + num(a.pwm) + "Z";
    t += "v3a" + num(level * var(a.saw, 12, 0.2)) + ",0,0,0f" + num(440.0 * std::exp2(-cents / 1200.0)) + ",1,,,," +
         num(vib) + "Z";
    t += "v4a" + num(level * var(a.sub, 13, 0.2)) + ",0,0,0f220,1,,,," + num(vib) + "d0.5Z";
    if (a.noise > 0)
        t += "v5a" + num(a.noise) + ",0,0,0Z";
    else
        t += "v5a0.001,0,0,0Z";
    t += "x0,0,0Z";  // flat: the bus is shared with whatever else plays on it
    if (a.chorus > 0) t += "k" + num(a.chorus) + ",320,0.5,0.5Z";
    return t;
}

struct Fm {
    const char* family;
    int algorithms[4];
    double ratios[6];
    double index;  // modulator level
    double attack, decay, sustain, release;
    double mod_decay;  // modulator envelopes decay faster by this factor
    double feedback;
};

const Fm kFm[8] = {
    {"e-piano", {5, 6, 1, 3}, {1, 14, 1, 1, 1, 1}, 0.25, 2, 1500, 0.2, 500, 0.4, 0.2},
    {"bell", {5, 1, 11, 7}, {1, 3.5, 1, 1.41, 2, 7.07}, 0.35, 1, 3000, 0.0, 1500, 0.6, 0.0},
    {"bass", {1, 3, 5, 16}, {0.5, 0.5, 1, 1, 0.5, 1}, 0.3, 2, 400, 0.5, 150, 0.5, 0.3},
    {"brass", {22, 18, 19, 16}, {1, 1, 1, 1, 1, 1}, 0.2, 60, 300, 0.8, 250, 1.0, 0.4},
    {"organ", {32, 27, 30, 25}, {0.5, 1, 2, 3, 4, 8}, 0.1, 5, 100, 1.0, 80, 1.0, 0.0},
    {"pad", {2, 14, 15, 23}, {1, 2, 1, 1.005, 0.5, 3}, 0.15, 500, 1500, 0.8, 1500, 2.0, 0.1},
    {"lead", {1, 2, 17, 4}, {1, 1, 2, 1, 3, 1}, 0.3, 10, 300, 0.8, 300, 0.7, 0.6},
    {"perc", {5, 7, 9, 13}, {1, 1.5, 1, 3.3, 1, 5.2}, 0.4, 1, 250, 0.0, 200, 0.3, 0.2},
};

const unsigned char kCarriers[33] = {0x28, 0x28, 0x28, 0x24, 0x24, 0x2a, 0x2a, 0x28, 0x28, 0x28, 0x24,
                                     0x24, 0x28, 0x28, 0x28, 0x28, 0x20, 0x20, 0x20, 0x26, 0x34, 0x36,
                                     0x2e, 0x36, 0x3e, 0x3e, 0x34, 0x34, 0x29, 0x3a, 0x39, 0x3e, 0x3f};

std::string fm_patch(int p) {
    const Fm& f = kFm[(p - 128) / 16];
    const int v = (p - 128) % 16;
    const int algo = f.algorithms[v % 4];
    const unsigned char carriers = kCarriers[algo];
    int n_carriers = 0;
    for (int k = 0; k < 6; k++) n_carriers += (carriers >> k) & 1;
    std::string t = "v1w0f" + num(4.0 + spread(v, 0)) + "a1,,0,1Z";
    double longest = 0;
    for (int k = 0; k < 6; k++) {
        const bool carrier = (carriers >> k) & 1;
        double ratio = f.ratios[k];
        if (!carrier && v >= 8) ratio *= (v % 3) + 1;  // brighter variants
        const double level = carrier ? 1.0 : f.index * (1.0 + 0.5 * spread(v, k + 1));
        const double scale = carrier ? 1.0 : f.mod_decay;
        const double release = f.release * (carrier ? 1.0 : scale);
        if (release > longest) longest = release;
        t += fmt("v%d", k + 2) + "w0a" + num(level) + ",0,0,1P0.25A" +
             adsr(f.attack * scale, f.decay * scale * (1.0 + 0.3 * spread(v, k + 7)), f.sustain, release) + "L1I" +
             num(ratio) + "Z";
    }
    const double amp = 4.0 / (n_carriers ? n_carriers : 1) * 0.9;
    t += "v0w8O2,3,4,5,6,7o" + std::to_string(algo) + "b" + num(f.feedback) + "a" + num(amp) + ",0,1,1A0,1," +
         num(longest) + ",0Z";
    return t;
}

std::string piano_patch() { return "k0Zv0w11p0a2,0,1,1A0,1,400,0Z"; }

// Two saws through the 24 dB low-pass of an amp stage; controllers 74 and 71 (cutoff
// and resonance) and 1 (vibrato) as mappings.
std::string template_patch() {
    return "v0w20c1G4F800,0.5,0,0,2B5,1,400,0.5,300,0R1.2A5,1,300,0.7,300,0Zv1w3c2a0.5,0,0,0Zv2w3a0.5,0,0,0f444Z"
           "v3w0f5a1,,0,1Zic74,1,100,8000,0,i%iv0F%vZZic71,0,0.7,4,0,i%iv0R%vZZic1,0,0,0.02,0,i%iv1f,,,,,%vZZ";
}

// Drum kit k: GM notes 35-56 from its own bank kit, then extra notes from the next kit
// and the effects.
std::string drum_kit(int patch) {
    const int kit = patch - 384 < 6 ? patch - 384 : 0;
    const int drums = patch == 384 ? 38 : 42;
    std::string t = fmt("if3iv1in%dZ", drums);
    for (int d = 0; d < drums; d++) {
        int preset;
        if (d < 22)
            preset = 256 + 22 * kit + d;
        else if (d < drums - 4)
            preset = 256 + 22 * ((kit + 1) % 6) + (d - 22);
        else
            preset = 256 + 132 + (d - (drums - 4));
        const int note = 35 + d;
        t += fmt("v%dw7p%dww1a1,0,1,0Zio%d,0,0,1,0,i%%iv%dl%%vZZ", d, preset, note, d);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.cpp\n", argv[0]);
        return 2;
    }
    std::vector<std::string> text(kPatches);
    std::vector<int> oscs(kPatches, 0);
    for (int p = 0; p < 128; p++) text[p] = analog_patch(p), oscs[p] = 6;
    for (int p = 128; p < 256; p++) text[p] = fm_patch(p), oscs[p] = 8;
    text[256] = piano_patch(), oscs[256] = 25;
    text[257] = template_patch(), oscs[257] = 4;
    for (int p = 384; p < kPatches; p++) text[p] = drum_kit(p), oscs[p] = p == 384 ? 38 : 42;
    text[258] = text[384], oscs[258] = oscs[384];
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Generated by yva_patch_gen; do not edit.\n#include \"yva_patches.h\"\n\n");
    std::fprintf(out, "const yva_builtin_patch yva_builtin_patches[%d] = {\n", kPatches);
    for (int p = 0; p < kPatches; p++) {
        if (text[p].empty())
            std::fprintf(out, "  {nullptr, 0},\n");
        else
            std::fprintf(out, "  {\"%s\", %d},\n", text[p].c_str(), oscs[p]);
    }
    std::fprintf(out, "};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
