// The procedural images of the c_shade module, drawn into RGB565 views.
#pragma once

#include "shade_view.h"

#include <cstdint>

enum shade_generator : int {
    SHADE_STATIC = 0,    // blocky static from a colour ramp
    SHADE_VALUE = 1,     // fractal value noise
    SHADE_PERLIN = 2,    // fractal gradient noise
    SHADE_PLASMA = 3,    // four summed sines
    SHADE_GRADIENT = 4,  // linear or radial two-colour gradient
    SHADE_SDF = 5,       // circle, box or rounded box with soft edges
};

// Octaves of the noise generators are capped here: beyond it each octave adds
// less than a thousandth of one colour step.
constexpr int shade_max_octaves = 16;

// Draws generator `gen` at time t with parameters p[0..3] (nominally 0..1) and
// colour `color`. False, with nothing drawn, when there is no such generator.
bool shade_render(const shade_view& view, int gen, float t, const float p[4], uint16_t color);
