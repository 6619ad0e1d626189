// Speed of the RV32 interpreter on compiled programs:
//  - a tight loop and a compute-heavy program, in interpreted instructions
//    per second (counter insn_per_s), the compute-heavy one also as a ratio
//    to the same image under qemu-riscv32 in the same run (ratio_to_qemu,
//    qemu's start-up time subtracted);
//  - an oscillator-like function filling one 64-sample block with the audio
//    thread's address map, as time per block and share of the 1451 us block
//    (counter block_share_pct).
// Host instructions per interpreted instruction: run
//   valgrind --tool=callgrind --toggle-collect='*cc_vm_run*' cc_interp_bench --callgrind loop|compute|osc
// and divide the collected Ir by the "interpreted" count it prints.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cc_compiler.h"
#include "cc_helpers.h"
#include "rv32_code.h"
#include "rv32_vm.h"

namespace {

const char* tight_source = R"(
int loop(int n) { int s = 0; int i; for (i = 0; i < n; i++) s = s + (i ^ (s >> 3)); return s; }
)";

// Its table lives on the stack: under qemu, stores into the page of the code
// would count as self-modifying code and slow qemu down unfairly.
const char* compute_source = R"(
int run(int n) {
    int table[256];
    int i; int j; int s = 0;
    for (i = 0; i < 256; i++) table[i] = i * 2654435761;
    for (i = 0; i < n; i++) {
        int x = i;
        for (j = 0; j < 16; j++) {
            x = x * 1103515245 + 12345;
            s = s ^ (table[(x >> 8) & 255] + j);
            table[j] = table[j] + (s % 97) / 3;
        }
    }
    return s;
}
)";

// What a custom oscillator does with its block: a sine through the table
// helper, an amplitude ramp, and a state word kept between blocks.
const char* osc_source = R"(
void render(int *out, int n, int *p) {
    int i;
    int ph = p[P_PHASE];
    int step = p[P_STEP];
    int amp = p[P_AMP0];
    int inc = p[P_AMP_INC];
    for (i = 0; i < n; i++) {
        out[i] = fxmul(isin(ph >> 16), amp, 15);
        ph = ph + step;
        amp = amp + inc;
    }
    p[P_STATE] = p[P_STATE] + 1;
}
)";

struct program {
    cc_program p{};
    cc_code* code = nullptr;
    explicit program(const char* source) {
        char error[CC_ERROR_BYTES];
        if (cc_compile(source, std::strlen(source), &p, error) != CC_OK) {
            std::fprintf(stderr, "compile failed: %s\n", error);
            std::exit(1);
        }
        code = cc_program_decode(&p);
    }
    ~program() {
        cc_code_free(code);
        cc_program_free(&p);
    }
    uint32_t entry(const char* name) const { return CC_IMAGE_BASE + static_cast<uint32_t>(cc_entry_find(&p, name)); }
    // One direct call on the program's own RAM; returns the instructions run.
    uint64_t call(const char* name, uint32_t arg, uint32_t* result = nullptr) {
        cc_machine m;
        cc_machine_init(&m, p.ram, CC_RAM_BYTES, p.image, p.image_bytes, code);
        uint32_t r = cc_vm_run(&m, entry(name), &arg, 1, 4000000000ull);
        if (m.error) {
            std::fprintf(stderr, "run failed: %s\n", m.error);
            std::exit(1);
        }
        if (result) *result = r;
        return m.executed;
    }
};

void BM_TightLoop(benchmark::State& state) {
    program prog(tight_source);
    uint64_t total = 0;
    for (auto _ : state) total += prog.call("loop", 100000);
    state.counters["insn_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TightLoop)->Unit(benchmark::kMillisecond);

// Seconds of one qemu-riscv32 run of the compute program with argument n, or
// a negative value when the tools are missing.
double qemu_seconds(const cc_program& p, int n) {
    if (std::system("command -v riscv64-unknown-elf-gcc >/dev/null 2>&1 && command -v qemu-riscv32 >/dev/null 2>&1"))
        return -1;
    char dir[] = "/tmp/cc_interp_bench_XXXXXX";
    if (!mkdtemp(dir)) return -1;
    const std::string d = dir;
    {
        std::ofstream(d + "/image.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(p.image), static_cast<std::streamsize>(p.image_bytes));
        std::ofstream(d + "/image.S") << ".section .velko,\"awx\",@progbits\n.incbin \"" << d << "/image.bin\"\n";
        std::ofstream(d + "/runner.c") << "extern int run(int);\nvoid _start(void) {\n"
                                          "  register int a0 __asm__(\"a0\") = run(N) & 1;\n"
                                          "  register int a7 __asm__(\"a7\") = 93;\n"
                                          "  __asm__ volatile(\"ecall\" : : \"r\"(a0), \"r\"(a7));\n  for (;;) {}\n}\n";
        std::ofstream(d + "/runner.ld") << "ENTRY(_start)\nSECTIONS {\n . = 0x10000;\n .text : { *(.text*) }\n"
                                           " . = 0x100000;\n .velko : { *(.velko) }\n}\n";
    }
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd,
                  "riscv64-unknown-elf-gcc -march=rv32im -mabi=ilp32 -nostdlib -ffreestanding -O1 -static -DN=%d"
                  " -T %s/runner.ld %s/runner.c %s/image.S -Wl,--defsym=run=0x%x -Wl,--no-warn-rwx-segments"
                  " -o %s/run.elf",
                  n, dir, dir, dir, CC_IMAGE_BASE + static_cast<uint32_t>(cc_entry_find(&p, "run")), dir);
    double seconds = -1;
    if (std::system(cmd) == 0) {
        std::string run = "qemu-riscv32 " + d + "/run.elf";
        auto start = std::chrono::steady_clock::now();
        [[maybe_unused]] int status = std::system(run.c_str());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::system(("rm -rf '" + d + "'").c_str());
    return seconds;
}

void BM_ComputeHeavy(benchmark::State& state) {
    constexpr int n = 200000;
    program prog(compute_source);
    uint64_t total = 0, per_run = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) total += per_run = prog.call("run", n);
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["insn_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    state.counters["insn_per_run"] = static_cast<double>(per_run);
    // qemu on the same image: one run with the work, one without.
    const double with = qemu_seconds(prog.p, n), without = qemu_seconds(prog.p, 0);
    if (with > 0 && without >= 0 && with > without) {
        const double qemu_rate = static_cast<double>(per_run) / (with - without);
        state.counters["qemu_insn_per_s"] = qemu_rate;
        state.counters["ratio_to_qemu"] = static_cast<double>(total) / ours / qemu_rate;
    }
}
BENCHMARK(BM_ComputeHeavy)->Unit(benchmark::kMillisecond)->Iterations(5);

// One block of one custom voice, with the audio thread's map: a 16 KB stack,
// the image, the 64-sample block and the 32-word parameter block.
void BM_OscillatorBlock(benchmark::State& state) {
    cc_sine_init();
    program prog(osc_source);
    static uint8_t audio_stack[16384];
    int32_t block[64] = {};
    int32_t params[32] = {};
    params[6] = 0;                      // P_PHASE
    params[5] = 42852281;               // P_STEP of 440 Hz
    params[10] = params[11] = 1 << 22;  // P_AMP0, P_AMP
    const uint32_t entry = prog.entry("render");
    uint64_t total = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        cc_machine m;
        cc_machine_init(&m, audio_stack, sizeof audio_stack, prog.p.image, prog.p.image_bytes, prog.code);
        cc_machine_map(&m, CC_BUFFER_BASE, sizeof block, reinterpret_cast<uint8_t*>(block), true);
        cc_machine_map(&m, CC_PARAM_BASE, sizeof params, reinterpret_cast<uint8_t*>(params), true);
        const uint32_t args[3] = {CC_BUFFER_BASE, 64, CC_PARAM_BASE};
        cc_vm_run(&m, entry, args, 3, 20000000);
        benchmark::DoNotOptimize(block);
        total += m.executed;
        params[6] += 64 * params[5];
    }
    state.counters["insn_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    const double iterations = static_cast<double>(state.iterations());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["insn_per_block"] = static_cast<double>(total) / iterations;
    state.counters["block_share_pct"] = seconds / iterations / 1451e-6 * 100;
}
BENCHMARK(BM_OscillatorBlock)->Unit(benchmark::kMicrosecond);

// A fixed amount of work for callgrind: the tight loop, the compute-heavy
// program, or 2000 oscillator blocks.
int callgrind_run(const char* what) {
    uint64_t n = 0;
    if (std::strcmp(what, "osc") == 0) {
        cc_sine_init();
        program prog(osc_source);
        static uint8_t audio_stack[16384];
        int32_t block[64] = {};
        int32_t params[32] = {};
        params[5] = 42852281;
        params[10] = params[11] = 1 << 22;
        for (int i = 0; i < 2000; i++) {
            cc_machine m;
            cc_machine_init(&m, audio_stack, sizeof audio_stack, prog.p.image, prog.p.image_bytes, prog.code);
            cc_machine_map(&m, CC_BUFFER_BASE, sizeof block, reinterpret_cast<uint8_t*>(block), true);
            cc_machine_map(&m, CC_PARAM_BASE, sizeof params, reinterpret_cast<uint8_t*>(params), true);
            const uint32_t args[3] = {CC_BUFFER_BASE, 64, CC_PARAM_BASE};
            cc_vm_run(&m, prog.entry("render"), args, 3, 20000000);
            n += m.executed;
        }
    } else if (std::strcmp(what, "compute") == 0) {
        program compute(compute_source);
        n = compute.call("run", 20000);
    } else {
        program loop(tight_source);
        n = loop.call("loop", 1000000);
    }
    std::printf("interpreted %llu\n", static_cast<unsigned long long>(n));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--callgrind") == 0) return callgrind_run(argc > 2 ? argv[2] : "loop");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
