// The sample ring between the emulation (interpreter thread, the only producer)
// and the synthesizer's block hook (audio thread, the only consumer), the hook
// itself, and the frame pacing that decides how many console frames each
// displayed frame runs: from the audio consumption once the ring is primed,
// else from the wall clock.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t NES_RING_SIZE = 8192;  // mono samples; position = counter & mask
constexpr uint32_t NES_RING_MASK = NES_RING_SIZE - 1;
constexpr int32_t NES_RING_TARGET = 2048;  // samples buffered: primed from here, and the pacing aims here
constexpr int NES_RING_BLOCK = 64;         // samples per hook call
constexpr int NES_PULL_MAX = 4096;         // samples pulled per displayed frame at most
constexpr int NES_FRAMES_MAX = 4;          // console frames per displayed frame at most
constexpr int NES_STALL_LIMIT = 14;        // primed calls without consumption before the wall clock takes over
constexpr uint32_t NES_WALL_CAP_US = 200000;

// Pacing state, owned by the producer's thread.
struct nes_ring_pacing {
    uint32_t consumed_last;  // consumed, as seen by the previous call
    float smoothed;          // samples consumed per call, smoothed
    float fraction;          // fractional frames carried between calls
    int32_t stalls;          // primed calls in a row that saw no consumption
    uint32_t last_wall;      // previous wall-clock paced call; 0 only at process start
};

// Clears priming, waits (bounded) for a hook call in progress to leave, then
// zeroes the counters and the pacing; keeps the last wall clock.
void nes_ring_reset();
// Console frames due now (0 to 4); spf = samples per console frame, 0 without audio.
int nes_ring_frames_due(uint32_t now_us, int spf, double fps);
// Appends samples as far as there is room (the rest is dropped); primes the ring
// once 2048 are buffered. Returns the number kept.
int nes_ring_push(const int16_t* samples, int count);
// The consumer's part of a hook call: counts 64 samples consumed and fills the
// block (left, right) from the ring when it is primed and holds 64, else silence.
void nes_ring_hook_fill(int16_t block[NES_RING_BLOCK][2]);

// The synthesizer's block hook: one ring block (or silence) into the engine's
// external-input block, then the hook that held the slot before. Audio thread.
void nes_block_hook();
// Puts nes_block_hook into the synthesizer's block-hook slot unless it is there
// already, remembering the slot's previous content. A fresh synthesizer start
// empties the slot, so this must follow it.
void nes_block_hook_install();
// Whether the slot holds nes_block_hook.
bool nes_block_hook_installed();

uint32_t nes_ring_taken();  // the read counter
uint32_t nes_ring_level();  // write - read, unsigned
bool nes_ring_primed();
nes_ring_pacing* nes_ring_pacing_state();
