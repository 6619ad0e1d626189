// c_yva's analysis functions: scope, scope_draw, spectrum, levels, tap_source, beat.
#include "c_yva_parts.h"
#include "image_protocol.h"
#include "native.h"
#include "yva_analysis.h"
#include "yva_render.h"

namespace py = pybind11;

namespace {

// The bounds are applied to the 64-bit value before narrowing, so a huge Python integer can't
// wrap: 0 and negative counts become 1, and 5000 becomes 4096.
int clamped_count(py::handle n) {
    const int64_t v = port::to_int(n);
    return v < 1 ? 1 : v > 4096 ? 4096 : (int)v;
}

// The cast to int makes bytes and 16-bit samples alike into Python integers. Only the first n
// values are read, so n must not exceed what the caller has filled.
template <typename T>
py::list to_list(const T* values, int n) {
    py::list out(n);
    for (int i = 0; i < n; i++) out[i] = py::int_((int)values[i]);
    return out;
}

int scope_draw(py::object img, py::object ch, py::object gain, py::object color, py::object bg, py::object mid) {
    port::image_view view = port::get_image_view(img, true);
    // A row has to hold just the columns that can be drawn, two bytes per RGB565 pixel. The limits
    // on stride and height keep their product below 2^60, so the comparison with the buffer size
    // can't overflow.
    const int64_t columns = view.w < YVA_SCOPE_COLUMNS ? view.w : YVA_SCOPE_COLUMNS;
    const bool fits = view.h > 1 && view.w > 1 && view.stride >= 2 * columns && view.stride < (1 << 30) &&
                      view.h < (1 << 30) && (uint64_t)view.stride * (uint64_t)view.h <= view.size();
    if (!fits) port::raise_value_error("scope_draw: not an RGB565 image");
    // Any nonzero ch selects channel 1.
    const int c = port::to_int(ch) != 0;
    const double g = port::to_float(gain);
    const int peak = yva_scope_draw(view.pixels(), (int)view.w, (int)view.h, (int)view.stride, c, g,
                                    (uint16_t)port::to_int_truncated(color), (uint16_t)port::to_int_truncated(bg),
                                    (uint16_t)port::to_int_truncated(mid));
    // The flush has to follow the drawing, so that it covers the finished pixels.
    port::image_flush(img);
    return peak;
}

}  // namespace

void c_yva_add_analysis(py::module_& m) {
    m.def("scope", [](py::object n) {
        int16_t left[YVA_TAP_FRAMES], right[YVA_TAP_FRAMES];
        const int count = yva_scope(clamped_count(n), left, right);
        return py::make_tuple(to_list(left, count), to_list(right, count));
    });
    m.def("spectrum", [](py::object n) {
        uint8_t left[128], right[128];
        const int count = yva_spectrum(clamped_count(n), left, right);
        return py::make_tuple(to_list(left, count), to_list(right, count));
    });
    m.def("levels", []() {
        float left, right;
        yva_levels(&left, &right);
        return py::make_tuple((double)left, (double)right);
    });
    m.def("scope_draw", &scope_draw);
    m.def("tap_source", [](py::args args) {
        port::check_arity(args.size(), 0, 1);
        // With an argument the source is switched and a capture follows at once; without one the
        // call only reports the source.
        if (args.size() == 1) {
            yva_tap_set_source(port::to_int(args[0]) != 0);
            yva_tap_capture();
        }
        return yva_tap_source();
    });
    m.def("beat", []() {
        // One report fills the whole tuple, so its values belong to the same reading of the clock.
        const yva_beat_report r = yva_beat_read(yva_sysclock());
        return py::make_tuple(r.beats, (double)r.tempo, (double)r.confidence, r.last_beat_ms, r.next_beat_ms, r.onsets,
                              (double)r.last_rms, r.now_ms);
    });
    m.def("beat_reset", []() { yva_beat_reset(); });
}
