// The RV32IM interpreter that runs compiled programs: checked memory regions,
// an instruction budget and a fixed message for every fault.
#pragma once

#include <cstdint>

#include "cc_compiler.h"

struct cc_code;

// Where a program returns to: the start value of ra. JALR to it ends the run.
constexpr uint32_t CC_RETURN_ADDRESS = 0xFFFFFFF0;
// Program address of buffer argument k of a direct call: CC_BUFFER_BASE * (k + 1).
constexpr uint32_t CC_BUFFER_BASE = 0x10000000;
constexpr uint32_t CC_PARAM_BASE = 0x20000000;
constexpr int CC_MAX_REGIONS = 8;
constexpr int CC_MAX_ARGS = 6;

// The fault messages (compared by pointer or by text).
extern const char CC_BAD_READ[];   // "bad memory read"
extern const char CC_BAD_WRITE[];  // "bad memory write"
extern const char CC_BAD_JUMP[];   // "jumped outside the program"
extern const char CC_ILLEGAL[];    // "illegal instruction"
extern const char CC_TOO_LONG[];   // "ran too long (a loop that never ends?)"

// One mapped range of the program's address space.
struct cc_region {
    uint32_t base;
    uint32_t size;
    uint8_t* host;
    uint8_t writable;  // 0: stores fault
};

// The state of one run, built by its caller (cleared first). Region 0 is the
// stack, region 1 the program image; the first region that holds a whole
// access serves it.
struct cc_machine {
    cc_region regions[CC_MAX_REGIONS];
    uint32_t region_count;
    const char* error;       // null while the run is fine
    uint32_t fault_address;  // address of a refused load or store, else 0
    uint32_t fault_pc;       // failing instruction (for the budget: the next one)
    uint64_t executed;       // instructions the last run counted against its budget
    // Pre-decoded instructions of the image in region 1, or null. Used only
    // when it was built from region 1's host memory.
    cc_code* code;
};

// Clears the machine and maps the stack as region 0 and the image as region 1
// (both writable); `code` is the image's decoded form or null.
void cc_machine_init(cc_machine* m, uint8_t* stack, uint32_t stack_bytes, uint8_t* image, uint32_t image_bytes,
                     cc_code* code);

// Adds a region at the end of the list; false when the list is full.
bool cc_machine_map(cc_machine* m, uint32_t base, uint32_t size, uint8_t* host, bool writable);

// Runs from `entry` with up to six argument words in a0-a5 and a budget of
// executed instructions. Returns the final a0; on a fault 0 with the error,
// the fault address and the fault pc set in the machine. Allocates nothing.
uint32_t cc_vm_run(cc_machine* m, uint32_t entry, const uint32_t* args, int arg_count, uint64_t budget);

// Host pointer for an access of `width` bytes at `address`, or null after
// setting the error and the fault address.
uint8_t* cc_mem_map(cc_machine* m, uint32_t address, uint32_t width, bool write);
