/*
 * Converts Python arguments to C++ values and reports failures as Python exceptions carried by a
 * C++ throw. A failing path first sets the interpreter's error indicator and then throws
 * py::error_already_set, which picks that indicator up, so the two steps can't be swapped. Buffers
 * belong to a move-only holder whose flag decides whether there is a view to release. The
 * conversions, raisers and buffer calls work on Python objects, so the caller must hold the
 * interpreter lock.
 */
#include "native.h"

#include <time.h>

#include <cstring>

#include <utility>

namespace port {

[[noreturn]] static void raise_conversion(py::handle obj, const char* kind) {
    PyErr_Format(PyExc_TypeError, "can't convert %s to %s", Py_TYPE(obj.ptr())->tp_name, kind);
    throw py::error_already_set();
}

int64_t to_int(py::handle obj) {
    if (!PyLong_Check(obj.ptr())) raise_conversion(obj, "int");
    int overflow = 0;
    // Out of range is reported through overflow with no exception set, so the error is raised
    // here. A plain -1 leaves overflow at 0 and passes as an ordinary value.
    long long v = PyLong_AsLongLongAndOverflow(obj.ptr(), &overflow);
    if (overflow) {
        PyErr_SetString(PyExc_OverflowError, "overflow converting long int to machine word");
        throw py::error_already_set();
    }
    return v;
}

uint32_t to_int_truncated(py::handle obj) {
    if (!PyLong_Check(obj.ptr())) raise_conversion(obj, "int");
    unsigned long long v = PyLong_AsUnsignedLongLongMask(obj.ptr());
    // All ones is also the proper result for -1, so it counts as a failure only when an error is
    // pending. -1 gives 0xFFFFFFFF and 2^32 + 5 gives 5.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw py::error_already_set();
    return static_cast<uint32_t>(v);
}

double to_float(py::handle obj) {
    if (PyFloat_Check(obj.ptr())) return PyFloat_AS_DOUBLE(obj.ptr());
    if (PyLong_Check(obj.ptr())) {
        double v = PyLong_AsDouble(obj.ptr());
        // An int too large for a double fails here with OverflowError; a real -1 has no error
        // pending and is returned.
        if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return v;
    }
    raise_conversion(obj, "float");
}

std::string_view to_str(py::handle obj) {
    if (!PyUnicode_Check(obj.ptr())) raise_conversion(obj, "str");
    Py_ssize_t len = 0;
    // The bytes are cached inside the str object, so the view is good only while that object
    // lives. A str with lone surrogates has no UTF-8 form and throws.
    const char* s = PyUnicode_AsUTF8AndSize(obj.ptr(), &len);
    if (!s) throw py::error_already_set();
    return {s, static_cast<size_t>(len)};
}

bool truthy(py::handle obj) {
    int r = PyObject_IsTrue(obj.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

void check_arity(size_t n, size_t lo, size_t hi) {
    if (n >= lo && n <= hi) return;
    // With lo 1 and hi 3, no arguments reads "missing 1" and four reads "at most 3". When lo
    // equals hi, one text covers both too few and too many.
    if (lo == hi)
        PyErr_Format(PyExc_TypeError, "function takes %zu positional arguments but %zu were given", lo, n);
    else if (n < lo)
        PyErr_Format(PyExc_TypeError, "function missing %zu required positional arguments", lo - n);
    else
        PyErr_Format(PyExc_TypeError, "function expected at most %zu arguments, got %zu", hi, n);
    throw py::error_already_set();
}

buffer::buffer(buffer&& other) noexcept : view_(other.view_), held_(other.held_) {
    other.held_ = false;
    other.view_ = {};
}

buffer& buffer::operator=(buffer&& other) noexcept {
    // Without this test a self-move would release the view and then mark it as not held.
    if (this != &other) {
        if (held_) PyBuffer_Release(&view_);
        view_ = other.view_;
        held_ = other.held_;
        other.held_ = false;
        other.view_ = {};
    }
    return *this;
}

buffer::~buffer() {
    if (held_) PyBuffer_Release(&view_);
}

bool try_get_buffer(py::handle obj, buffer& out, bool writable) {
    // Releases whatever out held before, since the next call overwrites view_.
    out = buffer();
    if (PyObject_GetBuffer(obj.ptr(), &out.view_, writable ? PyBUF_WRITABLE : PyBUF_SIMPLE) != 0) {
        PyErr_Clear();
        out.view_ = {};
        return false;
    }
    out.held_ = true;
    return true;
}

buffer get_buffer(py::handle obj, bool writable) {
    buffer b;
    if (!try_get_buffer(obj, b, writable)) raise_type_error("object with buffer protocol required");
    return b;
}

[[noreturn]] static void raise(PyObject* type, const char* msg) {
    // Messages may quote outside text: bytes that are not UTF-8 are shown as
    // \xNN instead of losing the whole message to a decoding error.
    PyObject* text = PyUnicode_DecodeUTF8(msg, static_cast<Py_ssize_t>(std::strlen(msg)), "backslashreplace");
    if (!text) throw py::error_already_set();
    PyErr_SetObject(type, text);
    Py_DECREF(text);
    throw py::error_already_set();
}

void raise_value_error(const char* msg) { raise(PyExc_ValueError, msg); }
void raise_type_error(const char* msg) { raise(PyExc_TypeError, msg); }
void raise_runtime_error(const char* msg) { raise(PyExc_RuntimeError, msg); }
void raise_index_error(const char* msg) { raise(PyExc_IndexError, msg); }
void raise_not_implemented(const char* msg) { raise(PyExc_NotImplementedError, msg); }

void raise_key_error(py::handle key) {
    PyErr_SetObject(PyExc_KeyError, key.ptr());
    throw py::error_already_set();
}

void raise_memory_error() {
    PyErr_NoMemory();
    throw py::error_already_set();
}

void raise_memory_error(const char* msg) { raise(PyExc_MemoryError, msg); }

void raise_os_error(int err) {
    // PyErr_SetFromErrno reads errno, and picks the matching OSError subclass, such as
    // FileNotFoundError for ENOENT.
    errno = err;
    PyErr_SetFromErrno(PyExc_OSError);
    throw py::error_already_set();
}

uint64_t ticks_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void schedule_keyboard_interrupt() { PyErr_SetInterrupt(); }

}  // namespace port
