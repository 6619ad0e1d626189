// c_yva's MIDI functions and its MIDI-input hook with the queue of incoming messages.
#include "c_yva_midi.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "native.h"
#include "yva_hooks.h"
#include "yva_midi.h"
#include "yva_midi_ports.h"
#include "yva_state.h"

namespace py = pybind11;

namespace {

// Equal indices mean an empty queue, so at most 31 of the 32 slots hold messages at a time.
constexpr int kMidiQueue = 32;
// Longer messages are cut to this many bytes when queued.
constexpr int kMidiBytes = 8;

yva_midi_in_hook_fn previous_midi_in = nullptr;

// Incoming messages: the MIDI thread and senders of midi_bytes write, midi_in reads;
// one lock for all of them. A full queue drops its oldest entry.
struct MidiEntry {
    uint8_t bytes[kMidiBytes];
    uint8_t length;
};
std::mutex queue_lock;
MidiEntry midi_queue[kMidiQueue];
int16_t midi_read = 0, midi_write = 0;

std::atomic<uint32_t> noteon_count{0};
std::atomic<uint64_t> noteon_time{0};
std::atomic<uint8_t> noteon_note{0}, noteon_channel{0};

// Runs the earlier hook first, with SysEx included, then records note-ons and queues the message.
// SysEx and empty messages never reach the monitor or the queue, so bytes[0] can be read below.
void yva_midi_in_hook(const uint8_t* bytes, uint16_t length, uint8_t sysex) {
    if (previous_midi_in) previous_midi_in(bytes, length, sysex);
    if (sysex || length == 0) return;
    // A note-on with velocity 0 counts as a note-off in MIDI, so the monitor skips it, though it
    // is still queued. For 0x93 60 100 the note is 60 and the channel 3 + 1 = 4. The count goes up
    // last, after the values that belong to it are stored.
    if ((bytes[0] & 0xF0) == 0x90 && length > 2 && bytes[2] != 0) {
        noteon_time.store(port::ticks_us());
        noteon_note.store(bytes[1]);
        noteon_channel.store((uint8_t)((bytes[0] & 0x0F) + 1));
        noteon_count.fetch_add(1);
    }
    std::lock_guard<std::mutex> lock(queue_lock);
    MidiEntry& e = midi_queue[midi_write];
    e.length = (uint8_t)(length < kMidiBytes ? length : kMidiBytes);
    std::memcpy(e.bytes, bytes, e.length);
    midi_write = (int16_t)((midi_write + 1) % kMidiQueue);
    // With read at 0 and write at 31, storing one more message wraps write to 0. That would look
    // empty, so read moves to 1 and the oldest entry is given up.
    if (midi_write == midi_read) midi_read = (int16_t)((midi_read + 1) % kMidiQueue);
}

// Returns both queue indices, the hook now in the slot and the address of this one, so a caller
// can compare the last two to see whether it is still installed.
py::tuple midi_debug() {
    int16_t r, w;
    {
        std::lock_guard<std::mutex> lock(queue_lock);
        r = midi_read;
        w = midi_write;
    }
    return py::make_tuple((int)r, (int)w, (uintptr_t)yva_hook(yva_global.config.midi_in_hook),
                          (uintptr_t)&yva_midi_in_hook);
}

py::list port_names(int direction) {
    py::list names;
    const int n = yva_midi_port_count(direction);
    for (int i = 0; i < n; i++) {
        char name[256];
        const size_t len = yva_midi_port_name(direction, i, name, sizeof name);
        // Bytes that aren't valid UTF-8 are replaced instead of raising, so one odd port name
        // doesn't spoil the list. The decoder returns a new reference, which reinterpret_steal
        // takes over.
        names.append(py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(name, (Py_ssize_t)len, "replace")));
    }
    return names;
}

// The bytes of a bytes-like object, handed to fn(bytes, length) unless empty.
template <typename Fn>
void with_bytes(py::handle buffer, Fn fn) {
    Py_buffer view;
    if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    // The length goes on as 16 bits, so a buffer of 70000 bytes is cut to its first 65535.
    const size_t n = view.len > 0xFFFF ? 0xFFFF : (size_t)view.len;
    if (n > 0) fn((const uint8_t*)view.buf, (uint16_t)n);
    PyBuffer_Release(&view);
}

}  // namespace

void c_yva_install_midi_hook() {
    yva_midi_in_hook_fn current = yva_hook(yva_global.config.midi_in_hook);
    // Without this check a second call would store the hook as its own predecessor, and the next
    // message would recurse without end. The predecessor is stored before the slot changes, so the
    // hook finds it from its first call.
    if (current == yva_midi_in_hook) return;
    previous_midi_in = current;
    yva_set_hook(yva_global.config.midi_in_hook, yva_midi_in_hook);
}

// The flag comes as a pointer because the functions are registered before start runs and must read
// its value at each call. It has to outlive the module's functions.
void c_yva_midi_functions(py::module_& m, const bool* started) {
    m.def("midi_ports", []() { return py::make_tuple(port_names(YVA_MIDI_IN), port_names(YVA_MIDI_OUT)); });
    m.def("midi_port", [](py::args args) {
        port::check_arity(args.size(), 0, 2);
        // Only the two-argument form selects ports; any negative index is passed as -1.
        if (args.size() == 2) {
            const int64_t in = port::to_int(args[0]), out = port::to_int(args[1]);
            yva_midi_select_port(YVA_MIDI_IN, in < 0 ? -1 : in > INT32_MAX ? INT32_MAX : (int)in);
            yva_midi_select_port(YVA_MIDI_OUT, out < 0 ? -1 : out > INT32_MAX ? INT32_MAX : (int)out);
        }
        return py::make_tuple(yva_midi_port_index(YVA_MIDI_IN), yva_midi_port_index(YVA_MIDI_OUT));
    });
    m.def("midi_in", []() -> py::object {
        MidiEntry e;
        {
            // The entry is copied out under the lock and the Python bytes object is built after it
            // is released, so the MIDI thread doesn't wait for that.
            std::lock_guard<std::mutex> lock(queue_lock);
            if (midi_read == midi_write) return py::none();
            e = midi_queue[midi_read];
            midi_read = (int16_t)((midi_read + 1) % kMidiQueue);
        }
        return py::bytes((const char*)e.bytes, e.length);
    });
    m.def("midi_bytes", [started](py::object buffer) {
        with_bytes(buffer, [started](const uint8_t* b, uint16_t n) {
            if (*started) {
                // Other Python threads can run during the call; b stays valid because with_bytes
                // holds the buffer view until fn returns.
                py::gil_scoped_release unlocked;
                yva_midi_message(b, n, 0);
            }
        });
    });
    m.def("midi_out", [started](py::object buffer) {
        with_bytes(buffer, [started](const uint8_t* b, uint16_t n) {
            if (*started) {
                py::gil_scoped_release unlocked;
                yva_midi_send(b, n);
            }
        });
    });
    m.def("midi_noteon", []() {
        return py::make_tuple(noteon_count.load(), noteon_time.load(), (int)noteon_note.load(),
                              (int)noteon_channel.load());
    });
    m.def("midi_hook", [started]() {
        if (*started) c_yva_install_midi_hook();
        return midi_debug();
    });
    m.def("midi_debug", []() { return midi_debug(); });
}
