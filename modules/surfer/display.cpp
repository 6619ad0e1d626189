// surfer.init, tick, frame_rate, cpu, screenshot, fb_read, has_touch,
// _touch_info and pad_keys.
#include "display.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "font_type.h"
#include "host.h"
#include "input_py.h"
#include "native.h"
#include "registry.h"
#include "state.h"
#include "widget_py.h"

namespace py = pybind11;

// Starts and restarts the engine on the host display, runs its frames, and gives Python access to
// pixels, load and pacing. All of it shares this state: init fills in the display and its size,
// fb_read checks regions against that size, and tick passes the chosen pad on before each frame.
// Callbacks run inside the engine frame, so a depth counter held during the frame lets init and
// tick refuse calls made from them.
surfer_module_state surfer_state = {nullptr, 0, 0, false, 0};

namespace {

constexpr surf_config engine_config = {4096, 0x10A3};

// Marks the engine frame in progress, also when it is left by an exception.
struct frame_scope {
    frame_scope() { ++surfer_frame_depth; }
    ~frame_scope() { --surfer_frame_depth; }
    // A copy would lower the depth a second time when destroyed.
    frame_scope(const frame_scope&) = delete;
    frame_scope& operator=(const frame_scope&) = delete;
};

// The first successful call opens the display and starts the engine; later calls stop the engine
// and start it again. The flag is used only when the display is opened, so a restart ignores it.
void init(py::object w_arg, py::object h_arg, py::object flag_arg) {
    // Restarting would free the pool under the frame that runs the callback.
    if (surfer_frame_depth > 0) port::raise_runtime_error("init() cannot be called from a callback");
    surfer_call call;
    const int64_t w = port::to_int(w_arg);
    const int64_t h = port::to_int(h_arg);
    const bool flag = port::truthy(flag_arg);
    // Sizes the framebuffer cannot have never reach the display.
    if (w < 1 || w > 32767 || h < 1 || h > 32767) port::raise_runtime_error("display init failed");
    const bool same_size = w == surfer_state.screen_w && h == surfer_state.screen_h;

    if (!surfer_state.initialised) {
        if (!surfer_state.backend) {
            surfer_state.backend = surf_host_display_open(static_cast<int>(w), static_cast<int>(h), flag);
            surfer_state.screen_w = static_cast<int16_t>(w);
            surfer_state.screen_h = static_cast<int16_t>(h);
            if (!surfer_state.backend) port::raise_runtime_error("display init failed");
        } else if (!same_size) {
            // An earlier engine start failed on this open display: reuse it.
            if (!surf_host_display_resize(static_cast<int>(w), static_cast<int>(h)))
                port::raise_runtime_error("display cannot change size");
            surfer_state.screen_w = static_cast<int16_t>(w);
            surfer_state.screen_h = static_cast<int16_t>(h);
        }
        if (!surf_init(surfer_state.backend, static_cast<int>(w), static_cast<int>(h), &engine_config))
            port::raise_runtime_error("surf init failed");
        surfer_widget_images_prepare();
        surfer_fonts_started(false);
        surf_py_registry_init();
        // Set only after every step has succeeded. If the engine fails to start, the next call
        // takes this branch again with the display still open.
        surfer_state.initialised = true;
        return;
    }

    // No wrapper may keep a pointer into the pool that is about to go.
    surf_py_registry_clear();
    // The engine is stopped before the display is resized, and started again only with the new
    // size recorded.
    surf_deinit();
    if (!same_size && !surf_host_display_resize(static_cast<int>(w), static_cast<int>(h)))
        port::raise_runtime_error("display cannot change size");
    surfer_state.screen_w = static_cast<int16_t>(w);
    surfer_state.screen_h = static_cast<int16_t>(h);
    if (!surf_init(surfer_state.backend, static_cast<int>(w), static_cast<int>(h), &engine_config))
        port::raise_runtime_error("surf re-init failed");
    // A restart also puts the widget font back to its default, so a script has to choose its own
    // again.
    surfer_fonts_started(true);
    surf_py_registry_init();
}

// Returns false without running a frame when the host poll reports 0, which lets a script loop on
// the result.
bool tick() {
    if (surfer_frame_depth > 0) port::raise_runtime_error("tick() cannot be called from a callback");
    if (surf_host_poll() == 0) return false;
    // Runs between the poll and the frame, so the frame sees the pad state for the input just
    // polled.
    surf_py_keyboard_pad(surfer_state.keyboard_pad);
    surfer_call call;
    {
        // The inner block ends the scope before errors are raised, so the depth is already back
        // down when Python sees them.
        frame_scope frame;
        surf_tick();
    }
    surfer_raise_callback_error();
    // A signal handler that raised during the frame wait (KeyboardInterrupt).
    if (PyErr_Occurred()) throw py::error_already_set();
    return true;
}

// Returns the rate really obtained, as only whole divisors of the refresh rate exist. At 60 Hz,
// asking for 25 gives q 2.9, divisor 2 and 30 frames a second.
double frame_rate(py::object fps_arg) {
    const double fps = port::to_float(fps_arg);
    const float refresh = surf_refresh_rate();
    // Zero, negative and NaN requests set divisor 0 and report the full refresh rate.
    if (!(fps > 0)) {  // NaN included
        surf_set_frame_divisor(0);
        return refresh;
    }
    const float q = refresh / static_cast<float>(fps) + 0.5f;
    // Rates below one frame a second pace at one a second, so a frame wait
    // never passes a second.
    const int32_t slowest = std::max(1, static_cast<int32_t>(refresh + 0.5f));
    // Compared as floats before the cast, because a tiny request can make q infinite. A request
    // far above the refresh rate truncates to 0 and is raised to 1 below.
    int32_t n = q < static_cast<float>(slowest) ? static_cast<int32_t>(q) : slowest;
    if (n < 1) n = 1;
    surf_set_frame_divisor(n);
    return refresh / static_cast<float>(n);
}

py::tuple cpu() {
    float values[4];
    const int n = surf_host_cpu_load(values, 4);
    // A negative count from the host gives an empty tuple, and the loop then does not run.
    py::tuple t(n < 0 ? 0 : n);
    for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = py::float_(values[i]);
    return t;
}

bool screenshot(py::object path_arg) {
    const std::string path(port::to_str(path_arg));
    // A NUL would silently cut the path short.
    if (path.find('\0') != std::string::npos) return false;
    return surf_host_screenshot(path.c_str());
}

py::bytes fb_read(py::object x_arg, py::object y_arg, py::object w_arg, py::object h_arg) {
    const int64_t x = port::to_int(x_arg), y = port::to_int(y_arg);
    const int64_t w = port::to_int(w_arg), h = port::to_int(h_arg);
    const surf_backend* be = surfer_state.backend;
    if (!be || !be->framebuffer) port::raise_runtime_error("no framebuffer");
    const int64_t sw = surfer_state.screen_w, sh = surfer_state.screen_h;
    // Compared without sums, so huge arguments cannot wrap around.
    if (x < 0 || y < 0 || w < 1 || h < 1 || w > sw || h > sh || x > sw - w || y > sh - h)
        port::raise_value_error("region out of bounds");
    // Called before the framebuffer is fetched and read, with the row just past the region's last.
    surf_host_fb_sync(static_cast<int>(y + h));
    uint32_t stride = 0;
    const uint16_t* fb = be->framebuffer(&stride);
    if (!fb) port::raise_runtime_error("no framebuffer");

    // Allocates the result uninitialised, three bytes a pixel; the loops fill every byte before
    // Python can see it.
    py::bytes out(nullptr, static_cast<size_t>(w * h * 3));
    auto* dst = reinterpret_cast<uint8_t*>(PyBytes_AsString(out.ptr()));
    for (int64_t row = 0; row < h; ++row) {
        // The stride counts bytes, so the row is found through a byte pointer and x is added in
        // pixels afterwards.
        const uint16_t* src =
            reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(fb) + (y + row) * stride) + x;
        for (int64_t col = 0; col < w; ++col) {
            // Each channel's top bits are repeated in its empty low bits, so full intensity
            // becomes 255 rather than 248. A red of 16 gives 128 | 4 = 132.
            const unsigned p = src[col];
            *dst++ = static_cast<uint8_t>((p >> 11) << 3 | p >> 13);
            *dst++ = static_cast<uint8_t>(((p >> 5) & 63) << 2 | ((p >> 9) & 3));
            *dst++ = static_cast<uint8_t>((p & 31) << 3 | ((p >> 2) & 7));
        }
    }
    return out;
}

py::object touch_info() {
    int a = 0, b = 0;
    if (!surf_host_touch_info(&a, &b)) return py::none();
    return py::make_tuple(a, b);
}

void pad_keys(py::object i_arg) {
    const int64_t i = port::to_int(i_arg);
    // A number outside 0 to 3 turns the feature off. The choice takes effect at the next tick.
    surfer_state.keyboard_pad = i >= 0 && i <= 3 ? static_cast<int32_t>(i) : -1;
}

}  // namespace

void surfer_register_display(py::module_& m) {
    m.def("init", &init, py::arg("w") = 1024, py::arg("h") = 600, py::arg("flag") = false, py::pos_only());
    m.def("tick", &tick);
    m.def("frame_rate", &frame_rate, py::arg("fps"), py::pos_only());
    m.def("cpu", &cpu);
    m.def("screenshot", &screenshot, py::arg("path"), py::pos_only());
    m.def("fb_read", &fb_read, py::arg("x"), py::arg("y"), py::arg("w"), py::arg("h"), py::pos_only());
    m.def("has_touch", [] { return surf_host_has_touch(); });
    m.def("_touch_info", &touch_info);
    m.def("pad_keys", &pad_keys, py::arg("i") = 0, py::pos_only());
}
