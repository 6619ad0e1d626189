// The interpreter on its decoded code against the interpreter decoding every
// instruction from memory: random instruction streams (every operation, loads
// and stores into every region, branches, jumps, helpers, self-modifying
// stores, budgets cutting anywhere) must end alike.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cc_helpers.h"
#include "rv32_asm.h"
#include "rv32_code.h"
#include "rv32_vm.h"

using namespace rv;

namespace {

constexpr uint32_t IMG = CC_IMAGE_BASE;
constexpr uint32_t BUF = CC_BUFFER_BASE;
constexpr uint32_t ROM = 2 * CC_BUFFER_BASE;
constexpr uint32_t DATA = 4096;  // image offset of the data after the code
constexpr uint32_t STACK_BYTES = 4096;

// One instruction of a random program: its encoding, or a branch or jump to
// the instruction with index `to`, encoded once the offsets are known.
struct item {
    uint32_t insn;
    bool half;
    int to;    // -1: no target
    int kind;  // 0 plain, 1 branch (f3 in insn), 2 jal
};

struct random_program {
    std::vector<item> items;
    std::mt19937& rng;
    explicit random_program(std::mt19937& r) : rng(r) {}

    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    // Registers: most of them; x31 is kept for the final stores.
    uint32_t reg() {
        static constexpr uint32_t pool[] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 28, 29, 30};
        return pool[pick(sizeof pool / sizeof pool[0])];
    }
    uint32_t base() {
        static constexpr uint32_t bases[] = {2, 29, 30, 31, 28};
        return pick(3) ? bases[pick(5)] : reg();
    }
    int32_t value_imm() {
        static constexpr int32_t edges[] = {0, 1, -1, 2047, -2048, 31, 32, 0x555, -0x555};
        return pick(2) ? edges[pick(9)] : static_cast<int32_t>(pick(4096)) - 2048;
    }
    void add(uint32_t insn) { items.push_back({insn, false, -1, 0}); }

    void instruction(int index, int count) {
        switch (pick(14)) {
            case 12: {  // a comparison and a branch on it against zero
                static constexpr uint32_t f3s[] = {2, 3, 4};
                const uint32_t r = reg(), f3 = f3s[pick(3)];
                add(pick(2) ? op(0, f3 == 4 ? 2 : f3, r, reg(), reg()) : op_imm(f3, r, reg(), value_imm()));
                const int to = pick(4) ? index + 2 + static_cast<int>(pick(8)) : static_cast<int>(pick(count + 1));
                items.push_back({b_type(0, zero, r, pick(2)), false, to, 1});
                break;
            }
            case 13: {  // a word of the code (or past it) read through auipc
                const uint32_t r = reg();
                add(auipc(r, 0));
                add(load(2, r, r, static_cast<int32_t>(pick(2) ? 4 * pick(16) : pick(4096)) - 64));
                break;
            }
            case 0:
            case 1: {  // register-register, base and M
                static constexpr uint32_t f7s[] = {0, 0x20, 1};
                const uint32_t f7 = f7s[pick(3)], f3 = pick(8);
                add(op(f7 == 0x20 && f3 != 0 && f3 != 5 ? 0 : f7, f3, reg(), reg(), reg()));
                break;
            }
            case 2:
            case 3: {  // immediates
                const uint32_t f3 = pick(8);
                int32_t imm = value_imm();
                if (f3 == 1) imm &= 31;
                if (f3 == 5) imm = (imm & 31) | (pick(2) ? 0x400 : 0);
                add(op_imm(f3, reg(), reg(), imm));
                break;
            }
            case 4: {
                static constexpr uint32_t uppers[] = {0, 0x80000000u, 0xFFFFF000u, 0x00800000u, 0x10000000u};
                add(pick(2) ? lui(reg(), uppers[pick(5)]) : auipc(reg(), pick(2) ? 0 : 0x1000));
                break;
            }
            case 5:
            case 6: {  // loads of every width, some unaligned or outside
                static constexpr uint32_t f3s[] = {0, 1, 2, 4, 5};
                const int32_t off = pick(4) ? static_cast<int32_t>(pick(64)) - 16 : value_imm();
                add(load(f3s[pick(5)], reg(), base(), off));
                break;
            }
            case 7: {
                const int32_t off = pick(4) ? static_cast<int32_t>(pick(64)) - 16 : value_imm();
                add(store(pick(3), reg(), base(), off));
                break;
            }
            case 8: {  // the compressed stack forms
                const uint32_t off = 4 * pick(64);
                uint16_t h;
                if (pick(2)) {
                    uint32_t rd = reg();
                    h = c_lwsp(rd ? rd : 10, off);
                } else {
                    h = c_swsp(reg(), off);
                }
                items.push_back({h, true, -1, 0});
                break;
            }
            case 9:
            case 10: {  // branches anywhere in the program, mostly forward
                static constexpr uint32_t f3s[] = {0, 1, 4, 5, 6, 7};
                const int to = pick(4) ? index + 1 + static_cast<int>(pick(8)) : static_cast<int>(pick(count + 1));
                items.push_back({b_type(0, reg(), reg(), f3s[pick(6)]), false, to, 1});
                break;
            }
            default: {
                if (pick(3)) {
                    const int to = index + 1 + static_cast<int>(pick(6));
                    items.push_back({jal(pick(2) ? 0 : reg(), 0), false, to, 2});
                } else {  // a computed jump near here, or to a helper
                    const uint32_t r = pick(2) ? 28 : 7;
                    if (pick(4) == 0) {
                        add(lui(r, CC_HELPER_BASE));
                        // Any helper but irand (each way would draw its own
                        // numbers), or the word after the last one.
                        static constexpr int32_t helpers[] = {0, 1, 2, 4, CC_HELPER_COUNT};
                        add(jalr(1, r, 4 * helpers[pick(5)]));
                    } else {
                        add(auipc(r, 0));
                        add(jalr(reg(), r, 4 * static_cast<int32_t>(pick(8))));
                    }
                }
            }
        }
    }

    // Prologue (bases into the regions), `count` random instructions, then
    // the registers stored into the buffer and the return.
    code build(int count) {
        code head;
        head.li(31, BUF).li(30, CC_STACK_BASE + STACK_BYTES - 256).li(29, IMG + DATA).li(28, ROM);
        for (int i = 0; i < count; i++) instruction(static_cast<int>(items.size()), count);
        const int end = static_cast<int>(items.size());
        for (uint32_t r = 1; r < 31; r++) add(store(2, r, 31, static_cast<int32_t>(4 * (r - 1))));
        add(addi(30, 0, -16));
        add(jalr(0, 30, 0));
        std::vector<uint32_t> at(items.size() + 1);
        uint32_t offset = head.size();
        for (size_t i = 0; i < items.size(); i++) {
            at[i] = offset;
            offset += items[i].half ? 2 : 4;
        }
        at[items.size()] = offset;
        code c = head;
        for (item& it : items) {
            const int to = it.to < 0 ? -1 : std::min(it.to, end);
            const size_t i = static_cast<size_t>(&it - items.data());
            if (it.kind == 1) {
                const uint32_t d = at[static_cast<size_t>(to)] - at[i];
                it.insn =
                    b_type(static_cast<int32_t>(d), (it.insn >> 20) & 31, (it.insn >> 15) & 31, (it.insn >> 12) & 7);
            } else if (it.kind == 2) {
                it.insn = jal((it.insn >> 7) & 31, static_cast<int32_t>(at[static_cast<size_t>(to)] - at[i]));
            }
            if (it.half)
                c.h(static_cast<uint16_t>(it.insn));
            else
                c.w(it.insn);
        }
        return c;
    }
};

// One way of running a program on its own copy of every region.
struct runner {
    std::vector<uint8_t> stack = std::vector<uint8_t>(STACK_BYTES);
    std::vector<uint8_t> image;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(128);
    std::vector<uint8_t> rom = std::vector<uint8_t>(64);
    cc_code* code = nullptr;
    cc_machine m{};
    uint32_t result = 0;

    ~runner() { cc_code_free(code); }
    void load(const rv::code& c, bool decode) {
        image = c.bytes;
        image.resize(DATA + 256);
        for (size_t i = 0; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(i * 37 + 1);
        code = decode ? cc_code_build(image.data(), c.size()) : nullptr;
    }
    void run(uint64_t budget, uint32_t a0) {
        cc_machine_init(&m, stack.data(), STACK_BYTES, image.data(), static_cast<uint32_t>(image.size()), code);
        cc_machine_map(&m, BUF, static_cast<uint32_t>(buffer.size()), buffer.data(), true);
        cc_machine_map(&m, ROM, static_cast<uint32_t>(rom.size()), rom.data(), false);
        result = cc_vm_run(&m, IMG, &a0, 1, budget);
    }
};

void expect_alike(const runner& a, const runner& b) {
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.m.error, b.m.error);
    EXPECT_EQ(a.m.fault_pc, b.m.fault_pc);
    EXPECT_EQ(a.m.fault_address, b.m.fault_address);
    EXPECT_EQ(a.m.executed, b.m.executed);
    EXPECT_EQ(a.stack, b.stack);
    EXPECT_EQ(a.image, b.image);
    EXPECT_EQ(a.buffer, b.buffer);
}

}  // namespace

TEST(CcVmRandom, DecodedAndFromMemoryAgreeOnRandomPrograms) {
    cc_sine_init();
    std::mt19937 rng(20261219);
    int faults = 0, budget_stops = 0, returns = 0, stale = 0;
    for (int round = 0; round < 3000; round++) {
        random_program gen(rng);
        const code c = gen.build(8 + static_cast<int>(rng() % 48));
        const uint64_t budget = rng() % 3 ? 1 + rng() % 400 : 100000;
        const uint32_t a0 = static_cast<uint32_t>(rng());
        runner decoded, memory;
        decoded.load(c, true);
        memory.load(c, false);
        decoded.run(budget, a0);
        memory.run(budget, a0);
        SCOPED_TRACE("round " + std::to_string(round) + " budget " + std::to_string(budget));
        expect_alike(decoded, memory);
        if (HasFailure()) return;
        if (!decoded.m.error)
            returns++;
        else if (decoded.m.error == CC_TOO_LONG)
            budget_stops++;
        else
            faults++;
        if (decoded.code->stale.load()) stale++;
    }
    // The streams reach every ending.
    EXPECT_GT(returns, 100);
    EXPECT_GT(budget_stops, 100);
    EXPECT_GT(faults, 100);
    EXPECT_GT(stale, 5);
}

// Every budget from 0 to past the end on a loop with calls through the
// table of entries, loads and stores in every region and a helper.
TEST(CcVmRandom, EveryBudgetOnALoopWithCalls) {
    cc_sine_init();
    code c;
    // 0: a1 = 0; a2 = 10; loop: call f; a1 += 1; blt a1, a2, loop; ret via s0
    c.w(addi(s0, ra, 0)).w(addi(a1, zero, 0)).w(addi(a2, zero, 10));
    const uint32_t loop = c.size();
    c.w(auipc(t1, 0)).w(jalr(ra, t1, 32));  // f is 32 bytes on from the auipc
    c.w(addi(a1, a1, 1)).w(b_type(static_cast<int32_t>(loop - (c.size())), a2, a1, 4));
    c.w(jalr(zero, s0, 0));
    while (c.size() < loop + 32) c.w(addi(zero, zero, 0));
    // f: buffer[a1] += a1 (bytes); a0 += isin(a1 << 10); stack word += 1
    c.li(t0, BUF).w(op(0, 0, t0, t0, a1)).w(load(4, a3, t0, 0)).w(op(0, 0, a3, a3, a1)).w(store(0, a3, t0, 0));
    c.w(addi(a5, ra, 0)).w(addi(a6, a0, 0)).w(op_imm(1, a0, a1, 10)).w(lui(t1, CC_HELPER_BASE));
    c.w(jalr(ra, t1, 0)).w(op(0, 0, a0, a0, a6)).h(c_lwsp(a3, 8)).w(addi(a3, a3, 1)).h(c_swsp(a3, 8));
    c.w(jalr(zero, a5, 0));
    runner full;
    full.load(c, true);
    full.run(1u << 20, 0);
    ASSERT_EQ(full.m.error, nullptr);
    for (uint64_t budget = 0; budget <= full.m.executed + 1; budget++) {
        SCOPED_TRACE(budget);
        runner decoded, memory;
        decoded.load(c, true);
        memory.load(c, false);
        decoded.run(budget, 0);
        memory.run(budget, 0);
        expect_alike(decoded, memory);
        if (HasFailure()) return;
    }
}
