// Python wrappers of engine nodes and the registry that ties each pool node
// to at most one wrapper, emptied when the engine frees the node.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "node.h"

// The Node wrapper (hidden visibility like the pybind11 objects it holds).
struct __attribute__((visibility("hidden"))) surfer_node {
    surf_node* node;              // NULL once the node is gone
    pybind11::object on_touch;    // None
    pybind11::object keep_alive;  // the Image or Font the node draws, or None
    pybind11::object outlines;    // hitbox outline list, or None
    uint8_t text_edit;            // 1 for text inputs and text areas
};

// The Widget wrapper: a widget record and its root group.
struct __attribute__((visibility("hidden"))) surfer_widget {
    uint8_t kind;  // surf_widget_kind
    void* widget;  // NULL once gone
    surf_node* root;
    pybind11::object callback;
    pybind11::object on_tap;
    pybind11::object node;        // cached Node of the root, or None
    pybind11::object keep_alive;  // the widget font's hold, or None
};

enum { SURFER_REGISTRY_SLOTS = 4096 };

// A new registry of empty slots, with the node-free hook installed.
void surf_py_registry_init();
// Empties every wrapper the registry holds, then drops it.
void surf_py_registry_clear();
void surf_py_registry_put(surf_node* node, pybind11::handle wrapper);
// The engine's node-free hook: empties the wrapper of the freed node.
void surf_py_node_freed(surf_node* node, int32_t index);

// A new, unregistered Node; RuntimeError "node pool exhausted" for NULL.
pybind11::object surf_py_node_new(surf_node* node);
// The node's registered wrapper, or a new registered Node.
pybind11::object surf_py_node_wrap(surf_node* node);
// A new Widget registered in its root's slot (callback, on_tap, cached Node None).
pybind11::object surf_py_widget_new(uint8_t kind, void* widget, surf_node* root);
// A Node's node or a Widget's root (NULL when gone); TypeError "expected a
// surfer node or widget" for anything else.
surf_node* surf_py_node_unwrap(pybind11::handle obj);

// Held by every surfer entry point that can free nodes: references the engine
// dropped while freeing (wrappers, their callbacks and kept images) are parked
// and released only when the outermost such call returns, so no Python code
// runs inside an engine walk.
class surfer_call {
public:
    surfer_call();
    ~surfer_call();
    surfer_call(const surfer_call&) = delete;
    surfer_call& operator=(const surfer_call&) = delete;
};

// Callbacks run from engine frames report a Python exception here; the frame
// is cut short and the exception is raised when the frame's caller returns.
// Nonzero while a frame runs (init and tick refuse to run inside one).
extern int surfer_frame_depth;
void surfer_callback_failed(pybind11::error_already_set& e);
// Raises the stored exception, if any.
void surfer_raise_callback_error();

void surfer_register_types(pybind11::module_& m);
