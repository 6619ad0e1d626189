// iNES images built in the tests, a captured console, and a temporary working
// directory for the battery file.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "nes_print.h"

// A mapper-0 image: header, optional trainer, PRG units x 16 KB (the program at
// the start of the first bank, vectors at the end of the last: reset at $8000,
// NMI and IRQ at an RTI), CHR units x 8 KB.
struct cart_desc {
    int prg_units = 1;
    int chr_units = 1;
    uint8_t flags6 = 0;  // mirroring, battery, trainer, four-screen, low mapper nibble
    uint8_t flags7 = 0;
    std::vector<uint8_t> program = {0x4C, 0x00, 0x80};  // JMP $8000
    uint32_t nmi = 0;                                   // 0: the RTI
};

inline std::vector<uint8_t> cart_build(const cart_desc& c) {
    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, uint8_t(c.prg_units), uint8_t(c.chr_units), c.flags6, c.flags7};
    image.resize(16);
    if (c.flags6 & 4)
        for (int i = 0; i < 512; ++i) image.push_back(uint8_t(0xA0 ^ i));
    const size_t prg = image.size(), prg_size = size_t(c.prg_units) * 16384;
    image.resize(prg + prg_size + size_t(c.chr_units) * 8192);
    for (size_t i = 0; i < c.program.size(); ++i) image[prg + i] = c.program[i];
    if (prg_size) {
        // RTI just below the vectors; vectors relative to the last bank at $C000.
        const size_t last = prg + prg_size - 16384;
        image[last + 0x3FF0] = 0x40;
        const uint32_t nmi = c.nmi ? c.nmi : 0xFFF0, irq = 0xFFF0;
        const uint32_t reset = 0x8000;
        image[last + 0x3FFA] = uint8_t(nmi), image[last + 0x3FFB] = uint8_t(nmi >> 8);
        image[last + 0x3FFC] = uint8_t(reset), image[last + 0x3FFD] = uint8_t(reset >> 8);
        image[last + 0x3FFE] = uint8_t(irq), image[last + 0x3FFF] = uint8_t(irq >> 8);
    }
    return image;
}

// Everything the core prints, collected.
struct console_capture {
    static inline std::string text;
    static int hook(const char* format, va_list args) {
        char buf[8192];
        int n = std::vsnprintf(buf, sizeof buf, format, args);
        text += buf;
        return n;
    }
    console_capture() {
        text.clear();
        nes_print_hook_set(hook);
    }
    ~console_capture() { nes_print_hook_set(nullptr); }
};

// Runs the test in a fresh temporary directory.
struct temp_cwd {
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::path dir;
    temp_cwd() {
        char name[] = "/tmp/nes_test_XXXXXX";
        dir = ::mkdtemp(name);
        std::filesystem::current_path(dir);
    }
    ~temp_cwd() {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

inline std::vector<uint8_t> file_bytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (std::FILE* fp = std::fopen(path.c_str(), "rb")) {
        for (int ch; (ch = std::fgetc(fp)) != EOF;) out.push_back(uint8_t(ch));
        std::fclose(fp);
    }
    return out;
}
