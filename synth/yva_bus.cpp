// Bus state defaults and settings.
#include "yva_bus.h"

#include "yva_eq.h"
#include "yva_fx.h"
#include "yva_state.h"

uint32_t yva_echo_max_samples(float ms) {
    uint32_t n = yva_ms_to_samples(ms);
    // 743.039 ms at 44100 Hz truncates to 32768 samples and stays there, while 32769 samples would
    // give 65536. The upper limit in the loop stops p from being shifted out to 0, which would
    // never end.
    uint32_t p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

void yva_reset_bus(int bus) {
    if (!yva_global.bus_states || bus < 0 || bus >= yva_global.config.max_buses) return;
    yva_bus_state* s = yva_global.bus_states[bus];
    if (!s) return;
    s->eq_low = s->eq_mid = s->eq_high = YVA_ONE;
    s->dist_flags = 0;
    s->dist_drive = 1.0f;
    s->crush_bits = 16;
    s->crush_rate = 1;
    s->dist_mix = 1.0f;
    s->crush[0] = s->crush[1] = yva_crush_state{};
    yva_eq_init(bus);  // made once, cleared afterwards
    // The effects start switched off with their default settings.
    const uint16_t features = yva_global.config.features;
    // Only effects named in the configured features are set up; the settings of the others are not
    // touched here.
    if (features & YVA_FEATURE_CHORUS) yva_set_chorus(bus, 512, 0, 0.5f, 0.5f);
    if (features & YVA_FEATURE_REVERB) yva_set_reverb(bus, 0, 0.85f, 0.5f, 3000.0f);
    if (features & YVA_FEATURE_ECHO) yva_set_echo(bus, 0, 500.0f, 743.039f, 0, 0);
}

void yva_set_eq_gains(int bus, int32_t low, int32_t mid, int32_t high) {
    if (!yva_global.bus_states || bus < 0 || bus >= yva_global.config.max_buses) return;
    yva_bus_state* s = yva_global.bus_states[bus];
    if (!s) return;
    // Gains are stored as given, already in Q23, and all three are replaced together.
    s->eq_low = low;
    s->eq_mid = mid;
    s->eq_high = high;
}
