// Independent check of the interpreter: freestanding rv32im programs built by
// gcc run in the interpreter and under qemu-riscv32, and must end with the
// same results (the return value of every call and the words of a global
// array). The very same image bytes run in both: qemu runs them through a
// small runner that has the image linked in at its own address.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cc_tools.h"
#include "rv32_code.h"
#include "rv32_vm.h"

namespace {

// Builds each program with each option set into a raw image, then compares two runs of it in the
// interpreter, with decoded code and from memory, against one under qemu. Both sides produce the
// same text, one hex line per call of run(k) and then one per word of `out`, so a plain string
// comparison decides. The programs keep state in globals between calls, so both sides must call k
// in the same rising order on one image. The addresses of `run`, `out` and `code_end` are read
// from the linked ELF file, because the raw image has no symbols.
const char* gcc = "riscv64-unknown-elf-gcc";
const char* qemu = "qemu-riscv32";
// No startup code sets gp, so relaxation to gp-relative addressing is off. The loop option stops
// gcc from turning plain loops into memset or memcpy calls, which nothing here would supply under
// -nostdlib.
const char* base_flags =
    " -march=rv32im -mabi=ilp32 -nostdlib -ffreestanding -fno-builtin -mno-relax"
    " -msmall-data-limit=0 -fno-tree-loop-distribute-patterns -w ";
// With 24 runs and `out` indexed by k % 16, k = 16..23 update words that k = 0..7 already wrote.
constexpr int runs = 24;
// Must equal the size of `out` in the programs; the runner gets it as OUT_WORDS.
constexpr int out_words = 16;

// Each program has `unsigned run(unsigned k)` and `unsigned out[16]`.
struct gcc_program {
    const char* name;
    const char* source;
};

// Inline assembly is used where C leaves the result undefined or gcc might choose other
// instructions. In "alu", k = 11 picks b = values[(11 * 7 + 3) % 16] = values[0], so 31 is divided
// by zero, which RISC-V defines and C does not. "memory" does its unaligned loads and stores the
// same way. The volatile tables keep gcc from computing the answers at compile time.
const gcc_program programs[] = {
    {"alu", R"SRC(
static volatile unsigned values[16] = {0, 1, 2, 0x7fffffff, 0x80000000, 0xffffffff, 12345, 0xdeadbeef,
                                       0x80000001, 7, 0xfffffff9, 31, 32, 33, 0x10000, 0xffff};
unsigned out[16];
#define M(name, r, a, b) __asm__(name " %0, %1, %2" : "=r"(r) : "r"(a), "r"(b))
unsigned run(unsigned k) {
    unsigned a = values[k % 16], b = values[(k * 7 + 3) % 16], h = 0, r;
    int sa = (int)a, sb = (int)b;
    h = h * 31 + (a + b); h = h * 31 + (a - b); h = h * 31 + (a ^ b); h = h * 31 + (a | b);
    h = h * 31 + (a & b); h = h * 31 + (a << (b & 31)); h = h * 31 + (a >> (b & 31));
    h = h * 31 + (unsigned)(sa >> (b & 31)); h = h * 31 + (sa < sb); h = h * 31 + (a < b);
    h = h * 31 + (a << 7) + (a >> 9) + (unsigned)(sa >> 13) + (sa < -5) + (a < 1000u) + (a ^ 0x555);
    h = h * 31 + (a | 0x7f0) + (a & 0xf0f) + a * 3 + (a + 2047) + (a - 2048);
    M("mul", r, a, b); h = h * 31 + r;
    M("mulh", r, a, b); h = h * 31 + r;
    M("mulhsu", r, a, b); h = h * 31 + r;
    M("mulhu", r, a, b); h = h * 31 + r;
    M("div", r, a, b); h = h * 31 + r;
    M("divu", r, a, b); h = h * 31 + r;
    M("rem", r, a, b); h = h * 31 + r;
    M("remu", r, a, b); h = h * 31 + r;
    M("sll", r, a, b); h = h * 31 + r;
    M("sra", r, a, b); h = h * 31 + r;
    M("sltu", r, a, b); h = h * 31 + r;
    out[k % 16] ^= h;
    return h;
}

)SRC"},
    {"memory", R"SRC(
unsigned out[16];
static signed char sbytes[40];
static unsigned char ubytes[40];
static short shalves[20];
static unsigned short uhalves[20];
static unsigned char raw[64];
unsigned run(unsigned k) {
    unsigned h = k;
    for (int i = 0; i < 40; i++) { sbytes[i] = (signed char)(i * 37 + k * 11); ubytes[i] = (unsigned char)(i * 53 - k); }
    for (int i = 0; i < 20; i++) { shalves[i] = (short)(i * 4099 - k * 777); uhalves[i] = (unsigned short)(i * 7001 + k); }
    for (int i = 0; i < 40; i++) h = h * 33 + (unsigned)sbytes[i] + ubytes[(i + k) % 40];
    for (int i = 0; i < 20; i++) h = h * 33 + (unsigned)shalves[i] + uhalves[(i * 3 + k) % 20];
    for (int i = 0; i < 64; i++) raw[i] = (unsigned char)(h >> (i % 24));
    unsigned w, s;
    const unsigned char* p = raw + (k % 13) + 1;
    __asm__("lw %0, 0(%1)" : "=r"(w) : "r"(p));
    h = h * 33 + w;
    __asm__("lh %0, 3(%1)" : "=r"(s) : "r"(p));
    h = h * 33 + s;
    __asm__("lhu %0, 5(%1)" : "=r"(s) : "r"(p));
    h = h * 33 + s;
    __asm__("sw %1, 1(%0)" : : "r"(raw + 20), "r"(h) : "memory");
    __asm__("sh %1, 7(%0)" : : "r"(raw + 20), "r"(h >> 3) : "memory");
    for (int i = 0; i < 64; i += 4) h = h * 33 + (raw[i] | raw[i + 1] << 8 | raw[i + 2] << 16 | (unsigned)raw[i + 3] << 24);
    out[k % 16] += h;
    return h;
}

)SRC"},
    {"control", R"SRC(
unsigned out[16];
static unsigned sq(unsigned x) { return x * x; }
static unsigned tw(unsigned x) { return x + x; }
static unsigned ng(unsigned x) { return 0u - x; }
static unsigned (*const volatile table[3])(unsigned) = {sq, tw, ng};
static unsigned ack(unsigned m, unsigned n) {
    if (m == 0) return n + 1;
    if (n == 0) return ack(m - 1, 1);
    return ack(m - 1, ack(m, n - 1));
}
static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
static unsigned pick(unsigned k) {
    switch (k % 11) {
    case 0: return 17; case 1: return k * 3; case 2: return k ^ 0x55; case 3: return k << 4;
    case 4: return 99; case 5: return k - 1000; case 6: return k / 3; case 7: return k % 5;
    case 8: return 0xffff; case 9: return k + 12345;
    default: return 1;
    }
}
unsigned run(unsigned k) {
    unsigned h = pick(k) + table[k % 3](k + 5) + ack(2, k % 6) + (unsigned)fib((int)(k % 18));
    int sk = (int)k - 12;
    for (int i = -5; i < 5; i++) {
        if (sk < i) h += 1; if (sk >= i) h += 3; if ((unsigned)sk < (unsigned)i) h += 5;
        if ((unsigned)sk >= (unsigned)i) h += 7; if (sk == i) h += 11; if (sk != i) h *= 3;
    }
    out[k % 16] += h;
    return h;
}

)SRC"},
    {"sort", R"SRC(
unsigned out[16];
static int data[200];
static void quick(int* a, int lo, int hi) {
    if (lo >= hi) return;
    int p = a[(lo + hi) / 2], i = lo, j = hi;
    while (i <= j) {
        while (a[i] < p) i++;
        while (a[j] > p) j--;
        if (i <= j) { int t = a[i]; a[i] = a[j]; a[j] = t; i++; j--; }
    }
    quick(a, lo, j);
    quick(a, i, hi);
}
unsigned run(unsigned k) {
    unsigned x = 0x12345u + k * 7919u;
    for (int i = 0; i < 200; i++) { x = x * 1103515245u + 12345u; data[i] = (int)(x >> 3) - 0x08000000; }
    quick(data, 0, 199);
    unsigned h = 0;
    for (int i = 0; i < 200; i++) h = h * 31 + (unsigned)data[i] + (i && data[i - 1] > data[i] ? 0x1000000u : 0u);
    out[k % 16] = h;
    return h;
}

)SRC"},
};

// The first two sets form absolute addresses with lui; medany makes them relative to pc with
// auipc, so both ways of addressing are run.
const char* option_sets[] = {"-O0", "-O2", "-Os -mcmodel=medany"};

const char* image_script = R"(
SECTIONS {
  . = 0x00100000;
  .text : { *(.text*) }
  code_end = .;
  .rodata : { *(.rodata*) *(.srodata*) }
  .data : { *(.data*) *(.sdata*) *(.sbss*) *(.bss*) *(COMMON) LONG(0) }
  /DISCARD/ : { *(.comment) *(.eh_frame*) *(.note*) *(.riscv.attributes) }
}
)";

// run and out are defined in no source file of the runner; the linker is given their addresses
// inside the image. The order of the output has to stay the same as in interpreted().
const std::string runner_source = std::string(rv32_runner_io) + R"(
extern unsigned run(unsigned);
extern unsigned out[];
void _start(void) {
    for (unsigned k = 0; k < RUNS; k++) hex(run(k));
    for (int i = 0; i < OUT_WORDS; i++) hex(out[i]);
    finish();
}
)";

// Gives the same nine bytes as hex() in the runner: eight lowercase digits with leading zeros and
// a newline.
std::string hex_line(uint32_t v) {
    char line[16];
    std::snprintf(line, sizeof line, "%08x\n", v);
    return line;
}

class CcVmQemu : public ::testing::Test {
protected:
    temp_dir dir;

    // A skip here also keeps the test body from running, so a machine without the tools reports a
    // skip and not a failure.
    void SetUp() override {
        if (!tool_present(gcc) || !tool_present(qemu) || !tool_present("riscv64-unknown-elf-nm") ||
            !tool_present("riscv64-unknown-elf-objcopy"))
            GTEST_SKIP() << "the RISC-V gcc, binutils or qemu-riscv32 are not installed";
        write_text(dir.file("image.ld"), image_script);
        write_text(dir.file("runner.ld"), rv32_runner_script());
        write_text(dir.file("runner.c"), runner_source);
    }

    // Searches the nm listing, whose lines look like "00100000 T run": eight hex digits first, the
    // name after the last space. Returns 0 when the name is absent, which cannot be mistaken for
    // an address in the image, as that starts at 0x00100000.
    uint32_t symbol(const std::string& elf, const std::string& name) {
        std::string out;
        run_command("riscv64-unknown-elf-nm " + elf, &out);
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            size_t space = line.rfind(' ');
            if (space != std::string::npos && line.substr(space + 1) == name)
                return static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16));
        }
        return 0;
    }

    // Our results: every run(k) in one machine, then the out words.
    std::string interpreted(std::vector<uint8_t> image, uint32_t run_at, uint32_t out_at, uint32_t code_end,
                            bool decode) {
        std::vector<uint8_t> stack(CC_RAM_BYTES);
        // The decoded range is a byte count from the image base up to code_end; a null code makes
        // the interpreter decode each instruction from memory.
        cc_code* code = decode ? cc_code_build(image.data(), code_end - CC_IMAGE_BASE) : nullptr;
        std::string text;
        for (uint32_t k = 0; k < runs; k++) {
            cc_machine m;
            // The machine is set up anew for each k, but over the same image and stack bytes, so
            // globals carry over from call to call as they do in the single qemu process.
            cc_machine_init(&m, stack.data(), CC_RAM_BYTES, image.data(), static_cast<uint32_t>(image.size()), code);
            uint32_t v = cc_vm_run(&m, run_at, &k, 1, 100000000);
            if (m.error) {
                // The error becomes part of the text, so a fault shows up in the failed comparison
                // together with its pc.
                text += std::string(m.error) + " at pc " + hex_line(m.fault_pc);
                break;
            }
            text += hex_line(v);
        }
        for (int i = 0; i < out_words; i++) {
            uint32_t w;
            // out_at is an address in the machine; subtracting the image base turns it into an
            // index into the vector.
            std::memcpy(&w, image.data() + (out_at - CC_IMAGE_BASE) + 4 * i, 4);
            text += hex_line(w);
        }
        if (code) {
            // The programs write only to data and stack, so no decoded instruction may have gone
            // stale. This has to be read before the code is freed.
            EXPECT_EQ(code->stale.load(), 0u);
        }
        cc_code_free(code);
        return text;
    }
};

}  // namespace

TEST_F(CcVmQemu, GccProgramsAgree) {
    for (const gcc_program& p : programs) {
        for (const char* options : option_sets) {
            SCOPED_TRACE(std::string(p.name) + " " + options);
            std::string name = std::string(p.name) + "_" + std::to_string(&options - option_sets);
            std::string src = dir.file(name + ".c"), elf = dir.file(name + ".elf"), bin = dir.file(name + ".bin");
            write_text(src, p.source);
            std::string out;
            // -lgcc stands after the source because the linker searches a library only for symbols
            // already needed. objcopy writes from the lowest section on, so byte 0 of the file is
            // the byte at 0x00100000.
            ASSERT_EQ(run_command(std::string(gcc) + base_flags + options + " -T " + dir.file("image.ld") +
                                      " -Wl,-e,run -Wl,--no-warn-rwx-segments " + src + " -lgcc -o " + elf +
                                      " && riscv64-unknown-elf-objcopy -O binary " + elf + " " + bin,
                                  &out),
                      0)
                << out;
            uint32_t run_at = symbol(elf, "run"), out_at = symbol(elf, "out"), code_end = symbol(elf, "code_end");
            ASSERT_NE(run_at, 0u);
            ASSERT_NE(out_at, 0u);
            ASSERT_GT(code_end, run_at);

            std::ifstream in(bin, std::ios::binary);
            std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Keeps the reads of `out` in interpreted() within the vector; strictly greater holds
            // because of the word added by LONG(0).
            ASSERT_GT(image.size(), out_at - CC_IMAGE_BASE + 4 * out_words);

            write_text(dir.file(name + ".S"), rv32_incbin(bin));
            char defs[200];
            // Binds the runner's two extern names to the image's addresses and hands over the same
            // counts that interpreted() uses.
            std::snprintf(defs, sizeof defs, " -DRUNS=%d -DOUT_WORDS=%d -Wl,--defsym=run=0x%x -Wl,--defsym=out=0x%x ",
                          runs, out_words, run_at, out_at);
            std::string qemu_elf = dir.file(name + ".qemu");
            // Only the runner is compiled here; the image bytes come in unchanged through .incbin.
            ASSERT_EQ(run_command(std::string(gcc) + base_flags + "-O1 -static -T " + dir.file("runner.ld") + defs +
                                      dir.file("runner.c") + " " + dir.file(name + ".S") +
                                      " -Wl,--no-warn-rwx-segments -o " + qemu_elf,
                                  &out),
                      0)
                << out;
            std::string want;
            ASSERT_EQ(run_command(std::string(qemu) + " " + qemu_elf, &want), 0) << want;
            // Each line has 9 bytes, so 9 * (24 + 16) = 360. Output cut short, or a message mixed
            // in from standard error, fails here before the comparison.
            ASSERT_EQ(want.size(), static_cast<size_t>(9 * (runs + out_words))) << want;

            // The image is passed by value, so the stores of this run do not reach the next one,
            // which starts from the same fresh bytes.
            EXPECT_EQ(interpreted(image, run_at, out_at, code_end, true), want) << "decoded";
            EXPECT_EQ(interpreted(image, run_at, out_at, code_end, false), want) << "from memory";
        }
    }
}
