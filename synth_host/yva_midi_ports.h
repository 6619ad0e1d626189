// MIDI host layer: raw-MIDI ports listed and selected by display name, the MIDI thread
// that owns the open ports, and output writes. The device calls go through a table of
// operations: ALSA's raw-MIDI API in the program, a backend of pipes in tests.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>

enum : int { YVA_MIDI_IN = 0, YVA_MIDI_OUT = 1 };

using yva_midi_port_fn = int (*)(int card, int device, int subdevice, const char* name, void* ctx);

struct yva_midi_ops {
    // Calls fn for every port of the direction in walk order; a zero result stops.
    void (*enumerate)(int direction, yva_midi_port_fn fn, void* ctx);
    // Opens the device string for input, output or both (a null pointer leaves that
    // direction out); 0 or a negative error code.
    int (*open)(void** in, void** out, const char* device, bool nonblock);
    void (*close)(void* handle);
    int (*poll_descriptors)(void* in, struct pollfd* fds, int max);
    bool (*readable)(void* in, struct pollfd* fds, int count);
    long (*read)(void* in, uint8_t* buffer, size_t size);
    long (*write)(void* out, const uint8_t* bytes, size_t length);
    const char* (*strerror)(int error);
};

// The raw-MIDI backend of the program.
const yva_midi_ops* yva_midi_alsa_ops();
// Chooses the backend (before MIDI starts) and installs the host into the engine.
void yva_midi_install(const yva_midi_ops* ops);

// Display name of a port from its parts (subdevice name only with several subdevices).
void yva_midi_display_name(char* out, size_t size, const char* card, const char* device, const char* subdevice,
                           int subdevices);

int yva_midi_port_count(int direction);
size_t yva_midi_port_name(int direction, int index, char* buffer, size_t size);
// -1 none selected, -2 the selected port is gone, else its index now.
int yva_midi_port_index(int direction);
void yva_midi_select_port(int direction, int index);

// The midi_out_hook, then the open output port (dropped without one).
void yva_midi_write(const uint8_t* bytes, uint16_t length);

void yva_midi_start();
void yva_midi_stop();
bool yva_midi_started();
