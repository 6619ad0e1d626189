// Compile speed of a large generated program, and the same source through
// gcc -O0 -c in the same run; the counter ratio_to_gcc_O0 is gcc's time over ours.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cc_compiler.h"

namespace {

// About 60 KB of code: many functions with loops, arrays, calls and globals.
std::string large_program() {
    // Array sizes match the index masks used below: table is read with & 255 and bytes with & 511,
    // so no generated index leaves its array.
    std::string src = "int table[256]; char bytes[512]; int counter;\n";
    for (int f = 0; f < 75; f++) {
        std::string n = std::to_string(f);
        // Each function calls the one defined just before it, so the source needs no forward
        // declarations. For f = 2 the return line ends in " + work1(b, a, p)"; work0 has no
        // predecessor and gets no call.
        src += "int work" + n +
               "(int a, int b, char *p) {\n"
               "    int i; int s = a * " +
               n +
               " + b; int w[8];\n"
               "    for (i = 0; i < 8; i++) w[i] = (s ^ i) + table[(i + a) & 255];\n"
               "    while (s > 1000) { s = s / 3 + (s & 7) - w[s & 7]; }\n"
               "    if (a < b) s = s + p[a & 15]; else s = s - bytes[b & 511];\n"
               "    s += a > b ? a - b : b - a;\n"
               "    counter = counter + (s << 2) % 97;\n"
               "    bytes[i & 511] = s;\n"
               "    return s + isqrt(a * a + b * b)" +
               (f ? " + work" + std::to_string(f - 1) + "(b, a, p)" : std::string()) + ";\n}\n";
    }
    return src;
}

// Built once and shared, so both compilers get the same text and its generation stays out of the
// timed loop.
const std::string& program() {
    static const std::string src = large_program();
    return src;
}

// Mean seconds of gcc -O0 -c on the same source (prelude and helper prototypes in front).
double gcc_seconds() {
    // -1 means not measured yet. The result is kept across calls because the benchmark library may
    // enter a benchmark function several times while it settles on an iteration count.
    static double seconds = -1;
    if (seconds >= 0) return seconds;
    // Set before the first thing that can fail: every early return then leaves 0 cached, which the
    // caller takes as no gcc figure, and gcc is not tried again.
    seconds = 0;
    const char* compiler = std::system("command -v gcc >/dev/null 2>&1") == 0 ? "gcc" : nullptr;
    if (!compiler) return seconds;
    char dir[] = "/tmp/cc_bench_XXXXXX";
    if (!mkdtemp(dir)) return seconds;
    std::string file = std::string(dir) + "/large.c";
    FILE* out = std::fopen(file.c_str(), "w");
    if (!out) return seconds;
    // The text gcc sees needs the prelude and a prototype for isqrt, which the generated functions
    // call without declaring it.
    std::fprintf(out, "%s\nint isqrt(int);\n%s", cc_prelude, program().c_str());
    std::fclose(out);
    std::string cmd = std::string(compiler) + " -O0 -w -c " + file + " -o " + dir + "/large.o";
    const int runs = 5;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; i++)
        if (std::system(cmd.c_str()) != 0) return seconds = 0;
    // Wall time, so the start of the shell and of the gcc process counts towards each of the five
    // runs.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
    std::system((std::string("rm -rf ") + dir).c_str());
    return seconds;
}

void BM_cc_compile_large(benchmark::State& state) {
    const std::string& src = program();
    // Must come before the clock starts below, since the first call runs gcc five times.
    double gcc = gcc_seconds();
    cc_program p;
    char error[CC_ERROR_BYTES];
    uint32_t code = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (cc_compile(src.data(), src.size(), &p, error) != CC_OK) {
            state.SkipWithError(error);
            return;
        }
        // Read the size while the program still exists; it is freed on the next line, inside the
        // timed loop, so no iteration leaves its output behind.
        code = p.code_bytes;
        cc_program_free(&p);
    }
    double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                  static_cast<double>(state.iterations());
    state.counters["code_bytes"] = code;
    state.counters["source_bytes"] = static_cast<double>(src.size());
    // Above 1 means this compiler is faster: 50 ms for gcc against 1 ms here gives 50. Left out
    // when gcc gave no time.
    if (gcc > 0) state.counters["ratio_to_gcc_O0"] = gcc / ours;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_cc_compile_large)->Unit(benchmark::kMicrosecond);

// With a single short function, the fixed cost of a compile call weighs far more than in the large
// benchmark.
void BM_cc_compile_small(benchmark::State& state) {
    const char* src = "int f(int a, int b){ int i; int s = 0; for (i = 0; i < a; i++) s += b * i; return s; }";
    cc_program p;
    char error[CC_ERROR_BYTES];
    for (auto _ : state) {
        cc_compile(src, std::char_traits<char>::length(src), &p, error);
        cc_program_free(&p);
    }
}
BENCHMARK(BM_cc_compile_small)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
