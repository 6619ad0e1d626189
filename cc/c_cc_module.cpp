// The c_cc module: compiling C-subset text into a Program and calling its
// functions in the RV32 interpreter on the Python thread.
#include <pybind11/pybind11.h>

#include <array>
#include <cstdio>
#include <memory>

#include "cc_compiler.h"
#include "cc_helpers.h"
#include "native.h"
#include "rv32_code.h"
#include "rv32_vm.h"

namespace py = pybind11;

namespace {

// Instruction budget of one direct call.
constexpr uint64_t CC_CALL_BUDGET = 400000000;
// Largest buffer a direct call maps: the gap between two buffer bases.
constexpr size_t CC_BUFFER_LIMIT = 0x0FFFFFFF;
// Custom-oscillator slots of the synthesizer glue.
constexpr int CC_SLOTS = 4;

const char* const param_names[20] = {
    "P_OSC",  "P_NOTE_ON", "P_RELEASED", "P_T",    "P_SR",       "P_STEP",        "P_PHASE",
    "P_FREQ", "P_NOTE",    "P_VEL",      "P_AMP0", "P_AMP",      "P_AMP_INC",     "P_DUTY",
    "P_PAN",  "P_FEEDBACK", "P_FILTER_FREQ", "P_RESONANCE", "P_PRESET", "P_BUS",
};

// A compiled program as Python sees it. The image and RAM are freed by
// close() or when the object is collected.
struct cc_py_program {
    cc_program program{};
    cc_code* code = nullptr;
    py::tuple symbols;
    uint32_t code_bytes = 0, globals_bytes = 0, image_bytes = 0;
    bool closed = false;

    cc_py_program() = default;
    cc_py_program(const cc_py_program&) = delete;
    cc_py_program& operator=(const cc_py_program&) = delete;
    ~cc_py_program() { close(); }

    void close() {
        if (closed) return;
        cc_code_free(code);
        code = nullptr;
        cc_program_free(&program);
        closed = true;
    }
};

// TypeError, worded as the interpreter words it, unless lo <= count <= hi.
void check_arity(size_t n, size_t lo, size_t hi) {
    if (n >= lo && n <= hi) return;
    if (lo == hi)
        PyErr_Format(PyExc_TypeError, "function takes %zu positional arguments but %zu were given", lo, n);
    else if (n < lo)
        PyErr_Format(PyExc_TypeError, "function missing %zu required positional arguments", lo - n);
    else
        PyErr_Format(PyExc_TypeError, "function expected at most %zu arguments, got %zu", hi, n);
    throw py::error_already_set();
}

[[noreturn]] void raise_memory_error(const char* msg) {
    PyErr_SetString(PyExc_MemoryError, msg);
    throw py::error_already_set();
}

void check_open(const cc_py_program& p) {
    if (p.closed) port::raise_value_error("program was closed");
}

// Image offset of the function the name equals, in symbol order; KeyError
// "no function %s in this program" when none does.
int32_t find_entry(const cc_py_program& p, py::handle name) {
    for (size_t i = 0; i < p.symbols.size(); i++) {
        int eq = PyObject_RichCompareBool(p.symbols[i].ptr(), name.ptr(), Py_EQ);
        if (eq < 0) throw py::error_already_set();
        if (eq) return p.program.symbols[i].entry;
    }
    py::str text(name);
    std::string msg = "no function " + std::string(text) + " in this program";
    port::raise_key_error(py::str(msg));
}

py::object compile_py(const py::args& args) {
    check_arity(args.size(), 1, 1);
    py::handle source = args[0];
    const char* text;
    size_t length;
    if (PyBytes_Check(source.ptr())) {
        text = PyBytes_AS_STRING(source.ptr());
        length = static_cast<size_t>(PyBytes_GET_SIZE(source.ptr()));
    } else {
        std::string_view s = port::to_str(source);
        text = s.data();
        length = s.size();
    }
    auto p = std::make_unique<cc_py_program>();
    char error[CC_ERROR_BYTES] = {};
    int result = cc_compile(text, length, &p->program, error);
    if (result == CC_NO_MEMORY) raise_memory_error(error);
    if (result != CC_OK) port::raise_value_error(error);
    p->code = cc_program_decode(&p->program);
    if (!p->code) raise_memory_error("no memory for the program");
    p->code_bytes = p->program.code_bytes;
    p->globals_bytes = p->program.globals_bytes;
    p->image_bytes = p->program.image_bytes;
    py::tuple symbols(p->program.symbol_count);
    for (int i = 0; i < p->program.symbol_count; i++) symbols[static_cast<size_t>(i)] = py::str(p->program.symbols[i].name);
    p->symbols = std::move(symbols);
    return py::cast(std::move(p));
}

// call(name, up to six arguments): ints become argument words (their low 32
// bits), anything else is mapped as a buffer at 0x10000000 * (k + 1).
py::object call_py(cc_py_program& self, const py::args& args) {
    check_arity(args.size(), 1, 1 + CC_MAX_ARGS);
    check_open(self);
    const int32_t entry = find_entry(self, args[0]);

    cc_machine m;
    cc_machine_init(&m, self.program.ram, CC_RAM_BYTES, self.program.image, self.program.image_bytes, self.code);
    std::array<port::buffer, CC_MAX_ARGS> buffers;
    uint32_t words[CC_MAX_ARGS] = {};
    const int count = static_cast<int>(args.size()) - 1;
    for (int k = 0; k < count; k++) {
        py::handle arg = args[static_cast<size_t>(k) + 1];
        if (PyLong_Check(arg.ptr())) {
            words[k] = port::to_int_truncated(arg);
            continue;
        }
        port::buffer& b = buffers[static_cast<size_t>(k)];
        bool writable = port::try_get_buffer(arg, b, true);
        if (!writable) b = port::get_buffer(arg, false);
        if (b.size() > CC_BUFFER_LIMIT) port::raise_value_error("buffer too big");
        const uint32_t base = CC_BUFFER_BASE * static_cast<uint32_t>(k + 1);
        cc_machine_map(&m, base, static_cast<uint32_t>(b.size()), b.data(), writable);
        words[k] = base;
    }

    const uint32_t a0 = cc_vm_run(&m, CC_IMAGE_BASE + static_cast<uint32_t>(entry), words, count, CC_CALL_BUDGET);
    if (m.error) {
        char msg[96];
        if (m.fault_address)
            std::snprintf(msg, sizeof msg, "%s at 0x%08x", m.error, m.fault_address);
        else
            std::snprintf(msg, sizeof msg, "%s", m.error);
        port::raise_runtime_error(msg);
    }
    return py::int_(static_cast<int32_t>(a0));
}

py::tuple names_tuple(const char* const* names, size_t count) {
    py::tuple t(count);
    for (size_t i = 0; i < count; i++) t[i] = py::str(names[i]);
    return t;
}

}  // namespace

PYBIND11_MODULE(c_cc, m) {
    py::class_<cc_py_program> program_type(m, "Program");
    program_type
        .def("call", &call_py)
        .def("symbols",
             [](cc_py_program& self, const py::args& args) {
                 check_arity(args.size(), 0, 0);
                 return self.symbols;
             })
        .def("size",
             [](cc_py_program& self, const py::args& args) {
                 check_arity(args.size(), 0, 0);
                 return py::make_tuple(self.code_bytes, self.globals_bytes, self.image_bytes);
             })
        .def("close",
             [](cc_py_program& self, const py::args& args) {
                 check_arity(args.size(), 0, 0);
                 self.close();
             })
        .def("__del__", [](cc_py_program& self) { self.close(); });
    // The type is reached through compile() only; the module keeps it alive
    // (it lives as long as the process) without naming it.
    program_type.inc_ref();
    if (PyObject_DelAttrString(m.ptr(), "Program") != 0) throw py::error_already_set();

    m.def("compile", &compile_py);
    m.def("native", [](const py::args& args) {
        check_arity(args.size(), 0, 0);
        return false;
    });
    m.def("params", [](const py::args& args) {
        check_arity(args.size(), 0, 0);
        return names_tuple(param_names, 20);
    });
    m.def("helpers", [](const py::args& args) {
        check_arity(args.size(), 0, 0);
        return names_tuple(cc_helper_names, CC_HELPER_COUNT);
    });
    m.attr("SLOTS") = CC_SLOTS;
}
