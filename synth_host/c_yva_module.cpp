// The c_yva module: starts the synthesizer with the desktop configuration, passes wire
// messages, reports limits and clocks, chooses audio devices and keeps a queue of
// incoming MIDI messages.
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstring>
#include <string>

#include "native.h"
#include "yva_audio.h"
#include "yva_control.h"
#include "yva_dump.h"
#include "yva_hooks.h"
#include "yva_render.h"
#include "yva_state.h"
#include "yva_wire.h"

namespace py = pybind11;

namespace {

constexpr size_t kMessageMax = 4095;
constexpr int kMidiQueue = 32;
constexpr int kMidiBytes = 8;

bool started = false;
char wire_buffer[kMessageMax + 1];
char sysex_buffer[kMessageMax + 1];
bool audio_input = false;
int8_t chosen_playback = -1, chosen_capture = -1;

yva_midi_in_hook_fn previous_midi_in = nullptr;
yva_overload_hook_fn previous_overload = nullptr;

// Incoming MIDI messages: the hook writes entries and the write index, midi_in reads
// and advances the read index; the hook moves the read index only when full.
struct MidiEntry {
    uint8_t bytes[kMidiBytes];
    uint8_t length;
};
MidiEntry midi_queue[kMidiQueue];
std::atomic<int16_t> midi_read{0}, midi_write{0};

std::atomic<uint32_t> noteon_count{0};
std::atomic<uint64_t> noteon_time{0};
std::atomic<uint8_t> noteon_note{0}, noteon_channel{0};
std::atomic<uint32_t> overload_count{0};
std::atomic<float> overload_load{0.0f};

void yva_midi_in_hook(const uint8_t* bytes, uint16_t length, uint8_t sysex) {
    if (previous_midi_in) previous_midi_in(bytes, length, sysex);
    if (sysex || length == 0) return;
    if ((bytes[0] & 0xF0) == 0x90 && length > 2 && bytes[2] != 0) {
        noteon_time.store(port::ticks_us());
        noteon_note.store(bytes[1]);
        noteon_channel.store((uint8_t)((bytes[0] & 0x0F) + 1));
        noteon_count.fetch_add(1);
    }
    const int16_t w = midi_write.load();
    MidiEntry& e = midi_queue[w];
    e.length = (uint8_t)(length < kMidiBytes ? length : kMidiBytes);
    std::memcpy(e.bytes, bytes, e.length);
    const int16_t next = (int16_t)((w + 1) % kMidiQueue);
    if (next == midi_read.load()) midi_read.store((int16_t)((next + 1) % kMidiQueue));
    midi_write.store(next);
}

void yva_overload_hook(float load) {
    overload_load.store(load);
    overload_count.fetch_add(1);
    if (previous_overload) previous_overload(load);
}

void install_midi_hook() {
    yva_midi_in_hook_fn current = yva_hook(yva_global.config.midi_in_hook);
    if (current == yva_midi_in_hook) return;
    previous_midi_in = current;
    yva_set_hook(yva_global.config.midi_in_hook, yva_midi_in_hook);
}

yva_config desktop_config() {
    yva_config c = yva_default_config();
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
        PyBytes_AsStringAndSize(text.ptr(), &data, &n);
        s = std::string_view(data, (size_t)n);
    } else {
        s = port::to_str(text);
    }
    if (s.size() > kMessageMax) port::raise_value_error("yva message too long");
    std::memcpy(buffer, s.data(), s.size());
    buffer[s.size()] = 0;
}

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

py::tuple midi_debug() {
    return py::make_tuple((int)midi_read.load(), (int)midi_write.load(),
                          (uintptr_t)yva_hook(yva_global.config.midi_in_hook), (uintptr_t)&yva_midi_in_hook);
}

// Stores the input flag and, once started, reopens the device with it and the chosen
// devices.
void set_audio_input(bool on) {
    audio_input = on;
    if (!started) return;
    const int8_t play = chosen_playback, cap = chosen_capture;
    // The reopen waits for a restart another thread runs; Python goes on meanwhile.
    py::gil_scoped_release unlocked;
    yva_audio_restart(on, play, cap);
}

// The audio device is closed before the interpreter goes away.
void at_exit() {
    yva_control_shutdown();  // a handed-over restart finishes first
    if (!started) return;
    yva_message_lock_exclusive();
    yva_stop();
    yva_message_unlock_exclusive();
}

}  // namespace

PYBIND11_MODULE(c_yva, m) {
    m.def("start", []() {
        if (!started) {
            yva_config c = desktop_config();
            chosen_playback = chosen_capture = -1;
            yva_audio_install();
            yva_start(&c);
            install_midi_hook();
            yva_overload_hook_fn ov = yva_hook(yva_global.config.overload_hook);
            if (ov != yva_overload_hook) {
                previous_overload = ov;
                yva_set_hook(yva_global.config.overload_hook, yva_overload_hook);
            }
            started = true;
        }
        install_midi_hook();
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
    m.def("limits", []() {
        const yva_config& c = yva_global.config;
        py::dict d;
        d["oscs"] = c.max_oscs;
        d["buses"] = c.max_buses;
        d["voices"] = c.max_voices;
        d["synths"] = c.max_synths;
        d["slots"] = c.max_sequences;
        d["audio_in"] = (c.features & YVA_FEATURE_AUDIO_IN) != 0;
        d["pcm"] = 24;
        d["block"] = 64;
        d["rate"] = 44100;
        return d;
    });
    m.def("ticks_ms", []() { return yva_sysclock(); });
    m.def("blocks", []() { return (uint64_t)yva_sysclock() * 1000 / 1451; });
    m.def("seq_tick", []() { return yva_global.seq_tick; });
    m.def("render_load", []() { return (double)yva_render_load(); });
    m.def("set_render_load_threshold", [](py::object f) { yva_set_render_load_threshold((float)port::to_float(f)); });
    m.def("overloads", []() { return py::make_tuple(overload_count.load(), (double)overload_load.load()); });
    m.def("audio_devices", []() { return py::make_tuple(device_names(0), device_names(1)); });
    m.def("audio_device", [](py::args args) {
        port::check_arity(args.size(), 0, 3);
        if (args.size() == 3) {
            const int64_t out = port::to_int(args[0]), in = port::to_int(args[1]);
            chosen_playback = (int8_t)(out >= 0 && out < yva_audio_device_count(0) ? out : -1);
            chosen_capture = (int8_t)(in >= 0 && in < yva_audio_device_count(1) ? in : -1);
            set_audio_input(port::truthy(args[2]));
        }
        const int play = started ? yva_global.config.playback_device : chosen_playback;
        const int cap = started ? yva_global.config.capture_device : chosen_capture;
        return py::make_tuple(play, cap, audio_input);
    });
    m.def("audio_in", [](py::args args) {
        port::check_arity(args.size(), 0, 1);
        if (args.size() == 1) {
            const bool on = port::truthy(args[0]);
            if (on != audio_input) set_audio_input(on);
        }
        return audio_input;
    });
    m.def("midi_in", []() -> py::object {
        const int16_t r = midi_read.load();
        if (r == midi_write.load()) return py::none();
        const MidiEntry& e = midi_queue[r];
        py::bytes b((const char*)e.bytes, e.length);
        midi_read.store((int16_t)((r + 1) % kMidiQueue));
        return b;
    });
    m.def("midi_noteon", []() {
        return py::make_tuple(noteon_count.load(), noteon_time.load(), (int)noteon_note.load(),
                              (int)noteon_channel.load());
    });
    m.def("midi_hook", []() {
        if (started) install_midi_hook();
        return midi_debug();
    });
    m.def("midi_debug", []() { return midi_debug(); });
    m.def("cv_in", [](py::object) { port::raise_runtime_error("no CV on the desktop"); });
    m.def("cv_out", [](py::object, py::object) { port::raise_runtime_error("no CV on the desktop"); });
    m.def("set_cv_from_osc", [](py::object, py::object) {});
    m.def("live", []() {});

    py::module_::import("atexit").attr("register")(py::cpp_function(at_exit));
}
