// What the machine needs to know of a cartridge board: its descriptor (hooks and
// handler lists) and the current-mapper record.
#pragma once

#include <cstdint>

#include "nes_types.h"

struct nes_ext_sound;
struct nes_mapper_snapshot;
struct rominfo;

struct nes_mapper {
    int number;
    const char* name;
    void (*init)();
    void (*vblank)();
    void (*hblank)(int in_vblank);
    void (*state_get)(nes_mapper_snapshot* snapshot);
    void (*state_set)(const nes_mapper_snapshot* snapshot);
    const nes_handler* reads;
    const nes_handler* writes;
    const nes_ext_sound* sound;
};

struct nes_mmc {
    const nes_mapper* descriptor;
    rominfo* rom;
};
