// MIDI byte protocol of the synthesizer: the running-status parser, per-channel message
// handling, SysEx frames carrying wire text, the clock in follow and send modes, and
// output through the host with a ring for the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t YVA_SYSEX_BUFFER = 16384;
inline constexpr size_t YVA_MIDI_OUT_RING = 4096;

enum : uint8_t { YVA_CLOCK_OFF = 0, YVA_CLOCK_FOLLOW = 1, YVA_CLOCK_SEND = 2 };

// Raw input bytes (the MIDI thread).
void yva_midi_parse_bytes(const uint8_t* bytes, size_t count);
// One complete message (the parser, SysEx handling, c_yva.midi_bytes).
void yva_midi_message(const uint8_t* bytes, uint16_t length, uint8_t sysex);
// Handles the collected SysEx payload.
void yva_sysex_received();
// Clears the parser's running status and SysEx state.
void yva_midi_parser_reset();

// The SysEx buffer belongs to the MIDI host: allocated when MIDI starts, freed at stop.
// Without it SysEx payloads are not collected.
bool yva_midi_sysex_alloc();
void yva_midi_sysex_free();
bool yva_midi_sysex_allocated();

// Sends bytes: the midi_out_hook first, then the host's port. From the audio thread the
// bytes go into a ring that the host's MIDI thread drains, so rendering never waits on
// a port; a message that does not fit whole is dropped.
void yva_midi_send(const uint8_t* bytes, uint16_t count);
// Takes up to size bytes out of the ring (the MIDI thread); returns how many.
size_t yva_midi_out_drain(uint8_t* buffer, size_t size);

// Clock mode ("zC"): 0 off, 1 follow, 2 send (other values: 2).
void yva_midi_set_clock_mode(int mode);
int yva_midi_clock_mode();
// Clock output of the sequencer in send mode.
void yva_midi_clock_step();
void yva_midi_clock_start();
void yva_midi_clock_stop();

// The line of active MIDI channels of the debug dump.
void yva_midi_debug_channels();

// The host side of MIDI: its thread starts with the engine and stops with it; write
// sends bytes to the open output port; wake tells the thread that the ring has bytes.
struct yva_midi_host_ops {
    void (*start)();
    void (*stop)();
    void (*write)(const uint8_t* bytes, uint16_t length);
    void (*wake)();
};
void yva_set_midi_host(const yva_midi_host_ops* ops);
void yva_midi_host_start();
void yva_midi_host_stop();

// True while the calling thread handles a message that came in over MIDI (SysEx wire
// text and mapped messages): file commands are refused then.
bool yva_from_midi();
void yva_midi_mark_begin();
void yva_midi_mark_end();

// Wire messages carried in by SysEx are played from this thread-marked entry.
void yva_midi_play_wire(const char* text);
