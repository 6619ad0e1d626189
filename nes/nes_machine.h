// The console: the machine record, the CPU's memory map, the frame loop of 262
// scanlines with NTSC or PAL timing, the vertical-blank NMI, resets.
#pragma once

#include <cstdint>

#include "nes_bitmap.h"
#include "nes_cpu.h"
#include "nes_mapper.h"
#include "nes_ppu.h"
#include "nes_types.h"

struct nes_apu;

constexpr int NES_HANDLER_SLOTS = 32;
constexpr int NES_LINES = 262;

struct nes_machine {
    nes_cpu* cpu;
    nes_handler reads[NES_HANDLER_SLOTS];
    nes_handler writes[NES_HANDLER_SLOTS];
    nes_ppu* ppu;
    nes_apu* apu;
    nes_mmc* mapper;
    rominfo* rom;
    nes_bitmap* frame;  // 256 x 240, overdraw 8
    int32_t scanline;   // line the frame loop is on; between frames the next one
    float fraction;     // CPU cycles carried between lines
};

// Timing.
void nes_pal_set(int pal);
int nes_pal_get();
double nes_frame_rate();
double nes_cycles_per_frame();

nes_machine* nes_create();
// 0, or -1 with the machine destroyed (the ROM refused or the mapper not made).
int nes_cart_insert(const char* filename, nes_machine* machine);
void nes_destroy(nes_machine** machine);
// Builds the read and write lists: the fixed handlers, then the given extra lists
// (each ended by its own end marker, in order; NULL entries are skipped), then the
// catch-alls. Returns -1, leaving the lists empty, when they would not fit.
int nes_handlers_build(nes_machine* machine, const nes_handler* const* extra_reads, int read_count,
                       const nes_handler* const* extra_writes, int write_count);
nes_machine* nes_machine_get();
void nes_machine_set(nes_machine* machine);
void nes_reset(int hard);
void nes_poweron();
int nes_frame_draw();  // runs a drawn frame and renders it
void nes_frame_render();
int nes_frame_skip();
void nes_frame_run(int draw);

void nes_frame_irq_write(uint32_t value);  // $4017, which the APU's frame counter takes
void nes_irq_raise();
void nes_nmi_raise();

int nes_ram_read(uint32_t address);
void nes_ram_write(uint32_t address, uint32_t value);
int nes_read_open(uint32_t address);
void nes_write_ignore(uint32_t address, uint32_t value);
