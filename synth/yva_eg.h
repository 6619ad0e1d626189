// Breakpoint envelopes.
#pragma once

#include <cstdint>

struct yva_osc;

enum : uint8_t { YVA_EG_APPROACH = 0, YVA_EG_LINEAR = 1, YVA_EG_ATTACK = 2, YVA_EG_EXPONENTIAL = 3 };

// Level of envelope k (0 or 1) of the oscillator at a sample offset 0..64 within the
// current block, Q23. Updates the envelope's last level while the note is held.
int32_t yva_eg_value(yva_osc* o, int k, int offset);

// Shape of one segment from level f to level m (Q23) at fraction o of its duration.
int32_t yva_eg_segment(uint8_t type, int32_t f, int32_t m, float o);
