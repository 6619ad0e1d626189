// The Font type and the functions font, fonts, emoji and widget_font.
#include "font_type.h"

#include <cstring>
#include <string>

#include "host.h"
#include "native.h"

namespace py = pybind11;

namespace {

// Widget-font state: the font, its remembered name, and whether it was
// chosen from a Font object or an index. The pin keeps a loaded font alive.
surf_font* widget_font;
// Holds at most 31 bytes and a terminator. Empty has two meanings, told apart by widget_unnamed:
// nothing chosen yet, or a font chosen without a name.
char widget_name[32];
bool widget_unnamed;
surfer_font_ref* widget_pin;

// Call after lowering users or setting destroyed. The record goes only when both conditions hold,
// and its engine font is freed only if it was loaded from a blob. The caller must not touch r
// afterwards.
void release_if_unused(surfer_font_ref* r) {
    if (!r->destroyed || r->users > 0) return;
    if (r->owned) surf_font_free(r->font);
    delete r;
}

void pin_widget_font(surfer_font_ref* r) {
    // The new user is counted before the old one is dropped. Pinning the same destroyed font again
    // thus goes from 1 to 2 and back to 1, and never reaches 0.
    if (r) ++r->users;
    if (surfer_font_ref* old = widget_pin) {
        // Cleared before the release, so the global never points at a deleted record.
        widget_pin = nullptr;
        --old->users;
        release_if_unused(old);
    }
    widget_pin = r;
}

surfer_font* as_font(py::handle obj) {
    if (!py::isinstance<surfer_font>(obj)) return nullptr;
    return obj.cast<surfer_font*>();
}

// For the size properties; destroy clears ref, and reading them afterwards raises AttributeError.
surf_font* attr_font(const surfer_font& self) {
    if (!self.ref) throw py::attribute_error("font destroyed");
    return self.ref->font;
}

// A node's hold on a font: the Font object and its engine font.
struct font_use {
    surfer_font_ref* ref;
    PyObject* font;
};

// Runs when the last reference to the capsule goes. A destructor cannot raise, so a failed lookup
// is cleared. The Font object is let go while the use is still counted, and only then may the
// record be released.
void font_use_release(PyObject* capsule) {
    auto* u = static_cast<font_use*>(PyCapsule_GetPointer(capsule, "surfer.font_use"));
    if (!u) {
        PyErr_Clear();
        return;
    }
    Py_XDECREF(u->font);
    --u->ref->users;
    release_if_unused(u->ref);
    delete u;
}

// obj may be empty: the use then keeps only the engine font.
py::object font_use_new(py::handle obj, surfer_font_ref* ref) {
    auto* u = new font_use{ref, Py_XNewRef(obj.ptr())};
    PyObject* cap = PyCapsule_New(u, "surfer.font_use", font_use_release);
    // The use is not counted yet, so only the reference and the struct have to be undone.
    if (!cap) {
        Py_XDECREF(u->font);
        delete u;
        throw py::error_already_set();
    }
    ++ref->users;
    return py::reinterpret_steal<py::object>(cap);
}

// The record starts with no users and not destroyed. The owned flag separates loaded fonts, which
// must be freed, from those found by name.
py::object wrap_font(surf_font* f, bool owned) {
    return py::cast(surfer_font{new surfer_font_ref{f, 0, false, owned}});
}

py::object font(py::object arg) {
    if (PyUnicode_Check(arg.ptr())) {
        const std::string name(port::to_str(arg));
        // A NUL would cut the C string short and could match a different font, so such a name
        // counts as unknown.
        surf_font* f = name.find('\0') == std::string::npos ? surf_font_find(name.c_str()) : nullptr;
        if (!f) port::raise_value_error("no such font");
        return wrap_font(f, false);
    }
    port::buffer buf = port::get_buffer(arg, false);
    surf_font* f = surf_font_load(buf.data(), buf.size());
    if (!f) port::raise_value_error("bad font blob");
    return wrap_font(f, true);
}

py::list fonts(py::object mono_only) {
    const bool mono = port::truthy(mono_only);
    py::list out;
    for (int32_t i = 0; i < surf_font_count(); ++i) {
        surf_font* f = surf_font_by_index(i);
        // The index i still counts the skipped fonts, so the name below belongs to the font just
        // tested.
        if (surf_font_is_emoji(f) || (mono && !surf_font_is_mono(f))) continue;
        out.append(py::str(surf_font_name(i)));
    }
    return out;
}

// Encodes one code point as UTF-8; the zeroed array supplies the terminator. 0x1F600 takes the
// last branch and gives F0 9F 98 80.
py::str utf8_of(uint32_t cp) {
    char s[5] = {};
    if (cp < 0x80) {
        s[0] = char(cp);
    } else if (cp < 0x800) {
        s[0] = char(0xC0 | cp >> 6), s[1] = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s[0] = char(0xE0 | cp >> 12), s[1] = char(0x80 | ((cp >> 6) & 0x3F)), s[2] = char(0x80 | (cp & 0x3F));
    } else {
        s[0] = char(0xF0 | cp >> 18), s[1] = char(0x80 | ((cp >> 12) & 0x3F));
        s[2] = char(0x80 | ((cp >> 6) & 0x3F)), s[3] = char(0x80 | (cp & 0x3F));
    }
    return py::str(s);
}

py::object emoji(py::args args) {
    port::check_arity(args.size(), 0, 1);
    if (args.size() == 0) {
        py::list out;
        for (int32_t i = 0; i < surf_emoji_count(); ++i) out.append(py::str(surf_emoji_name(i)));
        return py::object(out);
    }
    const std::string name(port::to_str(args[0]));
    const uint32_t cp = name.find('\0') == std::string::npos ? surf_emoji_find(name.c_str()) : 0;
    // Code point 0 stands for not found, so an unknown name gives None instead of an error.
    if (cp == 0) return py::none();
    return utf8_of(cp);
}

py::object widget_font_fn(py::args args) {
    port::check_arity(args.size(), 0, 1);
    if (args.size() == 0) {
        if (widget_unnamed) return py::none();
        // Before any choice this reports the name that surf_py_default_font looks up first.
        return py::str(widget_name[0] ? widget_name : "ui12");
    }
    py::object keep = py::none();
    // Raises for a bad argument before any state changes, so the previous widget font stays. The
    // hold in keep covers a Font until the pin has counted it.
    surf_font* f = surf_py_font_arg(args[0], &keep);
    surfer_font* w = as_font(args[0]);
    // A font chosen by name or index has no record to hold, so the earlier pin is just dropped.
    pin_widget_font(w ? w->ref : nullptr);
    widget_font = f;
    if (PyUnicode_Check(args[0].ptr())) {
        const std::string_view name = port::to_str(args[0]);
        const size_t n = std::min<size_t>(name.size(), sizeof widget_name - 1);
        std::memcpy(widget_name, name.data(), n);
        widget_name[n] = 0;
        widget_unnamed = false;
        return py::str(widget_name);
    }
    widget_name[0] = 0;
    widget_unnamed = true;
    return py::none();
}

}  // namespace

// Accepts a Font, a name or an index. Only a Font fills keep, and the caller must hold that object
// for as long as it uses the returned pointer.
surf_font* surf_py_font_arg(py::handle obj, py::object* keep) {
    if (keep) *keep = py::none();
    if (surfer_font* w = as_font(obj)) {
        if (!w->ref) port::raise_value_error("font destroyed");
        if (keep) *keep = font_use_new(obj, w->ref);
        return w->ref->font;
    }
    if (PyUnicode_Check(obj.ptr())) {
        const std::string name(port::to_str(obj));
        surf_font* f = name.find('\0') == std::string::npos ? surf_font_find(name.c_str()) : nullptr;
        if (!f) port::raise_value_error("no such font");
        return f;
    }
    // Anything else is an index; what is not an int raises the conversion's TypeError.
    const int64_t i = port::to_int(obj);
    // The range is tested in 64 bits, before narrowing, so a huge index cannot wrap onto a real
    // font.
    surf_font* f = i >= 0 && i < surf_font_count() ? surf_font_by_index(int32_t(i)) : nullptr;
    if (!f) port::raise_value_error("bad font");
    return f;
}

surf_font* surf_py_default_font() {
    surf_font* f = surf_font_find("ui12");
    return f ? f : surf_font_by_index(0);
}

surf_font* surf_py_widget_font_get() {
    // Looked up on first use and remembered until another font is chosen or the engine restarts.
    if (!widget_font) widget_font = surf_py_default_font();
    return widget_font;
}

py::object surf_py_widget_font_keep() {
    surf_py_widget_font_get();
    if (!widget_pin) return py::none();
    // The empty handle keeps the engine font alive without holding the Python Font object.
    return font_use_new(py::handle(), widget_pin);
}

void surfer_fonts_started(bool restart) {
    // The asset-prepare pass runs once, at the first start.
    void (*prepare)(surf_font*) = [](surf_font* f) { surf_host_asset_prepare(f); };
    surf_fonts_each(restart ? nullptr : prepare);
    if (restart) {
        // Dropping the pin can free the font, so the pointer to it is cleared in the same step.
        // The next request then looks up the default again.
        pin_widget_font(nullptr);
        widget_font = nullptr;
        widget_name[0] = 0;
        widget_unnamed = false;
    }
}

void surfer_register_fonts(py::module_& m) {
    py::class_<surfer_font> font_class(m, "Font");
    font_class.def_property_readonly("cell_w", [](const surfer_font& s) {
        const surf_font* f = attr_font(s);
        const surf_glyph* g = surf_glyph_get(f, 'M');
        // The lookup may return a glyph for another character, so its code point is checked; a
        // font without an M reports 0.
        return g && g->codepoint == 'M' ? int(g->advance) : 0;
    });
    font_class.def_property_readonly(
        "cell_h", [](const surfer_font& s) { return int(int16_t(surf_font_line_height(attr_font(s)))); });
    font_class.def("codepoints", [](const surfer_font& s) {
        py::list out;
        // A destroyed font gives an empty list here, whereas the size properties raise.
        if (!s.ref) return out;
        const surf_font* f = s.ref->font;
        for (int32_t i = 0; i < f->glyph_count; ++i) out.append(py::int_(f->glyphs[i].codepoint));
        return out;
    });
    // Detaches this object at once, but the engine font lives on until its last user lets go. A
    // second call finds no record and does nothing.
    font_class.def("destroy", [](surfer_font& self) {
        surfer_font_ref* r = self.ref;
        if (!r) return;
        self.ref = nullptr;
        r->destroyed = true;
        release_if_unused(r);
    });

    m.def("font", &font, py::arg("name_or_blob"), py::pos_only());
    m.def("fonts", &fonts, py::arg("mono_only") = false, py::pos_only());
    m.def("emoji", &emoji);
    m.def("widget_font", &widget_font_fn);
    m.attr("FONT_UI16") = py::str("ui16");
    m.attr("FONT_UI28") = py::str("ui28");
    m.attr("FONT_MONO16") = py::str("mono16");

    // Reached through the objects the module returns, never by name.
    Py_INCREF(font_class.ptr());
    py::delattr(m, "Font");
}
