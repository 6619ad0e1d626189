// Node.tween, tweening, tween_cancel, the fades, play, stop and the fading,
// frame, fps and playing attributes.
#include "node_anim.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "convert.h"
#include "filmstrip.h"
#include "native.h"
#include "registry.h"
#include "tween.h"

namespace py = pybind11;

namespace {

// Gives Node its changes over time: property tweens, fades and filmstrip playback. The engine
// keeps all running state; the code here converts arguments to engine units, makes the call and,
// for tweens and fades, turns a false result into a TypeError. Attributes pass through live, which
// raises AttributeError once the node is gone, while methods hand self.node straight to the
// engine. Node must already be registered when surfer_register_node_anim runs, since it extends
// that class.
surf_node* live(const surfer_node& self) {
    if (!self.node) throw py::attribute_error("node destroyed");
    return self.node;
}

// Milliseconds as an int, saturated to the engine's 32-bit range.
int32_t ms_arg(py::handle obj) {
    // Clamping comes before narrowing, so 3000000000 becomes 2147483647 instead of wrapping to a
    // negative time.
    return static_cast<int32_t>(std::clamp<int64_t>(port::to_int(obj), INT32_MIN, INT32_MAX));
}

int prop_index(py::handle name) {
    const std::string_view s = port::to_str(name);
    if (s == "opacity") return SURF_PROP_OPACITY;
    if (s == "x_pos") return SURF_PROP_X;
    if (s == "y_pos") return SURF_PROP_Y;
    if (s == "scale") return SURF_PROP_SCALE;
    // Known but refused: rot gets its own message because it is a real Node attribute that can be
    // set directly.
    if (s == "rot")
        port::raise_value_error(
            "rot cannot tween - the PPA turns in quarter turns only, so a smooth rotate would be four frames. Set "
            ".rot directly");
    port::raise_value_error("tween takes 'opacity', 'x_pos', 'y_pos' or 'scale'");
}

// None gives -1, meaning no single property was named; an unknown name still raises.
int optional_prop(py::handle name) { return name.is_none() ? -1 : prop_index(name); }

int ease_index(py::handle name) {
    // A tween without an ease runs exactly as one given 'linear'.
    if (name.is_none()) return SURF_EASE_LINEAR;
    const std::string_view s = port::to_str(name);
    if (s == "linear") return SURF_EASE_LINEAR;
    if (s == "in") return SURF_EASE_IN;
    if (s == "out") return SURF_EASE_OUT;
    if (s == "in_out") return SURF_EASE_IN_OUT;
    port::raise_value_error("ease is 'linear', 'in', 'out' or 'in_out'");
}

// A tween value in the property's 16.16 form, saturated to what it can hold.
int32_t tween_value(int prop, py::handle v) {
    switch (prop) {
        case SURF_PROP_OPACITY: {
            double f = port::to_float(v);
            if (!(f > 0.0)) f = 0.0;  // NaN included
            if (f > 1.0) f = 1.0;
            // Opacity runs from 0 to 255 in the engine, here with 16 fraction bits: 0.5 gives
            // 127.5 * 65536 = 8355840. The added 0.5 rounds to nearest.
            return static_cast<int32_t>(f * 255.0 * 65536.0 + 0.5);
        }
        case SURF_PROP_X:
        // The clamp makes the product fit 32 bits: 100000 is held at 32767 and gives 2147418112,
        // and -32768 gives exactly INT32_MIN. The multiplication itself is done in 64 bits.
        case SURF_PROP_Y: return static_cast<int32_t>(std::clamp<int64_t>(port::to_int(v), -32768, 32767) * 65536);
        // Only scale arrives here, because prop_index yields no other property.
        default: return surf_py_fixed(v);
    }
}

// target is in engine units, 0 to 255, not the 0.0 to 1.0 that scripts use; fade_to converts
// before calling.
void fade(surfer_node& self, uint8_t target, py::handle ms) {
    if (!surf_node_fade_to(self.node, target, ms_arg(ms)))
        port::raise_type_error(
            "only a sprite, filmstrip, ninepatch, layer or label can fade - a group cannot; fade the children");
}

void tween(surfer_node& self, py::object prop, py::object to, py::object ms, py::object ease, py::object start) {
    surf_node* node = self.node;
    const int p = prop_index(prop);
    // The property has to be known first, since it decides the units of both to and start.
    const int32_t target = tween_value(p, to);
    const int32_t time = ms_arg(ms);
    // The start value is set by a tween of zero length, ahead of the real one. Its result can be
    // ignored: the call below uses the same node and property and reports a refusal.
    if (!start.is_none()) surf_node_tween(node, p, tween_value(p, start), 0, SURF_EASE_LINEAR);
    const int e = ease_index(ease);
    if (!surf_node_tween(node, p, target, time, e))
        port::raise_type_error(
            "this node has no such property to tween - a group has a position but no opacity or scale");
}

}  // namespace

void surfer_register_node_anim(py::module_&) {
    // Looks the class up by its C++ type, which works even though the name Node has been removed
    // from the module.
    auto node = py::reinterpret_borrow<py::class_<surfer_node>>(py::type::of<surfer_node>());

    node.def(
        "fade_to", [](surfer_node& self, py::object v, py::object ms) { fade(self, surf_py_opacity(v), ms); },
        py::arg("v"), py::arg("ms") = 250, py::pos_only());
    node.def(
        "fade_in", [](surfer_node& self, py::object ms) { fade(self, 255, ms); }, py::arg("ms") = 250, py::pos_only());
    // Only opacity is driven to 0; the node is neither hidden nor detached here.
    node.def(
        "fade_out", [](surfer_node& self, py::object ms) { fade(self, 0, ms); }, py::arg("ms") = 250, py::pos_only());
    node.def("fade_cancel", [](surfer_node& self) { surf_node_fade_cancel(self.node); });
    // Unlike its neighbours this one accepts keywords, as in tween("x_pos", 100, ease="out").
    node.def("tween", &tween, py::arg("prop"), py::arg("to"), py::arg("ms") = 250, py::arg("ease") = py::none(),
             py::arg("start") = py::none());
    node.def(
        "tweening",
        [](surfer_node& self, py::object prop) { return surf_node_tweening(self.node, optional_prop(prop)); },
        py::arg("prop") = py::none(), py::pos_only());
    node.def(
        "tween_cancel",
        [](surfer_node& self, py::object prop) { surf_node_tween_cancel(self.node, optional_prop(prop)); },
        py::arg("prop") = py::none(), py::pos_only());

    node.def(
        "play",
        [](surfer_node& self, py::object fps) {
            // The rate is set before playback starts, with negatives raised to 0. Without an
            // argument the node keeps the rate it had.
            if (!fps.is_none()) surf_node_set_fps(self.node, std::max(surf_py_fixed(fps), 0));
            surf_node_set_playing(self.node, true);
        },
        py::arg("fps") = py::none(), py::pos_only());
    // Leaves the rate alone, so a later play() without fps goes on at the same speed.
    node.def("stop", [](surfer_node& self) { surf_node_set_playing(self.node, false); });

    node.def_property_readonly("fading", [](const surfer_node& self) { return surf_node_fading(live(self)); });
    node.def_property(
        "frame", [](const surfer_node& self) { return surf_node_frame(live(self)); },
        [](surfer_node& self, py::object v) { surf_node_set_frame(live(self), surf_py_i16(v)); });
    // The engine holds the rate in 16.16 fixed point: 819200 reads as 12.5.
    node.def_property(
        "fps", [](const surfer_node& self) { return surf_node_fps(live(self)) / 65536.0; },
        [](surfer_node& self, py::object v) { surf_node_set_fps(live(self), std::max(surf_py_fixed(v), 0)); });
    node.def_property(
        "playing", [](const surfer_node& self) { return surf_node_playing(live(self)); },
        [](surfer_node& self, py::object v) { surf_node_set_playing(live(self), port::truthy(v)); });
}
