// The surfer module's input side: input functions, Pad, Hitbox and Hitboxes,
// hitbox outlines and the Node's touch and hitbox members.
#pragma once

#include <pybind11/pybind11.h>

#include "registry.h"

void surfer_register_input(pybind11::module_& m);
void surfer_register_hitboxes(pybind11::module_& m);
// Node members of the input side: on_touch, hits and hitboxes, and the
// scroll-view methods.
void surfer_register_node_input(pybind11::class_<surfer_node>& node);
void surfer_register_node_scroll(pybind11::class_<surfer_node>& node);
// surfer.scrollview.
void surfer_register_scroll(pybind11::module_& m);

// Stores the keyboard's held keys as source 1 of the keyboard pad.
void surf_py_keyboard_pad(int pad);

// The touch callback of plain nodes: calls the wrapper's on_touch (when not
// None) with the event type and the point.
void surf_py_plain_touch(surf_node* node, surf_touch_event* ev, void* user);

// Re-places the hitbox outlines of a wrapper that has any.
void surf_py_outlines_rebuild(surfer_node& self);
// Destroys every outline group of the wrapper and drops its outline list.
void surf_py_outlines_clear(surfer_node& self);
