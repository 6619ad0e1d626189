// Distortion of oscillators and buses: clip, then fold, then crush (with its DC blocker).
#pragma once

#include <cstdint>

#include "yva_bus.h"

struct yva_osc;

enum : uint8_t { YVA_DIST_CLIP = 1, YVA_DIST_FOLD = 2, YVA_DIST_CRUSH = 4 };

struct yva_dist {
    uint8_t flags;  // YVA_DIST_*
    float drive;    // input gain
    uint8_t bits;   // 1..24
    uint16_t rate;  // hold every rate samples, 1..1024
    float mix;      // wet share 0..1
};

// Runs the enabled stages over n samples in place; returns the largest output magnitude
// of the last stage.
int32_t yva_dist_run(int32_t* block, int n, const yva_dist& settings, yva_crush_state* state);
// An oscillator's distortion with this block's drive and mix.
int32_t yva_osc_dist(int32_t* block, yva_osc* o);
// A bus block (64 left, then 64 right): limited to +-8.0 first, then each channel.
void yva_bus_dist(int bus, int32_t* block);
