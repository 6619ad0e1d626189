// The surfer module: the Python face of the graphics engine.
#include <pybind11/pybind11.h>

#include "convert.h"
#include "display.h"
#include "font_type.h"
#include "image_type.h"
#include "input_py.h"
#include "mesh_type.h"
#include "node_anim.h"
#include "registry.h"
#include "text_py.h"
#include "widget_py.h"

// Builds the module by running each area's registration in turn. The order matters: the text, text
// grid and text edit steps look up the Node class with py::type::of, which fails unless an earlier
// step has bound it.
PYBIND11_MODULE(surfer, m) {
    surfer_register_types(m);
    surfer_register_node_anim(m);
    surfer_register_convert(m);
    surfer_register_display(m);
    surfer_register_image(m);
    surfer_register_constructors(m);
    surfer_register_input(m);
    surfer_register_hitboxes(m);
    surfer_register_scroll(m);
    surfer_register_fonts(m);
    surfer_register_text(m);
    surfer_register_widgets(m);
    surfer_register_mesh(m);
    surfer_register_textgrid(m);
    surfer_register_textedit(m);
}
