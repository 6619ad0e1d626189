// Filmstrip rate, play state, frame and the playback step.
#include "filmstrip.h"

#include "state.h"

namespace {

// Gives null for a null node or another kind of node, which is how the setters below ignore such
// nodes and the getters return 0 or false.
surf_filmstrip_payload* strip(surf_node* node) {
    return node && node->kind == SURF_NODE_FILMSTRIP ? &node->u.filmstrip : nullptr;
}

const surf_filmstrip_payload* strip(const surf_node* node) {
    return node && node->kind == SURF_NODE_FILMSTRIP ? &node->u.filmstrip : nullptr;
}

bool runs(const surf_filmstrip_payload& f) { return f.fps != 0 && !f.paused; }

// Keeps the playing count in step with a change of rate or pause state.
void recount(bool was_running, bool running) {
    // Only a real transition counts, so setting the same state twice leaves the number alone.
    // surf_filmstrips_step does nothing while it is 0, so each change of fps or paused has to pass
    // through here.
    if (running && !was_running) ++surf_state.playing_filmstrips;
    if (was_running && !running && surf_state.playing_filmstrips > 0) --surf_state.playing_filmstrips;
}

// Advances one strip: the frames due since its scheduled time, keeping the
// schedule so a rate that does not divide the tick rate still plays at its
// own rate on average.
void step_one(surf_node* n, surf_filmstrip_payload& f, uint64_t now) {
    // The frame time in microseconds from a 16.16 rate: 30 fps is 1966080 and gives 33333. The
    // caller has ruled out a rate of 0.
    const int64_t period = 65536000000LL / f.fps;
    // Zero means no schedule yet: the first step only sets the time of the next frame, so the
    // current one is shown for a full period.
    if (f.next_frame_us == 0) {
        f.next_frame_us = now + static_cast<uint64_t>(period);
        return;
    }
    if (now < f.next_frame_us) return;
    const uint64_t late = now - f.next_frame_us;
    // Counts the frame that is due now plus each further period missed. With a period of 33333 and
    // 70000 late, due is 3 and the schedule moves on by 99999, which puts it 29999 ahead of now.
    const uint64_t due = late / static_cast<uint64_t>(period) + 1;
    // The second test spares slow strips: with a period of 2 seconds, being 1.5 seconds late still
    // leaves the next scheduled time in the future, so the phase is kept.
    if (late >= SURF_FILM_RESYNC_US && late >= static_cast<uint64_t>(period))
        f.next_frame_us = now + static_cast<uint64_t>(period);
    else
        f.next_frame_us += due * static_cast<uint64_t>(period);
    // due is reduced first, so the sum stays below twice the frame count before it wraps to the
    // start.
    const auto frame = static_cast<int16_t>((f.frame + due % static_cast<uint64_t>(f.frame_count)) % f.frame_count);
    // When the frames due are a whole number of loops the picture is the same, so no redraw is
    // needed.
    if (frame == f.frame) return;
    f.frame = frame;
    surf_node_redraw(n);
}

}  // namespace

void surf_node_set_fps(surf_node* node, int32_t fps) {
    surf_filmstrip_payload* f = strip(node);
    if (!f) return;
    // The old state must be read before the field changes, or recount could not see the
    // transition.
    const bool was = runs(*f);
    f->fps = fps > 0 ? fps : 0;
    recount(was, runs(*f));
    // Drops the schedule made for the old rate; the next step starts a new one.
    f->next_frame_us = 0;
}

int32_t surf_node_fps(const surf_node* node) {
    const surf_filmstrip_payload* f = strip(node);
    return f ? f->fps : 0;
}

void surf_node_set_playing(surf_node* node, bool play) {
    surf_filmstrip_payload* f = strip(node);
    if (!f) return;
    const bool was = runs(*f);
    f->paused = play ? 0 : 1;
    recount(was, runs(*f));
    f->next_frame_us = 0;
}

bool surf_node_playing(const surf_node* node) {
    const surf_filmstrip_payload* f = strip(node);
    return f && runs(*f);
}

void surf_node_set_frame(surf_node* node, int frame) {
    surf_filmstrip_payload* f = strip(node);
    if (!f) return;
    int v = static_cast<int16_t>(frame);
    // The upper limit is applied before the lower one, so a strip with no frames ends at 0 and not
    // at -1.
    if (v >= f->frame_count) v = f->frame_count - 1;
    if (v < 0) v = 0;
    if (v == f->frame) return;
    f->frame = static_cast<int16_t>(v);
    surf_node_redraw(node);
}

int surf_node_frame(const surf_node* node) {
    const surf_filmstrip_payload* f = strip(node);
    return f ? f->frame : 0;
}

void surf_filmstrips_step() {
    const surf_backend* be = surf_state.backend;
    if (surf_state.playing_filmstrips == 0 || !be || !be->clock_us) return;
    const uint64_t now = be->clock_us();
    for (int32_t i = 0; i < surf_state.pool_capacity; ++i) {
        surf_node* n = &surf_state.pool[i];
        if (n->kind != SURF_NODE_FILMSTRIP) continue;
        surf_filmstrip_payload& f = n->u.filmstrip;
        // These tests also protect step_one's arithmetic: runs excludes a division by a zero rate,
        // and two or more frames exclude a modulo by zero.
        if (runs(f) && f.frame_count >= 2) step_one(n, f, now);
    }
}
