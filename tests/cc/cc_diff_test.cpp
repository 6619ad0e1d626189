// Differential check: every corpus program built by this compiler and by
// gcc for rv32im, both run under qemu-riscv32, must print the same results,
// and so must this compiler's image run in our interpreter.
//
// The compiled image is linked at its own address (0x00100000) into a small
// runner; the runner calls run(k) for each k and writes the results as hex
// lines. Calls to the built-in helpers are redirected through the link table
// to C versions of them at a fixed address.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "cc_corpus.h"
#include "cc_helpers.h"
#include "cc_run_util.h"
#include "cc_test_util.h"
#include "cc_tools.h"

namespace {

// Produces the results of a corpus program as text in three ways and compares the texts, one line
// of eight hex digits per call. The suite setup writes the shared sources to a temporary directory
// and builds the runner and helper objects once; reference() then gives the wanted text, and
// ours() and interpreted() the two to check. A step that fails returns its error as the text, so
// the reason shows up in the mismatch. A null dir means that setup did not complete, and the tests
// skip.
const char* gcc = "riscv64-unknown-elf-gcc";
const char* qemu = "qemu-riscv32";
// Address of the jump table that stands in for the built-in helpers. It has to equal the address
// set in linker_script, since ours() computes call targets from this constant and not from a
// symbol.
constexpr uint32_t helper_table = 0x00080000;

// With -nostdlib there is no startup code, so the _start in runner_source is the entry point. The
// c2x standard accepts unnamed parameters in a definition, which the "calls" program uses in
// ignore(int, int b).
const char* gcc_flags =
    " -march=rv32im -mabi=ilp32 -nostdlib -ffreestanding -fno-builtin -funsigned-char"
    " -fwrapv -fno-strict-aliasing -std=c2x -w -mno-relax ";

// run_count is not a variable: the linker defines the symbol with the count as its address, and
// the runner takes that address as the number. This lets one compiled runner.o serve programs with
// different counts.
const std::string runner_source = std::string(rv32_runner_io) + R"(
extern int run(int);
extern char run_count[];
void _start(void) {
    int n = (int)run_count;
    for (int k = 0; k < n; k++) hex((unsigned)run(k));
    finish();
}
)";

// The order of the jumps is a contract: entry i lies at the table address plus 4 * i, matching the
// order of the compiler's helper addresses. Without norvc a jump could shrink to 2 bytes and shift
// the entries behind it. Angles have 65536 units to a turn, so isin(16384) reads sine[256], the
// peak. isqrt works out one result bit per step: for 10, bit 4 leaves n = 6 and r = 4, then bit 1
// leaves n = 1 and r = 3, the result.
const char* helpers_source = R"(
#include "sine.h"
int isin(int a) { return sine[((unsigned)a >> 6) & 1023]; }
int icos(int a) { return sine[(((unsigned)a + 16384u) >> 6) & 1023]; }
int fxmul(int a, int b, int s) { long long p = (long long)a * b; return (int)(p >> (s & 63)); }
static unsigned state = 0x2545F491u;
int irand(void) { unsigned x = state; x ^= x << 13; x ^= x >> 17; x ^= x << 5; state = x; return (int)(x & 0x7FFFFFFF); }
int isqrt(int x) {
    if (x <= 0) return 0;
    unsigned n = (unsigned)x, r = 0, bit = 0x40000000u;
    while (bit > n) bit >>= 2;
    while (bit) {
        if (n >= r + bit) { n -= r + bit; r = (r >> 1) + bit; } else r >>= 1;
        bit >>= 2;
    }
    return (int)r;
}
__asm__(".section .helpertab,\"ax\",@progbits\n.option push\n.option norvc\n"
        "j isin\nj icos\nj fxmul\nj irand\nj isqrt\n.option pop\n.text\n");
)";

const std::string linker_script = rv32_runner_script("  . = 0x80000;\n  .helpertab : { *(.helpertab) }\n");

class CcDifferential : public ::testing::Test {
protected:
    // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite and shared by
    // the static functions in between.
    static temp_dir* dir;

    static void SetUpTestSuite() {
        if (!tool_present(gcc) || !tool_present(qemu)) return;
        dir = new temp_dir;
        std::string sine = "static const short sine[1024] = {";
        // The step is a full turn divided by 1024, so entry 256 is 32767 and entry 768 is -32767.
        for (int i = 0; i < 1024; i++)
            sine += std::to_string(lrintf(sinf(static_cast<float>(i) * 0.0061359233f) * 32767.0f)) + ",";
        write_text(dir->file("sine.h"), sine + "};\n");
        write_text(dir->file("runner.c"), runner_source);
        write_text(dir->file("helpers.c"), helpers_source);
        write_text(dir->file("runner.ld"), linker_script);
        write_text(dir->file("prelude.h"),
                   std::string(cc_prelude) +
                       "\ntypedef int int32_t; typedef unsigned char uint8_t; typedef short int16_t;\n"
                       "int isin(int); int icos(int); int fxmul(int, int, int); int irand(void); int isqrt(int);\n");
        std::string out;
        // The && gives one exit status for both builds. They must happen before any program is
        // handled, because the corpus entry called helpers later writes its own helpers.c over
        // this one; from then on only helpers.o is used.
        int rc = run_command(std::string(gcc) + gcc_flags + "-O1 -c " + dir->file("runner.c") + " -o " +
                                 dir->file("runner.o") + " && " + gcc + gcc_flags + "-O1 -c " + dir->file("helpers.c") +
                                 " -o " + dir->file("helpers.o"),
                             &out);
        if (rc != 0) {
            ADD_FAILURE() << "runner build failed: " << out;
            delete dir;
            dir = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        if (!dir) GTEST_SKIP() << gcc << " or " << qemu << " is not installed";
    }

    // inputs is pasted into the command, so it can carry options as well as files; reference()
    // passes -O0 and -include this way. -lgcc stands after the objects because the linker searches
    // a library for symbols that are still undefined when it gets there.
    static std::string link_and_run(const std::string& inputs, const std::string& extra, const std::string& elf) {
        std::string out;
        std::string cmd = std::string(gcc) + gcc_flags + "-static -T " + dir->file("runner.ld") + " " + inputs + " " +
                          dir->file("runner.o") + " " + dir->file("helpers.o") + " -lgcc " + extra + " -o " + elf;
        if (run_command(cmd, &out) != 0) return "link failed: " + out;
        if (run_command(std::string(qemu) + " " + elf, &out) != 0) return "run failed: " + out;
        return out;
    }

    // Results of this compiler's build of the program.
    static std::string ours(const corpus_program& p) {
        compiled c;
        compile_into(c, p.source);
        if (c.result != CC_OK) return "compile failed: " + c.message;
        // The image begins with link_count words of addresses. Those in the helper range are moved
        // to the jump table and the rest stay as they are: CC_HELPER_BASE + 4 becomes 0x00080004,
        // the jump to icos. This must be done before the image is written to the file.
        for (uint32_t i = 0; i < c.program.link_count; i++) {
            uint32_t word = image_word(c.program, 4 * i);
            if (word >= CC_HELPER_BASE && word < CC_HELPER_BASE + 4 * CC_HELPER_COUNT) {
                uint32_t target = helper_table + (word - CC_HELPER_BASE);
                // Stored low byte first, as RV32 reads it: 0x00080004 becomes 04 00 08 00.
                for (int b = 0; b < 4; b++) c.program.image[4 * i + b] = static_cast<uint8_t>(target >> (8 * b));
            }
        }
        std::string name = p.name;
        write_file(dir->file(name + ".bin"), c.program.image, c.program.image_bytes);
        write_text(dir->file(name + ".S"), rv32_incbin(dir->file(name + ".bin")));
        int32_t entry = cc_entry_find(&c.program, "run");
        if (entry < 0) return "no run()";
        char defs[128];
        // The raw image carries no symbols, so the linker is told where run is: the entry offset
        // added to the address the image is linked at.
        std::snprintf(defs, sizeof defs, "-Wl,--defsym=run=0x%x -Wl,--defsym=run_count=%d -Wl,--no-warn-rwx-segments",
                      CC_IMAGE_BASE + static_cast<uint32_t>(entry), p.runs);
        return link_and_run(dir->file(name + ".S"), defs, dir->file(name + ".ours"));
    }

    // Results of this compiler's image in our interpreter, computed in a child
    // process so that irand starts from its seed as it does under qemu.
    static std::string interpreted(const corpus_program& p) {
        int fds[2];
        if (pipe(fds) != 0) return "pipe failed";
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            loaded l;
            load_into(l, p.source);
            std::string text;
            // The program is loaded once, outside the loop, so its globals carry over from one k
            // to the next as they do in the runner.
            for (int k = 0; k < p.runs && l.result == CC_OK; k++) {
                uint32_t v = l.call("run", {static_cast<uint32_t>(k)});
                char line[64];
                if (l.machine.error)
                    std::snprintf(line, sizeof line, "%s at 0x%08x\n", l.machine.error, l.machine.fault_pc);
                else
                    std::snprintf(line, sizeof line, "%08x\n", v);
                text += line;
            }
            if (l.result != CC_OK) text = "compile failed: " + l.message;
            ssize_t written = write(fds[1], text.data(), text.size());
            // _exit leaves without running the exit handlers or flushing the stdio buffers that
            // the child inherited from the test process.
            _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
        }
        // The parent must close its copy of the write end, or read would never report end of file
        // and the loop below would hang.
        close(fds[1]);
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        // Waits after the pipe has been drained; the other way round, a child blocked on a full
        // pipe would never exit.
        waitpid(pid, &status, 0);
        return text;
    }

    static std::string reference(const corpus_program& p) {
        std::string name = p.name;
        if (p.expected) {
            std::string text;
            char line[16];
            for (int k = 0; k < p.runs; k++) {
                std::snprintf(line, sizeof line, "%08x\n", static_cast<uint32_t>(p.expected[k]));
                text += line;
            }
            return text;
        }
        write_text(dir->file(name + ".c"), p.source);
        std::string defs = "-Wl,--defsym=run_count=" + std::to_string(p.runs);
        return link_and_run("-O0 -include " + dir->file("prelude.h") + " " + dir->file(name + ".c"), defs,
                            dir->file(name + ".gcc"));
    }
};

temp_dir* CcDifferential::dir = nullptr;

}  // namespace

TEST_F(CcDifferential, CorpusAgreesWithGccUnderQemuAndInTheInterpreter) {
    for (const corpus_program& p : cc_corpus) {
        SCOPED_TRACE(p.name);
        std::string want = reference(p);
        // A line is 8 digits and a newline, so 9 runs make 81 bytes. The check stops the test when
        // the reference itself failed; otherwise the same error text from two builds would compare
        // as equal.
        ASSERT_EQ(want.size(), static_cast<size_t>(9 * p.runs)) << want;
        EXPECT_EQ(ours(p), want) << "under qemu";
        EXPECT_EQ(interpreted(p), want) << "in the interpreter";
    }
}
