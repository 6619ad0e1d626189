// The Hitboxes and Hitbox types, hitbox outlines, and the Node's on_touch,
// hits and hitboxes.
#include <pybind11/pybind11.h>

#include "convert.h"
#include "hitbox.h"
#include "input_py.h"
#include "native.h"
#include "text_py.h"

namespace py = pybind11;

namespace {

// Gives Python scripts live views of a sprite's hitboxes, draws optional outlines around them and
// routes touches to a script callback. The views hold the Node wrapper and a position, never box
// data, so each access goes back to the engine and checks that the node still exists. Outline
// settings live in the wrapper's outlines list, where entry i belongs to hitbox i; changing a box,
// its colour or its visibility edits that state and then rebuilds the drawn groups. Removing a box
// must shift the list along with the engine's boxes.
struct __attribute__((visibility("hidden"))) surfer_hitboxes {
    py::object node;  // the Node wrapper
};

// Holding the wrapper keeps the Python object alive but not the engine node, which may be
// destroyed first. The index is a position in the node's hitbox list, so it is checked against the
// current count on use.
struct __attribute__((visibility("hidden"))) surfer_hitbox {
    py::object node;  // the Node wrapper
    int32_t index;    // -1 once removed
};

constexpr int outline_colour_default = 0xFFFF;

// The reference points into the Python object, so the caller must keep the wrapper alive while
// using it.
surfer_node& node_of(const py::object& wrapper) { return *wrapper.cast<surfer_node*>(); }

// A wrapper outlives its engine node with a null pointer inside; this turns that state into a
// ValueError before the engine is called.
surf_node* live_node(const py::object& wrapper) {
    surf_node* n = node_of(wrapper).node;
    if (!n) port::raise_value_error("node destroyed");
    return n;
}

// The checks before every member access of a Hitbox.
surf_node* checked(const surfer_hitbox& hb, surf_hitbox* out = nullptr) {
    // The order matters: a removed box has index -1, which would pass the upper bound test below.
    // With two boxes left, index 2 gets past this line but raises IndexError at the count.
    if (hb.index < 0) port::raise_value_error("hitbox removed");
    surf_node* n = live_node(hb.node);
    if (hb.index >= surf_node_hitbox_count(n)) port::raise_index_error("hitbox removed or out of range");
    // Callers that need no fields pass no out, yet the read still has to succeed, so it goes to a
    // scratch box.
    surf_hitbox tmp;
    if (!surf_node_hitbox_get(n, hb.index, out ? out : &tmp)) port::raise_index_error("hitbox gone");
    return n;
}

// The outline list, created and padded with None so that entry i exists.
py::list outline_list(surfer_node& self, int i) {
    // The list is created on first need, so a node whose hitboxes were never outlined keeps None
    // here.
    if (self.outlines.is_none()) self.outlines = py::list();
    // This is a second reference to the same Python list, so the appends show in self.outlines.
    // For i = 2 an empty list grows to three None entries.
    py::list list = self.outlines.cast<py::list>();
    while (static_cast<int>(py::len(list)) <= i) list.append(py::none());
    return list;
}

// Entry i of the outline list, made [None, 0xFFFF, False] when missing.
py::list outline_entry(surfer_node& self, int i) {
    py::list list = outline_list(self, i);
    py::object e = list[static_cast<size_t>(i)];
    if (e.is_none()) {
        // Slot 0 holds the wrapper of the drawn group, slot 1 the colour and slot 2 the visible
        // flag. It must be a list, not the tuple, because the slots are assigned later.
        e = py::list(py::make_tuple(py::none(), outline_colour_default, false));
        list[static_cast<size_t>(i)] = e;
    }
    return e.cast<py::list>();
}

// Takes down the drawing but keeps colour and flag, so place_outline can draw the same entry
// again.
void destroy_outline_group(py::list entry) {
    py::object g = entry[0];
    if (!g.is_none()) {
        // The group's node may already be gone while its wrapper is still held here, hence the
        // test. Clearing the pointer makes any other holder of the wrapper see a destroyed node.
        surfer_node& gn = node_of(g);
        if (gn.node) surf_node_destroy(gn.node);
        gn.node = nullptr;
    }
    entry[0] = py::none();
}

void add_rect(surf_node* g, int x, int y, int w, int h, uint16_t colour) {
    surf_node_add(g, surf_rect_create(x, y, w, h, colour));
}

// A group of edges (or one filled rect when small) around screen rect r.
void place_outline(surf_node* node, int i, py::list entry) {
    // The outline becomes a sibling of the node, not a child, so it needs the parent both as
    // container and as origin.
    surf_node* parent = surf_node_parent(node);
    surf_rect r;
    // A hidden entry, a node without a parent or an empty rect draws nothing. Slot 0 then stays
    // None and the flag is kept, so a later rebuild can still draw it.
    if (!port::truthy(entry[2]) || !parent || !surf_node_hitbox_rect(node, i, &r) || r.w <= 0 || r.h <= 0) return;
    int px, py_;
    surf_node_abs_pos(parent, &px, &py_);
    const uint16_t colour = surf_py_colour(entry[1]);
    // The hitbox rect is in screen coordinates and a child's position is relative to its parent.
    // With the parent at (10, 20) and the rect at (50, 60), the group goes to (40, 40).
    surf_node* g = surf_group_create(r.x - px, r.y - py_);
    if (!g) return;
    // Edges are 2 pixels thick and the sides fit between top and bottom without overlap. A 10 x 8
    // rect gets its bottom edge at y 6 and sides 4 high at x 0 and 8. At 4 pixels or less in
    // either direction no room is left inside, so one filled rect is used.
    if (r.w > 4 && r.h > 4) {
        add_rect(g, 0, 0, r.w, 2, colour);
        add_rect(g, 0, r.h - 2, r.w, 2, colour);
        add_rect(g, 0, 2, 2, r.h - 4, colour);
        add_rect(g, r.w - 2, 2, 2, r.h - 4, colour);
    } else {
        add_rect(g, 0, 0, r.w, r.h, colour);
    }
    surf_node_add(parent, g);
    // The wrapper is stored so that destroy_outline_group can find the group at the next rebuild.
    entry[0] = surf_py_node_wrap(g);
}

// field runs from 0 to 3 in the order x, y, w, h, the same order as the property names at
// registration.
int hitbox_field(const surfer_hitbox& hb, int field) {
    surf_hitbox b;
    checked(hb, &b);
    const int16_t v[4] = {b.x, b.y, b.w, b.h};
    return v[field];
}

// The engine sets the four values together, so the current ones are read first and one is
// replaced.
void set_hitbox_field(surfer_hitbox& hb, int field, py::handle value) {
    surf_hitbox b;
    surf_node* n = checked(hb, &b);
    int16_t v[4] = {b.x, b.y, b.w, b.h};
    // Converted before the engine is touched, so an exception here leaves the box and its outline
    // as they were.
    v[field] = surf_py_i16(value);
    surfer_call call;
    surf_node_hitbox_set(n, hb.index, v[0], v[1], v[2], v[3]);
    surf_py_outlines_rebuild(node_of(hb.node));
}

// Repeats the index checks itself because the bound function may be called long after it was
// fetched, or twice; the second call finds -1 and raises ValueError.
void remove_hitbox(surfer_hitbox& hb) {
    if (hb.index < 0) port::raise_value_error("hitbox removed");
    surf_node* n = live_node(hb.node);
    if (hb.index >= surf_node_hitbox_count(n)) port::raise_index_error("hitbox removed or out of range");
    surfer_call call;
    surfer_node& self = node_of(hb.node);
    if (!self.outlines.is_none()) {
        py::list list = self.outlines.cast<py::list>();
        const size_t len = py::len(list), i = static_cast<size_t>(hb.index);
        // Entries are made on demand, so the list can be shorter than the number of boxes and then
        // has nothing to shift.
        if (i < len) {
            py::object e = list[i];
            if (!e.is_none()) destroy_outline_group(e.cast<py::list>());
            // The group of the removed box is destroyed before its entry is overwritten, or its
            // drawing would lose its last owner here. With entries [A, B, C] and i = 1 the list
            // becomes [A, C, None].
            for (size_t k = i; k + 1 < len; ++k) list[k] = list[k + 1];
            list[len - 1] = py::none();
        }
    }
    surf_node_hitbox_remove(n, hb.index);
    // Runs after the engine's removal so that the shifted entries are drawn from the boxes now at
    // their positions.
    surf_py_outlines_rebuild(self);
    hb.index = -1;
}

// Python owns the new object and deletes it; the stored reference keeps the Node wrapper alive as
// long as the Hitbox.
py::object hitbox_new(py::object node, int index) {
    return py::cast(new surfer_hitbox{std::move(node), index}, py::return_value_policy::take_ownership);
}

}  // namespace

// user is the surfer_node that the on_touch setter registered. With None as the callback the
// handler stays installed and returns at once.
void surf_py_plain_touch(surf_node*, surf_touch_event* ev, void* user) {
    auto* self = static_cast<surfer_node*>(user);
    if (self->on_touch.is_none()) return;
    py::object fn = self->on_touch;  // held: the callback may drop it
    // A Python exception must not unwind through the engine that made this call, so it is caught
    // and reported here.
    try {
        fn(int(ev->type), ev->x, ev->y);
    } catch (py::error_already_set& e) {
        surfer_callback_failed(e);
    }
}

// Redraws each entry from the current box, position and colour. None entries are boxes without
// outline settings and are skipped; without a list or a live node there is nothing to do.
void surf_py_outlines_rebuild(surfer_node& self) {
    if (self.outlines.is_none() || !self.node) return;
    surfer_call call;
    py::list list = self.outlines.cast<py::list>();
    const size_t len = py::len(list);
    for (size_t i = 0; i < len; ++i) {
        py::object e = list[i];
        if (e.is_none()) continue;
        py::list entry = e.cast<py::list>();
        destroy_outline_group(entry);
        place_outline(self.node, static_cast<int>(i), entry);
    }
}

// Unlike a rebuild this forgets colours and flags too, so later boxes start from the defaults.
void surf_py_outlines_clear(surfer_node& self) {
    if (self.outlines.is_none()) return;
    surfer_call call;
    py::list list = self.outlines.cast<py::list>();
    for (py::handle e : list)
        if (!e.is_none()) destroy_outline_group(py::reinterpret_borrow<py::list>(e));
    self.outlines = py::none();
}

void surfer_register_node_input(py::class_<surfer_node>& node) {
    surfer_register_node_scroll(node);
    node.def_property(
        "on_touch",
        [](const surfer_node& self) -> py::object {
            if (!self.node) throw py::attribute_error("node destroyed");
            return self.on_touch;
        },
        [](py::object self_obj, py::object fn) {
            surfer_node& self = node_of(self_obj);
            if (!self.node) throw py::attribute_error("node destroyed");
            // The registry keeps the wrapper, and so the callback's user data, alive.
            surf_py_registry_put(self.node, self_obj);
            // The old callback is held until the setter returns. Releasing it can run Python code,
            // which must not happen while the field is half replaced.
            py::object old = std::move(self.on_touch);
            self.on_touch = std::move(fn);
            // A text edit node keeps its own touch handler; both handlers receive the same
            // surfer_node as user data.
            surf_node_set_on_touch(self.node, self.text_edit ? surf_py_text_touch : surf_py_plain_touch, &self);
        });
    node.def(
        "hits",
        [](surfer_node& self, py::object other) -> py::object {
            surf_node* b = surf_py_node_unwrap(other);
            surf_node* a = self.node;
            // The result has two forms: a bool when this node has no hitboxes, otherwise a tuple
            // of the set bit numbers. A mask of binary 101 gives (0, 2), and an empty tuple is
            // false, so both forms work in a condition.
            if (surf_node_hitbox_count(a) == 0) return py::bool_(surf_node_hits(a, b));
            const uint32_t m = surf_node_hits_mask(a, b);
            py::list out;
            for (int j = 0; j < 32; ++j)
                if (m & (1u << j)) out.append(j);
            return py::tuple(out);
        },
        py::arg("other"), py::pos_only());
    // Takes the Python object rather than the C++ reference because the Hitboxes view has to hold
    // on to the wrapper.
    node.def_property_readonly("hitboxes", [](py::object self_obj) {
        surfer_node& self = node_of(self_obj);
        if (!self.node) throw py::attribute_error("node destroyed");
        if (!surf_node_is_image(self.node)) port::raise_type_error("only a sprite or filmstrip has hitboxes");
        return py::cast(new surfer_hitboxes{self_obj}, py::return_value_policy::take_ownership);
    });
}

void surfer_register_hitboxes(py::module_& m) {
    py::class_<surfer_hitboxes> boxes(m, "Hitboxes");
    // A destroyed node counts as having no boxes instead of raising, so len() gives 0 and indexing
    // gives IndexError.
    auto count = [](const surfer_hitboxes& h) {
        surf_node* n = node_of(h.node).node;
        return n ? surf_node_hitbox_count(n) : 0;
    };
    boxes.def("__len__", count);
    boxes.def("__bool__", [count](const surfer_hitboxes& h) { return count(h) != 0; });
    boxes.def("__getitem__", [count](const surfer_hitboxes& h, py::object i_arg) {
        int64_t i = port::to_int(i_arg);
        const int n = count(h);
        // Negative indexes count from the end: with 3 boxes -1 becomes 2, while -4 becomes -1 and
        // is refused. The IndexError also ends a Python for loop, as the type defines no iterator
        // of its own.
        if (i < 0) i += n;
        if (i < 0 || i >= n) port::raise_index_error("hitbox index");
        return hitbox_new(h.node, static_cast<int>(i));
    });
    auto refuse = [](const surfer_hitboxes&, py::args) { port::raise_type_error("edit a hitbox through its item"); };
    boxes.def("__setitem__", refuse);
    boxes.def("__delitem__", refuse);
    boxes.def(
        "add",
        [](const surfer_hitboxes& h, py::object x, py::object y, py::object w, py::object hh) {
            surf_node* n = live_node(h.node);
            const int i = surf_node_hitbox_add(n, surf_py_i16(x), surf_py_i16(y), surf_py_i16(w), surf_py_i16(hh));
            if (i < 0) port::raise_value_error("hitbox add failed (32 max, w/h > 0)");
            return hitbox_new(h.node, i);
        },
        py::arg("x"), py::arg("y"), py::arg("w"), py::arg("h"), py::pos_only());
    boxes.def("clear", [](const surfer_hitboxes& h) {
        surf_node* n = live_node(h.node);
        // Outlines go first, while the entries still match the boxes they were drawn for.
        surf_py_outlines_clear(node_of(h.node));
        // Bounded by the count at the start, whatever the engine answers.
        for (int k = surf_node_hitbox_count(n); k > 0 && surf_node_hitbox_count(n) > 0; --k)
            surf_node_hitbox_remove(n, 0);
    });

    py::class_<surfer_hitbox> box(m, "Hitbox");
    const char* fields[4] = {"x", "y", "w", "h"};
    // f is captured by value because the accessors run long after this loop has ended.
    for (int f = 0; f < 4; ++f)
        box.def_property(
            fields[f], [f](const surfer_hitbox& hb) { return hitbox_field(hb, f); },
            [f](surfer_hitbox& hb, py::object v) { set_hitbox_field(hb, f, v); });
    box.def_property_readonly("index", [](const surfer_hitbox& hb) {
        checked(hb);
        return hb.index;
    });
    // Reading never creates an entry: no list, a short list or a None entry all mean False. True
    // is the stored request, which also holds while a node without a parent shows no outline.
    box.def_property(
        "visible",
        [](const surfer_hitbox& hb) {
            checked(hb);
            const py::object& outlines = node_of(hb.node).outlines;
            if (outlines.is_none()) return false;
            py::list list = outlines.cast<py::list>();
            if (static_cast<size_t>(hb.index) >= py::len(list)) return false;
            py::object e = list[static_cast<size_t>(hb.index)];
            return !e.is_none() && port::truthy(e.cast<py::list>()[2]);
        },
        [](surfer_hitbox& hb, py::object v) {
            checked(hb);
            surfer_call call;
            surfer_node& self = node_of(hb.node);
            outline_entry(self, hb.index)[2] = py::bool_(port::truthy(v));
            surf_py_outlines_rebuild(self);
        });
    // Reading may pad the list with None but makes no entry, and gives the default colour for a
    // box without one.
    box.def_property(
        "visible_color",
        [](const surfer_hitbox& hb) -> py::object {
            checked(hb);
            py::list list = outline_list(node_of(hb.node), hb.index);
            py::object e = list[static_cast<size_t>(hb.index)];
            if (e.is_none()) return py::int_(outline_colour_default);
            return e.cast<py::list>()[1];
        },
        [](surfer_hitbox& hb, py::object v) {
            checked(hb);
            // Converted now, so a value that is no colour fails here, not at drawing.
            const uint16_t colour = surf_py_colour(v);
            surfer_call call;
            surfer_node& self = node_of(hb.node);
            outline_entry(self, hb.index)[1] = py::int_(colour);
            surf_py_outlines_rebuild(self);
        });
    // A property that returns a callable, so the checks run both when remove is fetched and when
    // it is called. The capture keeps the Hitbox alive in between.
    box.def_property_readonly("remove", [](py::object hb_obj) {
        surfer_hitbox& hb = *hb_obj.cast<surfer_hitbox*>();
        checked(hb);
        return py::cpp_function([hb_obj]() { remove_hitbox(*hb_obj.cast<surfer_hitbox*>()); });
    });

    for (const char* name : {"Hitboxes", "Hitbox"}) {
        // The added reference replaces the one the module gives up in the next step, so the type
        // outlives its name.
        Py_INCREF(py::object(m.attr(name)).ptr());
        py::delattr(m, name);
    }
}
