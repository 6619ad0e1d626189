// surfer.keys, keys_held, wheel, touches, screen_keyboard, pad, the input
// injectors and constants, and the Pad type.
#include <pybind11/pybind11.h>

#include <cstring>
#include <string_view>

#include "convert.h"
#include "input.h"
#include "input_py.h"
#include "native.h"
#include "sdl_backend.h"
#include "state.h"
#include "touch.h"

namespace py = pybind11;

namespace {

// Moves input between the engine and Python: polling functions turn engine events and held state
// into tuples, and injectors turn Python arguments into engine events. Nothing is cached here; a
// Pad holds only an index, so two Pads of the same index read and write the same state. The
// injectors convert all their arguments before they call the engine, so a bad argument raises with
// nothing sent. surfer_register_input binds all of this to the module, while surf_py_keyboard_pad
// separately copies the held keys into a pad.
struct __attribute__((visibility("hidden"))) surfer_pad {
    int32_t index;
};

// Engine text as str; malformed bytes become U+FFFD, never an exception.
py::str engine_text(const char* text, size_t max) {
    // strnlen stops at the field's size, so text that fills its array without a terminating zero
    // is not read past the end.
    PyObject* s = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strnlen(text, max)), "replace");
    if (!s) throw py::error_already_set();
    // The decoder returned a new reference; stealing it hands that one count to the str instead of
    // adding a second.
    return py::reinterpret_steal<py::str>(s);
}

// Pops until the queue is empty, so an event is delivered once: a second call straight after
// returns an empty list unless something new arrived.
py::list keys() {
    py::list out;
    surf_key_event ev;
    while (surf_key_pop(&ev))
        out.append(py::make_tuple(int(ev.code), engine_text(ev.text, sizeof ev.text), ev.shift != 0, ev.ctrl != 0));
    return out;
}

// Copies the held keys into a local array instead of popping the queue that keys() drains. The
// engine's count sizes the tuple and must not exceed SURF_KEYS_HELD_MAX.
py::tuple keys_held() {
    surf_key_event held[SURF_KEYS_HELD_MAX];
    const int n = surf_keys_held(held, SURF_KEYS_HELD_MAX);
    py::tuple out(n);
    for (int i = 0; i < n; ++i)
        out[static_cast<size_t>(i)] = py::make_tuple(int(held[i].code), engine_text(held[i].text, sizeof held[i].text));
    return out;
}

py::list wheel() {
    py::list out;
    surf_wheel_event ev;
    while (surf_wheel_pop(&ev)) out.append(py::make_tuple(ev.x, ev.y, ev.dx, ev.dy));
    return out;
}

py::tuple touches() {
    surf_touch_point points[8];
    const int n = surf_touches(points, 8);
    // A negative count gives an empty tuple, and the loop below then does not run.
    py::tuple out(n < 0 ? 0 : n);
    for (int i = 0; i < n; ++i)
        out[static_cast<size_t>(i)] = py::make_tuple(int(points[i].id), points[i].x, points[i].y);
    return out;
}

py::object screen_keyboard(py::args args) {
    port::check_arity(args.size(), 0, 1);
    // Three cases: no argument passes -1, a true one 1 and a false one 0, so screen_keyboard()
    // differs from screen_keyboard(False).
    const int mode = args.empty() ? -1 : port::truthy(args[0]) ? 1 : 0;
    const int r = surf_sdl_screen_keyboard(mode);
    // A negative result becomes None, which a caller can tell apart from False.
    if (r < 0) return py::none();
    return py::bool_(r != 0);
}

void key(py::object code, py::object text, py::object shift, py::object ctrl) {
    surf_key_event ev{};
    // Only the low eight bits survive the cast, so 321 is stored as 65.
    ev.code = static_cast<uint8_t>(port::to_int_truncated(code));
    const std::string_view t = port::to_str(text);
    // At most seven bytes are copied and the zeroed event leaves the rest of the field zero. The
    // cut counts bytes, not characters: of three 3-byte characters, two fit and one byte of the
    // third remains, which engine_text would decode as U+FFFD.
    std::memcpy(ev.text, t.data(), t.size() < 7 ? t.size() : 7);
    ev.shift = port::truthy(shift);
    ev.ctrl = port::truthy(ctrl);
    surf_key_push(&ev);
}

void touch(py::object x, py::object y, py::object type, py::object id) {
    // Coordinates are narrowed to 16 bits and wrap, so an x of 40000 arrives as -25536.
    const surf_touch_event ev{static_cast<int16_t>(port::to_int(x)), static_cast<int16_t>(port::to_int(y)),
                              static_cast<uint8_t>(port::to_int(type)), static_cast<uint8_t>(port::to_int(id))};
    if (surfer_frame_depth > 0) {
        // Inside a callback: the frame's caller reports any failure.
        surf_touch_inject(&ev);
        return;
    }
    {
        // The injection may run Python callbacks. The guard holds back wrapper references dropped
        // meanwhile, and the raised depth sends a nested touch call down the branch above.
        surfer_call call;
        ++surfer_frame_depth;
        surf_touch_inject(&ev);
        --surfer_frame_depth;
    }
    // Runs after the guard's scope has closed, so parked references are released before the first
    // callback error is thrown to the caller.
    surfer_raise_callback_error();
}

void wheel_inject(py::object x, py::object y, py::object dx, py::object dy) {
    // Wraps to 16 bits as touch does. The name py_ avoids hiding the namespace alias py.
    const int px = static_cast<int16_t>(port::to_int(x)), py_ = static_cast<int16_t>(port::to_int(y));
    const int ddx = static_cast<int16_t>(port::to_int(dx)), ddy = static_cast<int16_t>(port::to_int(dy));
    surf_wheel_inject(px, py_, ddx, ddy);
}

py::object pad(py::object i_arg) {
    const int64_t i = port::to_int(i_arg);
    // The range is checked on the 64-bit value, before narrowing; otherwise 4294967296 would turn
    // into pad 0.
    if (i < 0 || i >= SURF_PADS) port::raise_value_error("pad index out of range");
    return py::cast(new surfer_pad{static_cast<int32_t>(i)}, py::return_value_policy::take_ownership);
}

// The lambda captures the mask choice and bit by value and asks the engine at each access, so a
// Pad kept by a script shows current state. bit must be a DPAD constant when dpad is true and a
// BTN constant otherwise.
void def_bit(py::class_<surfer_pad>& cls, const char* name, bool dpad, int bit) {
    cls.def_property_readonly(name, [dpad, bit](const surfer_pad& p) {
        const int bits = dpad ? surf_pad_dpad(p.index) : surf_pad_buttons(p.index);
        return (bits & bit) != 0;
    });
}

// Stick positions are 16.16 fixed point: a raw 32768 reads as 0.5.
void def_stick(py::class_<surfer_pad>& cls, const char* name, int stick, int axis) {
    cls.def_property_readonly(
        name, [stick, axis](const surfer_pad& p) { return surf_pad_stick(p.index, stick, axis) / 65536.0; });
}

}  // namespace

void surf_py_keyboard_pad(int pad) {
    // A negative index means no pad takes the keyboard.
    if (pad < 0) return;
    surf_key_event held[SURF_KEYS_HELD_MAX];
    const int n = surf_keys_held(held, SURF_KEYS_HELD_MAX);
    uint8_t dpad;
    uint16_t buttons;
    // Both masks are built from one snapshot and stored on every call, even with no key held, so a
    // release reaches the pad as well as a press.
    surf_pad_keys_mask(held, n, &dpad, &buttons);
    surf_pad_set_dpad_src(pad, 1, dpad);
    surf_pad_set_buttons_src(pad, 1, buttons);
}

void surfer_register_input(py::module_& m) {
    m.def("keys", &keys);
    m.def("keys_held", &keys_held);
    m.def("wheel", &wheel);
    m.def("touches", &touches);
    m.def("screen_keyboard", &screen_keyboard);
    m.def("_key", &key, py::arg("code"), py::arg("text") = "", py::arg("shift") = false, py::arg("ctrl") = false,
          py::pos_only());
    m.def("_touch", &touch, py::arg("x"), py::arg("y"), py::arg("type"), py::arg("id") = 0, py::pos_only());
    m.def("_wheel", &wheel_inject, py::arg("x"), py::arg("y"), py::arg("dx"), py::arg("dy"), py::pos_only());
    m.def("pad", &pad, py::arg("i") = 0, py::pos_only());

    const std::pair<const char*, int> constants[] = {
        {"KEY_TEXT", KEY_TEXT},     {"KEY_LEFT", KEY_LEFT},
        {"KEY_RIGHT", KEY_RIGHT},   {"KEY_UP", KEY_UP},
        {"KEY_DOWN", KEY_DOWN},     {"KEY_PGUP", KEY_PGUP},
        {"KEY_PGDN", KEY_PGDN},     {"KEY_HOME", KEY_HOME},
        {"KEY_END", KEY_END},       {"KEY_BACKSPACE", KEY_BACKSPACE},
        {"KEY_DELETE", KEY_DELETE}, {"KEY_ENTER", KEY_ENTER},
        {"KEY_ESC", KEY_ESC},       {"TOUCH_DOWN", TOUCH_DOWN},
        {"TOUCH_MOVE", TOUCH_MOVE}, {"TOUCH_UP", TOUCH_UP},
        {"DPAD_UP", DPAD_UP},       {"DPAD_DOWN", DPAD_DOWN},
        {"DPAD_LEFT", DPAD_LEFT},   {"DPAD_RIGHT", DPAD_RIGHT},
        {"BTN_A", BTN_A},           {"BTN_B", BTN_B},
        {"BTN_X", BTN_X},           {"BTN_Y", BTN_Y},
        {"BTN_L", BTN_L},           {"BTN_R", BTN_R},
        {"BTN_START", BTN_START},   {"BTN_SELECT", BTN_SELECT},
    };
    for (const auto& [name, value] : constants) m.attr(name) = value;

    py::class_<surfer_pad> cls(m, "Pad");
    cls.def_property_readonly("buttons", [](const surfer_pad& p) { return int(surf_pad_buttons(p.index)); });
    cls.def_property_readonly("dpad", [](const surfer_pad& p) { return int(surf_pad_dpad(p.index)); });
    const std::pair<const char*, int> buttons[] = {{"a", BTN_A},         {"b", BTN_B},          {"x", BTN_X},
                                                   {"y", BTN_Y},         {"l", BTN_L},          {"r", BTN_R},
                                                   {"start", BTN_START}, {"select", BTN_SELECT}};
    for (const auto& [name, bit] : buttons) def_bit(cls, name, false, bit);
    const std::pair<const char*, int> dirs[] = {
        {"up", DPAD_UP}, {"down", DPAD_DOWN}, {"left", DPAD_LEFT}, {"right", DPAD_RIGHT}};
    for (const auto& [name, bit] : dirs) def_bit(cls, name, true, bit);
    // The first number picks the stick, the second its axis: 0 is x and 1 is y, as in set_stick
    // below.
    def_stick(cls, "lx", 0, 0);
    def_stick(cls, "ly", 0, 1);
    def_stick(cls, "rx", 1, 0);
    def_stick(cls, "ry", 1, 1);
    cls.def("reset", [](const surfer_pad& p) { surf_pad_reset(p.index); });
    cls.def(
        "set_stick",
        [](const surfer_pad& p, py::object i, py::object x, py::object y) {
            const int stick = static_cast<int>(port::to_int(i));
            // Both values are converted before either axis is stored, so a bad y leaves x
            // unchanged.
            const int32_t fx = surf_py_fixed(x), fy = surf_py_fixed(y);
            surf_pad_set_stick(p.index, stick, 0, fx);
            surf_pad_set_stick(p.index, stick, 1, fy);
        },
        py::arg("i"), py::arg("x"), py::arg("y"), py::pos_only());
    cls.def(
        "set_buttons",
        [](const surfer_pad& p, py::object bits) {
            surf_pad_set_buttons(p.index, static_cast<int>(port::to_int_truncated(bits)));
        },
        py::arg("bits"), py::pos_only());
    cls.def(
        "set_dpad",
        [](const surfer_pad& p, py::object bits) {
            surf_pad_set_dpad(p.index, static_cast<int>(port::to_int_truncated(bits)));
        },
        py::arg("bits"), py::pos_only());
    // The extra reference keeps the type alive after its name leaves the module; pad() still needs
    // it to create objects.
    Py_INCREF(cls.ptr());
    py::delattr(m, "Pad");
}
