// Filmstrip playback: the frame rate, play state and current frame of
// filmstrip nodes, and the per-frame step that advances the playing ones.
#pragma once

#include <cstdint>

struct surf_node;

// A playback that falls this far behind its schedule (and at least one
// period) starts a new schedule from now instead of catching up in phase.
enum : uint32_t { SURF_FILM_RESYNC_US = 1000000 };

// Frames per second in 16.16; negative rates stop the strip. Restarts its
// schedule.
void surf_node_set_fps(surf_node* node, int32_t fps);
int32_t surf_node_fps(const surf_node* node);
// Pauses or resumes; restarts the schedule even when nothing else changes.
void surf_node_set_playing(surf_node* node, bool play);
// The rate is not 0 and the strip is not paused.
bool surf_node_playing(const surf_node* node);
// Clamped into 0 .. frame count - 1; damaged when it changes.
void surf_node_set_frame(surf_node* node, int frame);
int surf_node_frame(const surf_node* node);

// The frame step: every playing filmstrip with two or more frames advances by
// the frames that fell due since its last step, on a fixed schedule.
void surf_filmstrips_step();
