// Applying one queued change to the oscillators, the buses and the global settings.
#pragma once

#include "yva_delta.h"

void yva_apply_delta(const delta* d);
// The bus if it exists, else bus 0 with a message.
int yva_bus_check(int bus);
// Velocity change of an oscillator and its chain: note-on for v > 0, note-off for 0.
void yva_apply_velocity(int slot, float v);
