// The native-module layer: what the modules' glue uses to read Python
// arguments, raise the built-in exceptions with fixed texts, read the clock and
// reach the interpreter. Only module glue includes this header; engines never do.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace port {

namespace py = pybind11;

// Integer argument: an int (or bool) only, as the platform converts it.
// TypeError "can't convert T to int" for other kinds, OverflowError when it
// does not fit in 64 bits.
int64_t to_int(py::handle obj);
// The low 32 bits of an int argument (any size of int).
uint32_t to_int_truncated(py::handle obj);
// Float argument: a float or an int. TypeError "can't convert T to float".
double to_float(py::handle obj);
// String argument: a str only. TypeError "can't convert T to str".
std::string_view to_str(py::handle obj);
bool truthy(py::handle obj);

// TypeError, worded as the interpreter words it, unless lo <= count <= hi:
// module functions take positional arguments only, some of them optional.
void check_arity(size_t count, size_t lo, size_t hi);

// A buffer held for the duration of a call; released when it goes out of scope.
class buffer {
public:
    buffer() = default;
    buffer(const buffer&) = delete;
    buffer& operator=(const buffer&) = delete;
    buffer(buffer&& other) noexcept;
    buffer& operator=(buffer&& other) noexcept;
    ~buffer();
    uint8_t* data() const { return static_cast<uint8_t*>(view_.buf); }
    size_t size() const { return static_cast<size_t>(view_.len); }
    bool valid() const { return held_; }

private:
    friend bool try_get_buffer(py::handle, buffer&, bool);
    Py_buffer view_{};
    bool held_ = false;
};

// Fills `out` with the object's buffer; false (no exception) when the object
// has no buffer of that kind.
bool try_get_buffer(py::handle obj, buffer& out, bool writable);
// TypeError "object with buffer protocol required" when there is none.
buffer get_buffer(py::handle obj, bool writable);

// Raising the built-in exceptions with a text. Bytes of the text that are not
// UTF-8 reach Python as backslash escapes; the message is never dropped.
[[noreturn]] void raise_value_error(const char* msg);
[[noreturn]] void raise_type_error(const char* msg);
[[noreturn]] void raise_runtime_error(const char* msg);
[[noreturn]] void raise_index_error(const char* msg);
[[noreturn]] void raise_key_error(py::handle key);
[[noreturn]] void raise_memory_error();
[[noreturn]] void raise_memory_error(const char* msg);
[[noreturn]] void raise_not_implemented(const char* msg);
[[noreturn]] void raise_os_error(int err);

// A microsecond clock, monotonic, for pacing and timings.
uint64_t ticks_us();

// Schedules KeyboardInterrupt in the interpreter's main thread; callable from
// any context (signal-handler safe, no interpreter lock needed).
void schedule_keyboard_interrupt();

}  // namespace port
