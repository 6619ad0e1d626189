#include "console.h"

#include <Python.h>

#include <cstdio>

// Python's own sys.stdout buffers text: flush it first so that the engine's
// lines appear in order with what the program printed.
static void flush_python_stdout() {
    if (!Py_IsInitialized() || !PyGILState_Check()) return;
    PyObject* out = PySys_GetObject("stdout");  // borrowed
    if (!out || out == Py_None) return;
    PyObject* res = PyObject_CallMethod(out, "flush", nullptr);
    if (res)
        Py_DECREF(res);
    else
        PyErr_Clear();
}

int port_vprintf(const char* fmt, va_list args) {
    flush_python_stdout();
    int n = std::vfprintf(stdout, fmt, args);
    std::fflush(stdout);
    return n;
}

int port_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = port_vprintf(fmt, args);
    va_end(args);
    return n;
}
