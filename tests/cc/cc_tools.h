// Running the RISC-V tools from the tests: temporary files and commands.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline bool tool_present(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// A private directory under /tmp, removed with its files at the end.
struct temp_dir {
    std::string path;
    temp_dir() {
        char tmpl[] = "/tmp/cc_test_XXXXXX";
        const char* made = mkdtemp(tmpl);
        path = made ? made : "/tmp";
    }
    ~temp_dir() {
        if (path != "/tmp") std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

inline void write_file(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void write_text(const std::string& path, const std::string& text) { write_file(path, text.data(), text.size()); }

// Runs a shell command; returns its exit status and its standard output.
inline int run_command(const std::string& cmd, std::string* output = nullptr) {
    FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// C text of the runners that run images under qemu-riscv32: hex(v) writes v as
// eight hex digits and a newline to standard output, finish() exits with 0.
inline const char* const rv32_runner_io = R"(
static void put(const char* s, int n) {
    register int a0 __asm__("a0") = 1;
    register const char* a1 __asm__("a1") = s;
    register int a2 __asm__("a2") = n;
    register int a7 __asm__("a7") = 64;
    __asm__ volatile("ecall" : "+r"(a0) : "r"(a1), "r"(a2), "r"(a7) : "memory");
}
static void hex(unsigned v) {
    char line[9];
    for (int i = 7; i >= 0; i--) { line[i] = "0123456789abcdef"[v & 15]; v >>= 4; }
    line[8] = '\n';
    put(line, 9);
}
static void finish(void) {
    register int a0 __asm__("a0") = 0;
    register int a7 __asm__("a7") = 93;
    __asm__ volatile("ecall" : : "r"(a0), "r"(a7));
    for (;;) {}
}
)";

// Linker script of such a runner: its own code and data low, `extra` (more
// output sections) after them, and the image's .velko section at 0x00100000.
inline std::string rv32_runner_script(const std::string& extra = "") {
    return "ENTRY(_start)\nSECTIONS {\n  . = 0x10000;\n  .text : { *(.text*) }\n"
           "  .rodata : { *(.rodata*) *(.srodata*) }\n  .data : { *(.data*) *(.sdata*) }\n"
           "  .bss : { *(.bss*) *(.sbss*) *(COMMON) }\n" +
           extra +
           "  . = 0x100000;\n  .velko : { *(.velko) }\n"
           "  /DISCARD/ : { *(.comment) *(.eh_frame*) *(.note*) }\n}\n";
}

// Assembler source that puts an image file's bytes into the .velko section.
inline std::string rv32_incbin(const std::string& bin_path) {
    return ".section .velko,\"awx\",@progbits\n.incbin \"" + bin_path + "\"\n";
}
