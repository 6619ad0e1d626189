// velko: CPython with the system's six modules built in. The command line is
// CPython's own (script, -m, -c, REPL); -X heapsize=N is accepted and ignored,
// and MICROPYPATH (colon-separated) is put in front of the module search path.
#include <Python.h>

#include <cstdlib>
#include <string>

extern "C" {
PyObject* PyInit_surfer();
PyObject* PyInit_c_yva();
PyObject* PyInit_c_cc();
PyObject* PyInit_c_nes();
PyObject* PyInit_c_fire();
PyObject* PyInit_c_shade();
}

static void fail(PyConfig* config, PyStatus status) {
    PyConfig_Clear(config);
    Py_ExitStatusException(status);
}

int main(int argc, char** argv) {
    PyImport_AppendInittab("surfer", PyInit_surfer);
    PyImport_AppendInittab("c_yva", PyInit_c_yva);
    PyImport_AppendInittab("c_cc", PyInit_c_cc);
    PyImport_AppendInittab("c_nes", PyInit_c_nes);
    PyImport_AppendInittab("c_fire", PyInit_c_fire);
    PyImport_AppendInittab("c_shade", PyInit_c_shade);

    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.parse_argv = 1;
    PyStatus status = PyConfig_SetBytesArgv(&config, argc, argv);
    if (PyStatus_Exception(status)) fail(&config, status);

    // The installed interpreter's prefix, whatever directory velko runs from.
    status = PyConfig_SetBytesString(&config, &config.home, "/usr");
    if (PyStatus_Exception(status)) fail(&config, status);

    if (const char* extra = std::getenv("MICROPYPATH"); extra && *extra) {
        std::string path = extra;
        if (const char* env = std::getenv("PYTHONPATH"); env && *env) path += std::string(":") + env;
        status = PyConfig_SetBytesString(&config, &config.pythonpath_env, path.c_str());
        if (PyStatus_Exception(status)) fail(&config, status);
    }

    status = Py_InitializeFromConfig(&config);
    if (PyStatus_Exception(status)) fail(&config, status);
    PyConfig_Clear(&config);
    return Py_RunMain();
}
