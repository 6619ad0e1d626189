// The c_nes module: the emulator's Python face. Holds its own copy of the ROM,
// paces console frames against the audio consumption or the wall clock, and
// draws the last frame of each call into an image-protocol object. With audio,
// start puts the ring's block hook into the synthesizer, chained in front of the
// hook that held the slot; the hook is never taken out again (a stopped console
// plays silence through it), so the audio thread never calls into freed state.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdlib>
#include <cstring>

#include "console.h"
#include "image_protocol.h"
#include "native.h"
#include "nes_apu.h"
#include "nes_audio_ring.h"
#include "nes_host.h"
#include "nes_print.h"

namespace py = pybind11;

namespace {

uint8_t* rom_copy;  // outside the interpreter's heap, alive while the emulator may use it
int16_t pull_buffer[NES_PULL_MAX];
uint32_t transfer_time, flush_time;

uint32_t clock_us() { return uint32_t(port::ticks_us()); }

void check_arity(const py::args& args, size_t lo, size_t hi) { port::check_arity(args.size(), lo, hi); }

void free_rom_copy() {
    std::free(rom_copy);
    rom_copy = nullptr;
}

py::object start(const py::args& args) {
    check_arity(args, 1, 3);
    const port::buffer rom = port::get_buffer(args[0], false);
    const bool audio = args.size() < 2 || port::truthy(args[1]);
    const int tv = args.size() < 3 ? 0 : int(port::to_int_truncated(args[2]));
    nes_clock_set(clock_us);
    nes_stop();
    nes_ring_reset();
    free_rom_copy();
    rom_copy = static_cast<uint8_t*>(std::malloc(rom.size() ? rom.size() : 1));
    if (!rom_copy) {
        PyErr_SetString(PyExc_MemoryError, "no room for ROM");
        throw py::error_already_set();
    }
    if (rom.size()) std::memcpy(rom_copy, rom.data(), rom.size());
    if (const char* why = nes_start(rom_copy, rom.size(), audio ? 44100 : 0, tv)) {
        free_rom_copy();
        port::raise_value_error(why);
    }
    if (audio) {
        nes_ring_reset();
        nes_block_hook_install();
    }
    return py::none();
}

py::object stop(const py::args& args) {
    check_arity(args, 0, 0);
    nes_ring_reset();
    nes_stop();
    free_rom_copy();
    return py::none();
}

py::object frame(const py::args& args) {
    check_arity(args, 1, 1);
    py::handle obj = args[0];
    // Checked in this order: writable buffer, format, size, then the rows.
    const port::buffer buf = port::get_buffer(obj, true);
    if (port::image_format(obj) != 0) port::raise_value_error("nes needs an RGB565 image");
    if (port::image_int_attr(obj, "w") < 256 || port::image_int_attr(obj, "h") < 224)
        port::raise_value_error("image smaller than 256x224");
    const int64_t row_bytes = port::image_int_attr(obj, "stride");
    // 224 rows of stride bytes, compared without forming the product.
    if (row_bytes < 512 || uint64_t(row_bytes) > buf.size() / 224) port::raise_value_error("image buffer too small");

    const uint32_t now = nes_clock_now();
    const int spf = nes_samples_per_frame();
    const int n = nes_ring_frames_due(now, spf, nes_fps());
    int still_running = 1;
    auto* pixels = reinterpret_cast<uint16_t*>(buf.data());
    const int stride = row_bytes > 0x7FFFFFFE ? 0x7FFFFFFE : int(row_bytes);
    // Each frame's samples are taken right after it, so none pile up in the APU.
    int got = 0;
    uint32_t pulling = 0;
    for (int i = 0; i < n; ++i) {
        still_running = nes_frame_step(i == n - 1 ? pixels : nullptr, stride);
        if (!still_running) break;
        const uint32_t t0 = nes_clock_now();
        if (spf > 0) got += nes_audio_pull(pull_buffer + got, NES_PULL_MAX - got);
        pulling += nes_clock_now() - t0;
    }
    const uint32_t stepped = nes_clock_now();
    if (got > 0) nes_ring_push(pull_buffer, got);
    transfer_time += pulling + (nes_clock_now() - stepped);

    const uint32_t before_flush = nes_clock_now();
    port::image_flush(obj);
    flush_time += nes_clock_now() - before_flush;
    return py::bool_(still_running != 0);
}

py::object pad(const py::args& args) {
    check_arity(args, 1, 1);
    nes_pad_set(port::to_int_truncated(args[0]) & 0xFF);
    return py::none();
}

py::object reset(const py::args& args) {
    check_arity(args, 0, 0);
    nes_soft_reset();
    return py::none();
}

py::object audio_osc(const py::args& args) {
    check_arity(args, 1, 1);
    port::to_int_truncated(args[0]);  // must be an int; its value does not matter
    return py::bool_(nes_block_hook_installed());
}

py::object apu_state(const py::args& args) {
    check_arity(args, 0, 0);
    nes_apu_state s;
    nes_apu_snapshot(&s);
    return py::make_tuple(s.pulse_hz[0], s.pulse_volume[0], s.pulse_duty[0], s.pulse_hz[1], s.pulse_volume[1],
                          s.pulse_duty[1], s.triangle_hz, s.triangle_volume, s.noise_hz, s.noise_volume, s.noise_mode,
                          s.dmc_active);
}

py::object profile(const py::args& args) {
    check_arity(args, 0, 0);
    uint32_t emulate = 0, blit = 0, pull = 0;
    nes_profile_get(&emulate, &blit, &pull);
    py::tuple out = py::make_tuple(emulate, blit, pull, transfer_time, flush_time);
    transfer_time = flush_time = 0;
    return out;
}

template <typename F>
void def0(py::module_& m, const char* name, F value) {
    m.def(name, [value](const py::args& args) {
        check_arity(args, 0, 0);
        return value();
    });
}

}  // namespace

PYBIND11_MODULE(c_nes, m) {
    nes_print_hook_set(port_vprintf);
    m.attr("TV_AUTO") = 0;
    m.attr("TV_NTSC") = 1;
    m.attr("TV_PAL") = 2;
    m.attr("W") = 256;
    m.attr("H") = 224;
    const char* buttons[] = {"A", "B", "SELECT", "START", "UP", "DOWN", "LEFT", "RIGHT"};
    for (int i = 0; i < 8; ++i) m.attr(buttons[i]) = 1 << i;

    m.def("start", &start);
    m.def("stop", &stop);
    m.def("frame", &frame);
    m.def("pad", &pad);
    m.def("reset", &reset);
    m.def("profile", &profile);
    m.def("audio_osc", &audio_osc);
    m.def("apu_state", &apu_state);
    def0(m, "running", [] { return py::bool_(nes_running() != 0); });
    def0(m, "frames", [] { return py::int_(nes_frames_get()); });
    def0(m, "apu_rendered", [] { return py::int_(nes_samples_get()); });
    def0(m, "audio_taken", [] { return py::int_(nes_ring_taken()); });
    def0(m, "audio_level", [] { return py::int_(nes_ring_level()); });
    def0(m, "is_pal", [] { return py::bool_(nes_is_pal() != 0); });
    def0(m, "fps", [] { return py::float_(nes_fps()); });
}
