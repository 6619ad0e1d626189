// Types shared by the parts of the NES core: memory handlers.
#pragma once

#include <cstdint>

// One CPU memory handler: an inclusive address range and either a read or a
// write function. Lists end with an entry whose first address is NES_HANDLER_END;
// the first entry whose range holds an address handles the access.
using nes_read_fn = int (*)(uint32_t address);  // low 8 bits are the byte
using nes_write_fn = void (*)(uint32_t address, uint32_t value);

struct nes_handler {
    uint32_t first;
    uint32_t last;
    nes_read_fn read;
    nes_write_fn write;
};

constexpr uint32_t NES_HANDLER_END = 0xFFFFFFFFu;
