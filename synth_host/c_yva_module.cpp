// The c_yva module: starts the synthesizer with the desktop configuration, passes wire
// messages, reports limits and clocks and chooses audio devices; its MIDI functions are
// in c_yva_midi.cpp.
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstring>
#include <string>

#include "c_yva_midi.h"
#include "c_yva_parts.h"
#include "native.h"
#include "yva_analysis.h"
#include "yva_audio.h"
#include "yva_control.h"
#include "yva_dump.h"
#include "yva_hooks.h"
#include "yva_midi_ports.h"
#include "yva_pcm.h"
#include "yva_pcm_data.h"
#include "yva_render.h"
#include "yva_serialize.h"
#include "yva_state.h"
#include "yva_wire.h"

namespace py = pybind11;

namespace {

// The longest text without its NUL; the buffers have one byte more for it.
constexpr size_t kMessageMax = 4095;
// Turned on as the last step of the first start; the MIDI functions read it through a pointer.
bool started = false;
char wire_buffer[kMessageMax + 1];
char sysex_buffer[kMessageMax + 1];
bool audio_input = false;
// Device indices, with -1 when no valid index has been chosen.
int8_t chosen_playback = -1, chosen_capture = -1;

yva_overload_hook_fn previous_overload = nullptr;

std::atomic<uint32_t> overload_count{0};
std::atomic<float> overload_load{0.0f};

// Keeps the latest load and counts the calls, then passes the load to the hook that was there
// before. The values are atomic because the overloads function reads them without a lock.
void yva_overload_hook(float load) {
    overload_load.store(load);
    overload_count.fetch_add(1);
    if (previous_overload) previous_overload(load);
}

yva_config desktop_config() {
    yva_config c = yva_default_config();
    // Keeps the high byte of the default features, and of the low byte only the bits in 0x67,
    // before adding the default-synths flag. A value of 0x12FF would become 0x1267 ahead of that
    // last step.
    c.features = (uint16_t)((c.features & 0xFF00) | (c.features & 0x67) | YVA_FEATURE_DEFAULT_SYNTHS);
    c.audio_mode = 4;
    c.max_oscs = 1024;
    c.max_buses = 16;
    c.max_sequences = 1024;
    c.max_voices = 192;
    return c;
}

// Wire text: str (as UTF-8) or bytes, at most 4095 bytes, copied with its NUL.
void copy_message(py::handle text, char* buffer) {
    if (!started) port::raise_runtime_error("yva not running");
    std::string_view s;
    if (PyBytes_Check(text.ptr())) {
        char* data = nullptr;
        Py_ssize_t n = 0;
        // Passing a length pointer makes Python accept bytes with embedded NULs instead of
        // raising. The view borrows the object's memory, which is why the text is copied before
        // returning.
        PyBytes_AsStringAndSize(text.ptr(), &data, &n);
        s = std::string_view(data, (size_t)n);
    } else {
        s = port::to_str(text);
    }
    // Checked before the copy: 4095 bytes just fit with the NUL, 4096 raise an error and leave the
    // buffer untouched.
    if (s.size() > kMessageMax) port::raise_value_error("yva message too long");
    std::memcpy(buffer, s.data(), s.size());
    buffer[s.size()] = 0;
}

// A name's position in the list is the index that audio_device takes for that direction, 0 for
// playback and 1 for capture.
py::list device_names(int direction) {
    py::list names;
    const int n = yva_audio_device_count(direction);
    for (int i = 0; i < n; i++) {
        char name[256];
        yva_audio_device_name(direction, i, name, sizeof name);
        names.append(
            py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(name, (Py_ssize_t)std::strlen(name), "replace")));
    }
    return names;
}

// Stores the input flag and, once started, reopens the device with it and the chosen
// devices.
void set_audio_input(bool on) {
    audio_input = on;
    if (!started) return;
    // Copied while the GIL is still held, since another Python thread could change the choices
    // once it is released.
    const int8_t play = chosen_playback, cap = chosen_capture;
    // The reopen waits for a restart another thread runs; Python goes on meanwhile.
    py::gil_scoped_release unlocked;
    yva_audio_restart(on, play, cap);
}

// The audio device is closed before the interpreter goes away.
void at_exit() {
    yva_control_shutdown();  // a handed-over restart finishes first
    if (!started) return;
    // The engine is stopped with the message lock held exclusively, so no other holder of that
    // lock is at work meanwhile.
    yva_message_lock_exclusive();
    yva_stop();
    yva_message_unlock_exclusive();
}

}  // namespace

PYBIND11_MODULE(c_yva, m) {
    m.def("start", []() {
        // The setup runs once; later calls only put the MIDI hook back if something else has taken
        // its slot.
        if (!started) {
            yva_config c = desktop_config();
            chosen_playback = chosen_capture = -1;
            yva_audio_install();
            yva_midi_install(yva_midi_alsa_ops());
            yva_start(&c);
            yva_set_pcm_bank(yva_pcm_bank_data);
            // The hooks sit in yva_global.config, so they are put in after yva_start has received
            // the configuration.
            c_yva_install_midi_hook();
            yva_overload_hook_fn ov = yva_hook(yva_global.config.overload_hook);
            // Keeps the hook from becoming its own predecessor, which would make it call itself
            // without end.
            if (ov != yva_overload_hook) {
                previous_overload = ov;
                yva_set_hook(yva_global.config.overload_hook, yva_overload_hook);
            }
            yva_analysis_install();
            // Set last, so functions that test it treat the engine as stopped until the setup
            // above is complete.
            started = true;
        }
        c_yva_install_midi_hook();
        return true;
    });
    m.def("send_wire", [](py::object text) {
        copy_message(text, wire_buffer);
        yva_add_message_plain(wire_buffer);
    });
    m.def("send_wire_from_sysex", [](py::object text) {
        copy_message(text, sysex_buffer);
        yva_add_message_sysex(sysex_buffer);
    });
    m.def("dump_state", []() {
        if (started) yva_debug_dump(1);
    });
    m.def("get_synth_commands", [](py::args args) {
        port::check_arity(args.size(), 1, 2);
        const int64_t synth = port::to_int(args[0]);
        // The bus commands are included unless the second argument is given and false.
        const bool with_bus = args.size() < 2 || port::truthy(args[1]);
        py::list out;
        if (!started) return out;
        const int n = synth < -1 ? -1 : synth > 1 << 20 ? 1 << 20 : (int)synth;
        char text[YVA_COMMAND_TEXT];
        // Cursor 0 both begins the walk and ends it. The text is looked at before the cursor,
        // because the call that returns 0 may still have written a last command; an empty text is
        // skipped.
        for (int cursor = 0;;) {
            cursor = yva_yield_synth_commands(n, text, sizeof text, with_bus, cursor);
            if (text[0]) out.append(py::str(text));
            if (cursor == 0) break;
        }
        return out;
    });
    m.def("pcm_len", [](py::object preset) {
        const int64_t p = port::to_int(preset);  // presets are 16-bit, as an oscillator holds them
        // Clamping keeps an out-of-range preset from wrapping into another one: 40000 becomes
        // 32767, where a plain 16-bit cast would give -25536. Before start the length is 0.
        return started ? yva_pcm_length((int)(p < INT16_MIN ? INT16_MIN : p > INT16_MAX ? INT16_MAX : p)) : 0u;
    });
    m.def("limits", []() {
        const yva_config& c = yva_global.config;
        py::dict d;
        d["oscs"] = c.max_oscs;
        d["buses"] = c.max_buses;
        d["voices"] = c.max_voices;
        d["synths"] = c.max_synths;
        d["slots"] = c.max_sequences;
        d["audio_in"] = (c.features & YVA_FEATURE_AUDIO_IN) != 0;
        // The last three entries are fixed here and don't follow the configuration.
        d["pcm"] = 24;
        d["block"] = 64;
        d["rate"] = 44100;
        return d;
    });
    m.def("ticks_ms", []() { return yva_sysclock(); });
    // A block of 64 frames at 44100 Hz lasts about 1451 microseconds, so the count is worked out
    // from the clock and not from blocks rendered: 10000 ms give 6891. The clock is widened first
    // so the product has 64 bits.
    m.def("blocks", []() { return (uint64_t)yva_sysclock() * 1000 / 1451; });
    m.def("seq_tick", []() { return yva_global.seq_tick; });
    m.def("render_load", []() { return (double)yva_render_load(); });
    m.def("set_render_load_threshold", [](py::object f) { yva_set_render_load_threshold((float)port::to_float(f)); });
    m.def("overloads", []() { return py::make_tuple(overload_count.load(), (double)overload_load.load()); });
    m.def("audio_devices", []() { return py::make_tuple(device_names(0), device_names(1)); });
    m.def("audio_device", [](py::args args) {
        port::check_arity(args.size(), 0, 3);
        // Only the three-argument form changes anything. An index outside the device list turns
        // into -1, and the device is reopened even if the input flag stays the same, since the
        // devices may differ.
        if (args.size() == 3) {
            const int64_t out = port::to_int(args[0]), in = port::to_int(args[1]);
            chosen_playback = (int8_t)(out >= 0 && out < yva_audio_device_count(0) ? out : -1);
            chosen_capture = (int8_t)(in >= 0 && in < yva_audio_device_count(1) ? in : -1);
            set_audio_input(port::truthy(args[2]));
        }
        // Once started, the devices reported are those in the engine's configuration; before that,
        // the stored choices.
        const int play = started ? yva_global.config.playback_device : chosen_playback;
        const int cap = started ? yva_global.config.capture_device : chosen_capture;
        return py::make_tuple(play, cap, audio_input);
    });
    m.def("audio_in", [](py::args args) {
        port::check_arity(args.size(), 0, 1);
        if (args.size() == 1) {
            const bool on = port::truthy(args[0]);
            // Setting the flag to its present value doesn't reopen the device.
            if (on != audio_input) set_audio_input(on);
        }
        return audio_input;
    });
    // The flag has static storage, so the pointer stays valid for as long as the functions can be
    // called.
    c_yva_midi_functions(m, &started);
    c_yva_add_analysis(m);
    // Reading or writing CV raises an error, while set_cv_from_osc and live accept their calls and
    // do nothing.
    m.def("cv_in", [](py::object) { port::raise_runtime_error("no CV on the desktop"); });
    m.def("cv_out", [](py::object, py::object) { port::raise_runtime_error("no CV on the desktop"); });
    m.def("set_cv_from_osc", [](py::object, py::object) {});
    m.def("live", []() {});

    // Registered at import, so the handler also runs when start was never called; at_exit tests
    // the flag for that case.
    py::module_::import("atexit").attr("register")(py::cpp_function(at_exit));
}
