// The surfer module's text grids and text edits: their constructors, Node
// methods and attributes, and the text edit's touch callback.
#pragma once

#include <pybind11/pybind11.h>

#include "node.h"

void surfer_register_textgrid(pybind11::module_& m);
void surfer_register_textedit(pybind11::module_& m);

// The touch callback of text-edit wrappers: a touch down places the caret at
// the touched character, a move extends the selection to it; then the
// wrapper's on_touch is called as for any node.
void surf_py_text_touch(surf_node* node, surf_touch_event* ev, void* user);
