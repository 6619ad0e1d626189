// Shared helpers of the compiler tests.
#pragma once

#include <string>

#include "cc_compiler.h"

// Compiles a source string and keeps the status, message and program together; compile_into fills
// them and the destructor frees the program, so copies are deleted to prevent a double free.
struct compiled {
    int result = CC_ERROR;
    std::string message;
    cc_program program{};
    compiled() = default;
    compiled(const compiled&) = delete;
    compiled& operator=(const compiled&) = delete;
    ~compiled() { cc_program_free(&program); }
};

inline void compile_into(compiled& c, const std::string& source) {
    char error[CC_ERROR_BYTES] = {};
    c.result = cc_compile(source.data(), source.size(), &c.program, error);
    c.message = error;
}

// Little-endian word of the image at `offset`.
inline uint32_t image_word(const cc_program& p, uint32_t offset) {
    const uint8_t* b = p.image + offset;
    // The top byte is cast first because 0x80 << 24 does not fit an int.
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
