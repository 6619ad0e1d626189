// The c_cc module: compiling C-subset text into a Program, calling its functions
// in the RV32 interpreter on the Python thread, and attaching them to the
// synthesizer as custom oscillators and as a bus effect.
#include <pybind11/pybind11.h>

#include <array>
#include <cstdio>
#include <memory>

#include "cc_compiler.h"
#include "cc_helpers.h"
#include "cc_osc.h"
#include "native.h"
#include "rv32_code.h"
#include "rv32_vm.h"

namespace py = pybind11;

namespace {

// Instruction budget of one direct call.
constexpr uint64_t CC_CALL_BUDGET = 400000000;
// Largest buffer a direct call maps: the gap between two buffer bases.
constexpr size_t CC_BUFFER_LIMIT = 0x0FFFFFFF;

const char* const param_names[20] = {
    "P_OSC",  "P_NOTE_ON",  "P_RELEASED",    "P_T",         "P_SR",     "P_STEP",    "P_PHASE",
    "P_FREQ", "P_NOTE",     "P_VEL",         "P_AMP0",      "P_AMP",    "P_AMP_INC", "P_DUTY",
    "P_PAN",  "P_FEEDBACK", "P_FILTER_FREQ", "P_RESONANCE", "P_PRESET", "P_BUS",
};

struct cc_py_program;

// The Programs attached to the synthesizer: the module holds a strong reference
// to each until it is detached, so that dropping the last Python reference never
// frees a program the audio thread runs. Raw references, never released at
// interpreter exit.
struct attached_ref {
    PyObject* object = nullptr;
    const cc_py_program* program = nullptr;
};
attached_ref attached_osc[CC_SLOTS];
attached_ref attached_effect;

// Empties an entry and drops its reference last (that may close another program).
void release_ref(attached_ref& r) {
    PyObject* object = r.object;
    r = attached_ref{};
    Py_XDECREF(object);
}

void detach_slot(int slot) {
    cc_osc_detach(slot);
    release_ref(attached_osc[slot]);
}

void detach_effect() {
    cc_effect_detach();
    release_ref(attached_effect);
}

// A compiled program as Python sees it. The image and RAM are freed by
// close() or when the object is collected; closing detaches it from the
// synthesizer first, since the audio thread reads the image and its code.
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
        cc_synth_release(program.image);
        if (attached_effect.program == this) release_ref(attached_effect);
        for (attached_ref& r : attached_osc)
            if (r.program == this) release_ref(r);
        cc_code_free(code);
        code = nullptr;
        cc_program_free(&program);
        closed = true;
    }
};

using port::check_arity;
using port::raise_memory_error;

void check_open(const cc_py_program& p) {
    if (p.closed) port::raise_value_error("program was closed");
}

// Image offset of the function the name equals, in symbol order; KeyError
// "no function %s in this program" when none does. The comparison may run the
// name's own __eq__, which may close the program: it is checked again after.
int32_t find_entry(const cc_py_program& p, py::handle name) {
    for (size_t i = 0; i < p.symbols.size(); i++) {
        int eq = PyObject_RichCompareBool(p.symbols[i].ptr(), name.ptr(), Py_EQ);
        if (eq < 0) throw py::error_already_set();
        if (eq) {
            check_open(p);
            return p.program.symbols[i].entry;
        }
    }
    // %S formats any object, strings that cannot be encoded as UTF-8 included.
    py::object msg =
        py::reinterpret_steal<py::object>(PyUnicode_FromFormat("no function %S in this program", name.ptr()));
    if (!msg) throw py::error_already_set();
    port::raise_key_error(msg);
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
    for (int i = 0; i < p->program.symbol_count; i++)
        symbols[static_cast<size_t>(i)] = py::str(p->program.symbols[i].name);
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

// The program argument of osc and effect: a Program that is not closed.
cc_py_program& program_arg(py::handle h) {
    if (!py::isinstance<cc_py_program>(h)) port::raise_type_error("not a compiled program");
    cc_py_program& p = h.cast<cc_py_program&>();
    check_open(p);
    return p;
}

cc_attach_target target_of(cc_py_program& p, int32_t entry) {
    return cc_attach_target{p.program.image, p.program.image_bytes, p.code, entry};
}

void hold(attached_ref& r, py::handle object, const cc_py_program& p) {
    Py_INCREF(object.ptr());
    r.object = object.ptr();
    r.program = &p;
}

int slot_arg(py::handle h) {
    const int64_t slot = port::to_int(h);
    if (slot < 0 || slot >= CC_SLOTS) port::raise_value_error("slot out of range");
    return static_cast<int>(slot);
}

// osc(program, name, slot=0): the slot is detached first, always; None leaves it so.
py::object osc_py(const py::args& args) {
    check_arity(args.size(), 1, 3);
    const int slot = args.size() == 3 ? slot_arg(args[2]) : 0;
    detach_slot(slot);
    if (args[0].is_none()) return py::none();
    if (args.size() < 2) port::raise_type_error("osc(program, name, slot=0)");
    cc_py_program& p = program_arg(args[0]);
    const int32_t entry = find_entry(p, args[1]);
    const int result = cc_osc_attach(slot, target_of(p, entry));
    if (result == CC_ATTACH_NO_MEMORY) raise_memory_error("no memory for oscillator state");
    if (result == CC_ATTACH_TAKEN) port::raise_runtime_error("YVA's custom oscillator is taken");
    hold(attached_osc[slot], args[0], p);
    return py::none();
}

// effect(program, name, bus=0): the effect is detached first, always.
py::object effect_py(const py::args& args) {
    check_arity(args.size(), 1, 3);
    detach_effect();
    if (args[0].is_none()) return py::none();
    if (args.size() < 2) port::raise_type_error("effect(program, name, bus=0)");
    cc_py_program& p = program_arg(args[0]);
    const int32_t entry = find_entry(p, args[1]);
    const uint16_t bus = args.size() == 3 ? static_cast<uint16_t>(port::to_int_truncated(args[2])) : 0;
    cc_effect_attach(target_of(p, entry), bus);
    hold(attached_effect, args[0], p);
    return py::none();
}

py::tuple stats_tuple(const cc_run_stats& s) {
    py::object error = s.error ? py::object(py::str(s.error)) : py::object(py::none());
    return py::make_tuple(s.active, s.runs, error);
}

py::tuple names_tuple(const char* const* names, size_t count) {
    py::tuple t(count);
    for (size_t i = 0; i < count; i++) t[i] = py::str(names[i]);
    return t;
}

}  // namespace

PYBIND11_MODULE(c_cc, m) {
    py::class_<cc_py_program> program_type(m, "Program");
    program_type.def("call", &call_py)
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
    m.def("osc", &osc_py);
    m.def("osc_stats", [](const py::args& args) {
        check_arity(args.size(), 0, 1);
        return stats_tuple(cc_osc_stats(args.size() ? slot_arg(args[0]) : 0));
    });
    m.def("effect", &effect_py);
    m.def("effect_stats", [](const py::args& args) {
        check_arity(args.size(), 0, 0);
        return stats_tuple(cc_effect_stats());
    });
    m.attr("SLOTS") = CC_SLOTS;
}
