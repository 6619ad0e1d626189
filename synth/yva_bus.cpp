// Bus state defaults and settings.
#include "yva_bus.h"

#include "yva_state.h"

uint32_t yva_echo_max_samples(float ms) {
  uint32_t n = yva_ms_to_samples(ms);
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
  // The effects start switched off with their default settings.
  const uint16_t features = yva_global.config.features;
  if (features & YVA_FEATURE_CHORUS) {
    s->chorus_level = 0;
    s->chorus_max_delay = 512;
    s->chorus_lfo_hz = 0.5f;
    s->chorus_depth = 0.5f;
  }
  if (features & YVA_FEATURE_REVERB) {
    s->reverb_level = 0;
    s->reverb_liveness = 0.85f;
    s->reverb_damping = 0.5f;
    s->reverb_crossover = 3000.0f;
  }
  if (features & YVA_FEATURE_ECHO) {
    s->echo_level = 0;
    s->echo_max_delay = yva_echo_max_samples(743.039f);
    s->echo_delay = yva_ms_to_samples(500.0);
    if (s->echo_delay >= s->echo_max_delay) s->echo_delay = s->echo_max_delay - 1;
    s->echo_feedback = 0;
    s->echo_filter = 0;
  }
}

void yva_set_eq_gains(int bus, int32_t low, int32_t mid, int32_t high) {
  if (!yva_global.bus_states || bus < 0 || bus >= yva_global.config.max_buses) return;
  yva_bus_state* s = yva_global.bus_states[bus];
  if (!s) return;
  s->eq_low = low;
  s->eq_mid = mid;
  s->eq_high = high;
}
