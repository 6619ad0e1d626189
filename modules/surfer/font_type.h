// The Font wrapper, font arguments and the widget font.
#pragma once

#include <pybind11/pybind11.h>

#include "font.h"

// One engine font and who still needs it: the wrapper until its destroy(),
// every node that draws with it and the widget font. A loaded font is freed
// when the last of them lets go; built-in fonts are never freed.
struct surfer_font_ref {
    surf_font* font;
    int32_t users;
    bool destroyed;  // the wrapper's destroy() ran
    bool owned;      // loaded from a blob
};

// The Font wrapper; ref is NULL once destroyed.
struct __attribute__((visibility("hidden"))) surfer_font {
    surfer_font_ref* ref;
};

// A Font, a built-in font name or an index. A Font comes back through keep
// as a keep-alive for the node that uses it (None otherwise). ValueError
// "font destroyed", "no such font", "bad font".
surf_font* surf_py_font_arg(pybind11::handle obj, pybind11::object* keep);
// The font argument at position i of args (as surf_py_font_arg), or the
// default font when there are fewer arguments.
surf_font* surf_py_font_at(const pybind11::args& args, size_t i, pybind11::object* keep);
// "ui12", or font index 0 when there is no such name.
surf_font* surf_py_default_font();
// The font widgets are made with; the default font until one is chosen.
surf_font* surf_py_widget_font_get();
// A keep-alive for a widget made with the widget font: it keeps a loaded
// widget font allocated until the widget lets go (None for a built-in font).
pybind11::object surf_py_widget_font_keep();

// Called by init once the engine runs: prepares the built-in fonts in the
// running backend and, on a restart, forgets the widget font.
void surfer_fonts_started(bool restart);

void surfer_register_fonts(pybind11::module_& m);
void surfer_register_text(pybind11::module_& m);
