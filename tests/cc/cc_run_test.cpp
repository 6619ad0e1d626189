// Compiled programs run in the interpreter: results of C constructs, faults
// of broken programs, budgets on compiled code, and the corpus.
#include <gtest/gtest.h>

#include <cstring>

#include "cc_corpus.h"
#include "cc_helpers.h"
#include "cc_run_util.h"

namespace {

// Runs small compiled programs and compares their results, faults and instruction counts with
// values worked out by hand or with a second run. Each test loads source through load_into(), then
// runs a function by name through call(), which sets up the machine anew each time but leaves the
// program's globals as the last run left them. Loading with decode off gives the machine no
// decoded code, and several tests run both ways to show that they agree.
struct result_case {
    const char* source;
    const char* function;
    std::vector<uint32_t> args;
    int32_t want;
};

// The first row is 700 - 14 + 2 = 688. Division rounds toward zero, so -7 / 2 is -3, and the cases
// C leaves undefined take the RISC-V results: x / 0 is -1, x % 0 is x, and INT32_MIN / -1 is
// INT32_MIN with remainder 0. A char is unsigned, so 0xFFFFFFFF reads back as 255; a short is
// signed, so 0x18000 is cut to 0x8000 and reads back as -32768.
const result_case result_cases[] = {
    {"int f(int a, int b) { return a * b - a / b + a % b; }", "f", {100, 7}, 688},
    {"int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }", "fib", {20}, 6765},
    {"int d(int a, int b) { return a / b; }", "d", {static_cast<uint32_t>(-7), 2}, -3},
    {"int d(int a, int b) { return a / b; }", "d", {0x80000000u, 0xFFFFFFFFu}, INT32_MIN},
    {"int d(int a, int b) { return a / b; }", "d", {5, 0}, -1},
    {"int r(int a, int b) { return a % b; }", "r", {5, 0}, 5},
    {"int r(int a, int b) { return a % b; }", "r", {0x80000000u, 0xFFFFFFFFu}, 0},
    {"int f() { char *s = \"abc\"; return s[0] + s[2]; }", "f", {}, 97 + 99},
    {"int f(int x) { char c[2]; c[0] = x; return c[0]; }", "f", {0xFFFFFFFFu}, 255},
    {"short h[2]; int f(int x) { h[1] = x; return h[1]; }", "f", {0x18000}, -32768},
    {"int f(int x) { return isqrt(x) + isin(16384) + icos(32768) + fxmul(3 << 16, 5 << 16, 16); }",
     "f",
     {1000000},
     1000 + 32767 - 32767 + (15 << 16)},
    {"int f(int a, int b, int c, int d, int e, int g) { return a + 2*b + 3*c + 4*d + 5*e + 6*g; }",
     "f",
     {1, 2, 3, 4, 5, 6},
     91},
    {"int g(int x) { return x * 3; } int f(int x) { int w[40]; int i; int s = 0;"
     " for (i = 0; i < 40; i++) w[i] = g(i + x); for (i = 0; i < 40; i++) s += w[i]; return s; }",
     "f",
     {1},
     3 * (40 * 41 / 2)},
    {"int f(int x) { return x < 0 ? -x : x; }", "f", {static_cast<uint32_t>(-12)}, 12},
    {"int f(int x) { int n = 0; while (x) { n += x & 1; x = (x >> 1) & 0x7FFFFFFF; } return n; }",
     "f",
     {0xF0F0F0F0u},
     16},
};

}  // namespace

TEST(CcRun, CompiledFunctionsGiveTheirResults) {
    cc_sine_init();
    for (bool decode : {true, false}) {
        for (const result_case& c : result_cases) {
            SCOPED_TRACE(c.source);
            loaded l;
            load_into(l, c.source, decode);
            ASSERT_EQ(l.result, CC_OK) << l.message;
            uint32_t got = l.call(c.function, c.args);
            EXPECT_EQ(l.machine.error, nullptr) << l.machine.error;
            EXPECT_EQ(static_cast<int32_t>(got), c.want);
        }
    }
}

// Deep nesting well inside the parser's stack budget compiles and runs; an
// else-if chain takes no stack at all.
TEST(CcRun, DeepNestingAndLongElseIfChains) {
    auto repeat = [](const std::string& text, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += text;
        return out;
    };
    // r starts at -1 and is returned when no link matches, which the call with 2001 checks, one
    // past the last comparison.
    std::string chain = "int f(int a){ int r; r = -1; if (a == 0) r = 0;";
    for (int i = 1; i <= 2000; i++) chain += " else if (a == " + std::to_string(i) + ") r = " + std::to_string(i) + ";";
    chain += " return r; }";
    // Expected values follow from the depth: 133 nested "1+(" around x = 1 give 134, and 2001
    // minus signs, an odd number, turn 5 into -5. The space in "- " keeps two signs from being
    // read as "--".
    struct {
        std::string source;
        const char* function;
        std::vector<uint32_t> args;
        int32_t want;
    } cases[] = {
        {"int f(int x){ return " + repeat("(", 2000) + "x" + repeat(")", 2000) + "; }", "f", {7}, 7},
        {"int f(int x){ return " + repeat("1+(", 133) + "x" + repeat(")", 133) + "; }", "f", {1}, 134},
        {"int f(int x){ return " + repeat("- ", 2001) + "x; }", "f", {5}, -5},
        {"int f(int x){ " + repeat("{", 2000) + "x = x + 1;" + repeat("}", 2000) + " return x; }", "f", {1}, 2},
        {"int f(int a){ return " + repeat("a ? 1 : ", 2000) + "2; }", "f", {0}, 2},
        {chain, "f", {0}, 0},
        {chain, "f", {1}, 1},
        {chain, "f", {1234}, 1234},
        {chain, "f", {2000}, 2000},
        {chain, "f", {2001}, -1},
        {"int f(int a){ int r; if (a < 0) r = 1; else if (a == 0) r = 2; else { if (a > 5) r = 3; else r = 4; } return "
         "r; }",
         "f",
         {static_cast<uint32_t>(-3)},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 80));
        loaded l;
        load_into(l, c.source);
        ASSERT_EQ(l.result, CC_OK) << l.message;
        EXPECT_EQ(static_cast<int32_t>(l.call(c.function, c.args)), c.want) << l.machine.error;
    }
}

// count picks the element written, so only the first of these calls sets bytes[1]: the results are
// 100 + 7, 200 + 7 and 300 + 7. The values survive because call() sets up the machine again but
// does not reload the image.
TEST(CcRun, GlobalsKeepTheirValuesAcrossCalls) {
    loaded l;
    load_into(
        l, "int count; int bytes[4]; int f(int x) { count++; bytes[count & 3] = x; return count * 100 + bytes[1]; }");
    ASSERT_EQ(l.result, CC_OK) << l.message;
    EXPECT_EQ(l.call("f", {7}), 107u);
    EXPECT_EQ(l.call("f", {8}), 207u);
    EXPECT_EQ(l.call("f", {9}), 307u);
    // Stores into globals leave the decoded code in use.
    EXPECT_EQ(l.code->stale.load(), 0u);
}

TEST(CcRun, BufferArguments) {
    loaded l;
    load_into(l,
              "int sum(char *p, int n) { int s = 0; int i; for (i = 0; i < n; i++) { s += p[i]; p[i] = i * 3; }"
              " return s; }\n"
              "int twice(int *w) { w[1] = w[0] * 2; return w[1]; }");
    ASSERT_EQ(l.result, CC_OK) << l.message;
    std::vector<uint8_t> bytes = {1, 2, 3, 250};
    // Depends on char loading unsigned: 1 + 2 + 3 + 250 is 256, where a signed 250 would count as
    // -6 and give 0. The program's stores show up in the vector passed in.
    EXPECT_EQ(l.call("sum", {CC_BUFFER_BASE, 4}, 1000, {&bytes}), 256u);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 3, 6, 9}));
    std::vector<uint8_t> words(8, 0);
    words[0] = 21;
    EXPECT_EQ(l.call("twice", {CC_BUFFER_BASE}, 1000, {&words}), 42u);
    EXPECT_EQ(words[4], 42);
    // Reading past the buffer's end faults at that address.
    EXPECT_EQ(l.call("sum", {CC_BUFFER_BASE, 5}, 1000, {&bytes}), 0u);
    EXPECT_STREQ(l.machine.error, CC_BAD_READ);
    EXPECT_EQ(l.machine.fault_address, CC_BUFFER_BASE + 4);
}

TEST(CcRun, BrokenProgramsFault) {
    struct fault_case {
        const char* source;
        const char* error;
        uint32_t lowest, highest;  // range of the fault address
    };
    const fault_case cases[] = {
        {"int f() { int *p = 0; *p = 1; return 0; }", CC_BAD_WRITE, 0, 0},
        {"int f() { int *p = 0; return *p; }", CC_BAD_READ, 0, 0},
        {"int f() { char *p = 0x00200000; p[3] = 1; return 0; }", CC_BAD_WRITE, 0x00200003, 0x00200003},
        // Recursion runs sp below the stack: the first store there faults.
        {"int f(int n) { return f(n + 1) + 1; }", CC_BAD_WRITE, CC_STACK_BASE - 16, CC_STACK_BASE - 1},
        {"int f() { while (1) { } return 0; }", CC_TOO_LONG, 0, 0},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.source);
        loaded l;
        load_into(l, c.source);
        ASSERT_EQ(l.result, CC_OK) << l.message;
        // The budget has to suit both ends: large enough for the recursion to run off the stack
        // before it is spent, yet small enough to end the empty loop soon. Each faulted call
        // returns 0, so the error and address tell the cases apart.
        EXPECT_EQ(l.call("f", {}, 100000), 0u);
        EXPECT_STREQ(l.machine.error, c.error);
        EXPECT_GE(l.machine.fault_address, c.lowest);
        EXPECT_LE(l.machine.fault_address, c.highest);
    }
}

TEST(CcRun, BudgetOnCompiledCode) {
    // addi sp; c.swsp ra; li a0, 5; c.lwsp ra; addi sp: five counted, then ret.
    loaded l;
    load_into(l, "int f() { return 5; }");
    ASSERT_EQ(l.result, CC_OK) << l.message;
    // The closing ret is not counted but still needs budget left, so 6 is the least that finishes,
    // and 5 stops with CC_TOO_LONG.
    EXPECT_EQ(l.call("f", {}, 6), 5u);
    EXPECT_EQ(l.machine.error, nullptr);
    EXPECT_EQ(l.call("f", {}, 5), 0u);
    EXPECT_STREQ(l.machine.error, CC_TOO_LONG);
    EXPECT_EQ(l.machine.fault_pc, CC_IMAGE_BASE + 16);
}

// Every budget, however it cuts the straight-line runs, fused compare-and-branch
// pairs and calls, stops a compiled program at the same instruction, with the
// same count and state, whether the code runs decoded or from memory.
TEST(CcRun, EveryBudgetStopsAlikeDecodedOrFromMemory) {
    // With n = 12 the loop takes all three arms: i from 0 to 3 calls h and adds to the global g, 7
    // subtracts, and the rest xor in a shifted i. The closing isin adds a helper call.
    const char* source =
        "int g; int h(int v) { g = g + v; return g; }\n"
        "int f(int n) { int i; int s = 0; for (i = 0; i < n; i++) {\n"
        "  if (i <= 3) s = s + h(i); else if (i != 7) s = s ^ (i << 2); else s = s - 1;\n"
        "  if (s >= 100) s = s % 13; }\n"
        "return s + isin(n); }";
    cc_sine_init();
    loaded fast, slow;
    load_into(fast, source);
    load_into(slow, source, false);
    ASSERT_EQ(fast.result, CC_OK) << fast.message;
    // Taken before the first run, while g still holds its starting value.
    const std::vector<uint8_t> image(fast.program.image, fast.program.image + fast.program.image_bytes);
    // Restores both images in place. A run cut short may have left g changed, and without this the
    // next budget would start from a different sum.
    auto fresh = [&] {
        std::memcpy(fast.program.image, image.data(), image.size());
        std::memcpy(slow.program.image, image.data(), image.size());
    };
    const uint32_t full = fast.call("f", {12});
    ASSERT_EQ(fast.machine.error, nullptr);
    fresh();
    // executed still holds the count of the full run, since fresh() touches only the images. One
    // more is needed for the final ret, which is not counted.
    const uint64_t needed = fast.machine.executed + 1;
    for (uint64_t budget = 0; budget <= needed; budget++) {
        SCOPED_TRACE(budget);
        fresh();
        const uint32_t a = fast.call("f", {12}, budget), b = slow.call("f", {12}, budget);
        ASSERT_EQ(a, b);
        // Compares pointers, not text: both ways must set the very same string, or null.
        ASSERT_EQ(fast.machine.error, slow.machine.error);
        ASSERT_EQ(fast.machine.executed, slow.machine.executed);
        ASSERT_EQ(fast.machine.fault_pc, slow.machine.fault_pc);
        ASSERT_EQ(std::memcmp(fast.program.image, slow.program.image, fast.program.image_bytes), 0);
        if (budget < needed) {
            ASSERT_STREQ(fast.machine.error, CC_TOO_LONG);
        }
    }
    fresh();
    EXPECT_EQ(fast.call("f", {12}, needed), full);
}

// Every corpus program, decoded and from memory, gives the same results; the
// programs with known results give those.
TEST(CcRun, CorpusBothWaysAndKnownResults) {
    cc_sine_init();
    for (const corpus_program& p : cc_corpus) {
        if (std::strstr(p.source, "irand")) continue;  // draws move the shared state
        SCOPED_TRACE(p.name);
        loaded fast, slow;
        load_into(fast, p.source);
        load_into(slow, p.source, false);
        ASSERT_EQ(fast.result, CC_OK) << fast.message;
        // Each copy has its own image, so globals carried from one run(k) to the next must change
        // alike in both.
        for (int k = 0; k < p.runs; k++) {
            uint32_t a = fast.call("run", {static_cast<uint32_t>(k)});
            EXPECT_EQ(fast.machine.error, nullptr) << fast.machine.error;
            uint32_t b = slow.call("run", {static_cast<uint32_t>(k)});
            EXPECT_EQ(a, b) << "run(" << k << ")";
            if (p.expected) {
                EXPECT_EQ(static_cast<int32_t>(a), p.expected[k]) << "run(" << k << ")";
            }
        }
    }
}
