// The MIDI functions of the c_yva module: ports, the queue of incoming messages, the
// note-on monitor, injection and output.
#pragma once

#include <pybind11/pybind11.h>

// Puts c_yva's MIDI-input hook into the slot unless it is there, keeping the previous one.
void c_yva_install_midi_hook();
void c_yva_midi_functions(pybind11::module_& m, const bool* started);
