// The image filters of the c_shade module, from a source view into a
// destination view of the same size (the two may be the same image).
#pragma once

#include "shade_view.h"

enum shade_filter_kind : int {
    SHADE_BLUR = 0,      // [1 4 6 4 1] / 16 blur passes
    SHADE_BLOOM = 1,     // bright parts blurred and added back
    SHADE_FEEDBACK = 2,  // source plus the decayed previous destination
    SHADE_CRT = 3,       // colour fringes, vignette and scanlines
    SHADE_GRADE = 4,     // gain and posterisation
    SHADE_SOBEL = 5,     // edge magnitude
};

// Blur passes are capped here; by then the image has long been flat.
constexpr int shade_max_blur_passes = 64;

// One separable [1 4 6 4 1] >> 4 blur pass in place: rows, then columns, edges
// clamped. The columns need the ring buffer; when it cannot be allocated they
// are skipped.
void shade_blur_pass(const shade_view& v);

// Applies filter `kind` with parameters p1..p3 (nominally 0..1). dst and src
// must have the same w and h. False, with nothing drawn, when there is no such
// filter.
bool shade_filter(const shade_view& dst, const shade_view& src, int kind, float p1, float p2, float p3);

// Width in pixels the ring buffer can hold now (0 after a failed allocation).
int shade_blur_capacity();
// Frees the ring buffer (for tests and leak checks).
void shade_blur_release();
