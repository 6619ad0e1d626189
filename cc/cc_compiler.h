// The C-subset compiler: one pass from source text to a linked RV32IM image.
#pragma once

#include <cstddef>
#include <cstdint>

// Address map of compiled code.
constexpr uint32_t CC_IMAGE_BASE = 0x00100000;
constexpr uint32_t CC_STACK_BASE = 0x00800000;
constexpr uint32_t CC_HELPER_BASE = 0xFFFE0000;
constexpr uint32_t CC_RAM_BYTES = 65536;

// Results of the compile and link calls. CC_NO_MEMORY is an allocation
// failure (the caller raises MemoryError with the message); CC_ERROR is a
// compile or link error whose message is in the error buffer.
enum : int { CC_OK = 0, CC_ERROR = -1, CC_NO_MEMORY = -2 };

// Size of the caller's error buffer; messages are at most 159 characters.
constexpr size_t CC_ERROR_BYTES = 160;

// The enum that names the parameter block, compiled in front of every program.
extern const char cc_prelude[];
constexpr size_t CC_PRELUDE_LENGTH = 176;

constexpr int CC_MAX_NAME = 62;
constexpr int CC_MAX_FUNCS = 128;

struct cc_symbol {
    char name[CC_MAX_NAME + 1];
    int32_t entry;  // image offset of the function's first instruction
};

// A linked program: the image (link table, code, strings, globals), the
// 64 KB RAM that serves as the stack of direct calls, and the symbol table.
struct cc_program {
    uint8_t* image;  // image_bytes long (at least 4 bytes allocated)
    uint32_t image_bytes;
    uint32_t code_bytes;
    uint32_t globals_bytes;  // globals and statics
    uint32_t link_count;     // words of the link table; the code starts at 4 * link_count
    uint32_t strings_offset;
    uint32_t globals_offset;
    uint8_t* ram;  // CC_RAM_BYTES
    int32_t symbol_count;
    cc_symbol symbols[CC_MAX_FUNCS];
};

// Compiles `length` bytes of source (up to its first NUL) with the prelude in
// front and links the result into *out. On CC_ERROR or CC_NO_MEMORY the
// message is in `error` and *out holds nothing.
int cc_compile(const char* source, size_t length, cc_program* out, char* error);

// The two stages behind cc_compile. cc_compile_unit compiles a NUL-terminated
// text (prelude included) into the process-wide compiler state; cc_link turns
// that state into a program and frees it. Not re-entrant.
int cc_compile_unit(const char* text, char* error);
int cc_link(cc_program* out, char* error);

// Frees the image and RAM of a program (safe on an empty or freed one).
void cc_program_free(cc_program* program);

// Image offset of a function's entry, or -1 when the program has none of that name.
int32_t cc_entry_find(const cc_program* program, const char* name);
