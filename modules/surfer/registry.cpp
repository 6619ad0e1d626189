// The node registry, the node-free hook, parked references and the errors
// of callbacks run inside engine frames.
#include "registry.h"

#include <vector>

#include "native.h"
#include "state.h"

namespace py = pybind11;

int surfer_frame_depth;

namespace {

PyObject* registry;  // a list of SURFER_REGISTRY_SLOTS slots, or NULL before the first init
std::vector<PyObject*> parked;
int call_depth;
py::error_already_set* callback_error;  // never destroyed: it may outlive the interpreter

surfer_node* as_node(PyObject* obj) {
    if (!py::isinstance<surfer_node>(obj)) return nullptr;
    return py::handle(obj).cast<surfer_node*>();
}

surfer_widget* as_widget(PyObject* obj) {
    if (!py::isinstance<surfer_widget>(obj)) return nullptr;
    return py::handle(obj).cast<surfer_widget*>();
}

// Clears the engine pointers of a wrapper; no Python code runs.
void empty_wrapper(PyObject* obj) {
    try {
        if (surfer_node* n = as_node(obj)) {
            n->node = nullptr;
        } else if (surfer_widget* w = as_widget(obj)) {
            w->widget = nullptr;
            w->root = nullptr;
            if (surfer_node* cached = w->node ? as_node(w->node.ptr()) : nullptr) cached->node = nullptr;
        }
    } catch (...) {
        // Not one of ours: nothing to empty.
    }
}

// Takes over one reference. Inside a surfer call it is released when the
// outermost call returns; outside one no engine walk runs, so at once.
void park(PyObject* obj) {
    if (call_depth == 0) {
        Py_DECREF(obj);
        return;
    }
    try {
        parked.push_back(obj);
    } catch (...) {
        Py_DECREF(obj);  // out of memory: release now rather than leak
    }
}

// Releases parked references. Dropping them may run Python code that calls
// surfer again, which parks into the (emptied) vector and flushes itself.
void flush_parked() {
    while (!parked.empty()) {
        std::vector<PyObject*> batch;
        batch.swap(parked);
        parked.reserve(batch.capacity());
        for (PyObject* obj : batch) {
            if (surfer_node* n = as_node(obj); n && !n->node) {
                // Callbacks and kept objects of a gone node are not reachable
                // through it any more; dropping them breaks reference cycles.
                py::object a = std::move(n->on_touch), b = std::move(n->keep_alive), c = std::move(n->outlines);
                n->on_touch = n->keep_alive = n->outlines = py::none();
            } else if (surfer_widget* w = as_widget(obj); w && !w->root) {
                py::object a = std::move(w->callback), b = std::move(w->on_tap), c = std::move(w->node);
                py::object d = std::move(w->keep_alive);
                w->callback = w->on_tap = w->node = w->keep_alive = py::none();
            }
            Py_DECREF(obj);
        }
    }
}

}  // namespace

surfer_call::surfer_call() { ++call_depth; }

surfer_call::~surfer_call() {
    if (--call_depth == 0) flush_parked();
}

void surf_py_registry_init() {
    PyObject* list = PyList_New(SURFER_REGISTRY_SLOTS);
    if (!list) throw py::error_already_set();
    for (Py_ssize_t i = 0; i < SURFER_REGISTRY_SLOTS; ++i) PyList_SET_ITEM(list, i, Py_NewRef(Py_None));
    parked.reserve(SURFER_REGISTRY_SLOTS);
    registry = list;
    surf_set_node_free_hook(surf_py_node_freed);
}

void surf_py_registry_clear() {
    if (!registry) return;
    for (Py_ssize_t i = 0; i < SURFER_REGISTRY_SLOTS; ++i) {
        PyObject* obj = PyList_GET_ITEM(registry, i);
        if (obj == Py_None) continue;
        PyList_SET_ITEM(registry, i, Py_NewRef(Py_None));
        empty_wrapper(obj);
        park(obj);
    }
    park(registry);
    registry = nullptr;
}

void surf_py_registry_put(surf_node* node, py::handle wrapper) {
    const int32_t i = surf_node_index(node);
    if (!registry || i < 0 || i >= SURFER_REGISTRY_SLOTS) return;
    PyObject* old = PyList_GET_ITEM(registry, i);
    // A widget's root keeps its Widget, which holds the cached Node anyway.
    if (surfer_widget* w = as_widget(old); w && w->node.ptr() == wrapper.ptr()) return;
    PyList_SET_ITEM(registry, i, Py_NewRef(wrapper.ptr()));
    park(old);
}

void surf_py_node_freed(surf_node*, int32_t index) {
    if (!registry || index < 0 || index >= SURFER_REGISTRY_SLOTS) return;
    PyObject* obj = PyList_GET_ITEM(registry, index);
    if (obj == Py_None) return;
    PyList_SET_ITEM(registry, index, Py_NewRef(Py_None));
    empty_wrapper(obj);
    park(obj);
}

py::object surf_py_node_new(surf_node* node) {
    if (!node) port::raise_runtime_error("node pool exhausted");
    return py::cast(new surfer_node{node, py::none(), py::none(), py::none(), 0},
                    py::return_value_policy::take_ownership);
}

py::object surf_py_node_wrap(surf_node* node) {
    const int32_t i = surf_node_index(node);
    if (registry && i >= 0 && i < SURFER_REGISTRY_SLOTS) {
        PyObject* obj = PyList_GET_ITEM(registry, i);
        if (obj != Py_None) return py::reinterpret_borrow<py::object>(obj);
    }
    py::object w = surf_py_node_new(node);
    surf_py_registry_put(node, w);
    return w;
}

py::object surf_py_widget_new(uint8_t kind, void* widget, surf_node* root) {
    py::object w = py::cast(new surfer_widget{kind, widget, root, py::none(), py::none(), py::none(), py::none()},
                            py::return_value_policy::take_ownership);
    surf_py_registry_put(root, w);
    return w;
}

surf_node* surf_py_node_unwrap(py::handle obj) {
    if (surfer_node* n = as_node(obj.ptr())) return n->node;
    if (surfer_widget* w = as_widget(obj.ptr())) return w->root;
    port::raise_type_error("expected a surfer node or widget");
}

void surfer_callback_failed(py::error_already_set& e) {
    // The first failure of a frame is the one reported.
    if (!callback_error) callback_error = new py::error_already_set(std::move(e));
    surf_abort_frame();
}

void surfer_raise_callback_error() {
    if (!callback_error) return;
    py::error_already_set e = std::move(*callback_error);
    delete callback_error;
    callback_error = nullptr;
    throw e;
}
