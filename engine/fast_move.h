// Fast source moves: a sprite whose source rectangle slides and a layer whose
// offset turns shift the pixels already in the framebuffer (the backend's
// move_rect) and damage only the uncovered strip and what is drawn above,
// when the moved pixels are exactly what a redraw would give.
#pragma once

#include "surf_types.h"

struct surf_node;

// A sprite's new source rectangle (already checked against its image). True
// when it was handled here (moved, or unchanged); false leaves the ordinary
// path to the caller.
bool surf_sprite_fast_src(surf_node* node, surf_rect src);
// A layer's whole-pixel offset p0 became p1 (the offset is already stored).
// True when handled here; false leaves the ordinary damage to the caller.
bool surf_layer_fast_offset(surf_node* node, int p0, int p1);
