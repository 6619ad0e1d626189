// The console's 6502 (NMOS, no decimal arithmetic, every undocumented opcode),
// run in slices of a cycle budget. One live context at a time.
#pragma once

#include <cstdint>

#include "nes_types.h"

// Status register bits.
enum : uint8_t {
    NES_FLAG_C = 0x01,
    NES_FLAG_Z = 0x02,
    NES_FLAG_I = 0x04,
    NES_FLAG_D = 0x08,
    NES_FLAG_B = 0x10,
    NES_FLAG_U = 0x20,
    NES_FLAG_V = 0x40,
    NES_FLAG_N = 0x80,
};

// Sources of the IRQ line. A pending request remembers its sources, so that an
// acknowledged source no longer causes an interrupt after the next CLI.
enum : uint8_t {
    NES_IRQ_FRAME = 0x01,   // frame counter
    NES_IRQ_DMC = 0x02,     // sample channel
    NES_IRQ_MAPPER = 0x04,  // cartridge scanline counters and the like
};

struct nes_cpu {
    uint8_t* pages[16];         // 4 KB pages of $0000-$FFFF; page 0 is the 2 KB RAM; NULL = unmapped
    const nes_handler* reads;   // the machine's read list (for $0800-$7FFF)
    const nes_handler* writes;  // the machine's write list
    uint32_t pc;
    uint8_t a;
    uint8_t p;
    uint8_t x;
    uint8_t y;
    uint8_t s;
    uint8_t jammed;       // 1 after a jam opcode, until reset
    uint8_t irq_pending;  // sources raised while I was set
    uint32_t total;       // free-running cycle count
    int32_t burn;         // cycles still to idle (interrupt entry, reset, DMA)
};

void nes_cpu_context_set(const nes_cpu* context);
nes_cpu* nes_cpu_context_get(nes_cpu* out);
int nes_cpu_execute(int cycles);
void nes_cpu_reset();
void nes_cpu_nmi();
void nes_cpu_irq(uint8_t source = NES_IRQ_MAPPER);
void nes_cpu_irq_ack(uint8_t source);  // forgets a pending request of these sources
void nes_cpu_burn(int cycles);
// Calls fn between instructions once the given number of cycles has run, in this
// slice or a later one (a board's event inside a scanline); one event at a time:
// setting one first runs one still waiting; a reset drops it.
void nes_cpu_event_set(int cycles, void (*fn)());
void nes_cpu_slice_end();
uint32_t nes_cpu_cycles(int clear);
uint8_t nes_cpu_peek(uint32_t address);
uint8_t nes_cpu_read(uint32_t address);
