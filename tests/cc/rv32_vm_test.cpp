// The interpreter on hand-assembled code: every instruction, the start state,
// memory regions, faults with their addresses, budgets and the helpers. Each
// test runs twice: from the decoded form of the image and decoding from memory.
#include <gtest/gtest.h>

#include <cstring>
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

class CcVm : public ::testing::TestWithParam<bool> {
protected:
    std::vector<uint8_t> stack = std::vector<uint8_t>(CC_RAM_BYTES);
    std::vector<uint8_t> image;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(64);
    cc_machine m{};
    cc_code* decoded = nullptr;

    ~CcVm() override { cc_code_free(decoded); }

    // Loads the code as the image (with `extra` zero bytes after it) and maps
    // the stack, the image and a 64-byte writable buffer at BUF.
    void put(const code& c, uint32_t extra = 0) {
        image = c.bytes;
        image.resize(c.size() + extra);
        cc_code_free(decoded);
        decoded = GetParam() ? cc_code_build(image.data(), c.size()) : nullptr;
        cc_machine_init(&m, stack.data(), static_cast<uint32_t>(stack.size()), image.data(),
                        static_cast<uint32_t>(image.size()), decoded);
        cc_machine_map(&m, BUF, static_cast<uint32_t>(buffer.size()), buffer.data(), true);
    }

    uint32_t run(std::vector<uint32_t> args = {}, uint64_t budget = 1000, uint32_t entry = IMG) {
        return cc_vm_run(&m, entry, args.data(), static_cast<int>(args.size()), budget);
    }

    void expect_ok(uint32_t result, uint32_t want) {
        EXPECT_EQ(m.error, nullptr) << m.error;
        EXPECT_EQ(result, want);
    }

    void expect_fault(uint32_t result, const char* error, uint32_t address, uint32_t pc) {
        EXPECT_EQ(result, 0u);
        EXPECT_STREQ(m.error, error);
        EXPECT_EQ(m.fault_address, address);
        EXPECT_EQ(m.fault_pc, pc);
    }
};

struct alu_case {
    const char* name;
    uint32_t insn;  // computes a0 from a0 and a1
    uint32_t a0, a1, want;
};

constexpr uint32_t MIN = 0x80000000u;

const alu_case alu_cases[] = {
    {"add", op(0, 0, a0, a0, a1), 5, 0xFFFFFFFD, 2},
    {"add wraps", op(0, 0, a0, a0, a1), 0x7FFFFFFF, 1, MIN},
    {"sub", op(0x20, 0, a0, a0, a1), 5, 7, 0xFFFFFFFE},
    {"sub with any other funct7", op(0x10, 0, a0, a0, a1), 5, 7, 0xFFFFFFFE},
    {"sll uses rs2 & 31", op(0, 1, a0, a0, a1), 3, 33, 6},
    {"sll ignores funct7", op(0x20, 1, a0, a0, a1), 3, 4, 48},
    {"slt", op(0, 2, a0, a0, a1), 0xFFFFFFFF, 1, 1},
    {"slt false", op(0, 2, a0, a0, a1), 1, 0xFFFFFFFF, 0},
    {"sltu", op(0, 3, a0, a0, a1), 1, 0xFFFFFFFF, 1},
    {"xor", op(0, 4, a0, a0, a1), 0xF0F0, 0xFF00, 0x0FF0},
    {"srl", op(0, 5, a0, a0, a1), MIN, 31, 1},
    {"sra", op(0x20, 5, a0, a0, a1), MIN, 31, 0xFFFFFFFF},
    {"sra with any other funct7", op(0x40, 5, a0, a0, a1), 0xFFFFFF00, 36, 0xFFFFFFF0},
    {"or", op(0, 6, a0, a0, a1), 0xF000, 0x000F, 0xF00F},
    {"and", op(0, 7, a0, a0, a1), 0xFF0F, 0x0FF0, 0x0F00},
    {"mul", op(1, 0, a0, a0, a1), 0xFFFFFFFD, 7, 0xFFFFFFEB},
    {"mul low word", op(1, 0, a0, a0, a1), 0x10001, 0x10001, 0x20001},
    {"mulh", op(1, 1, a0, a0, a1), MIN, MIN, 0x40000000},
    {"mulh negative", op(1, 1, a0, a0, a1), 0xFFFFFFFF, 5, 0xFFFFFFFF},
    {"mulhsu", op(1, 2, a0, a0, a1), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {"mulhsu positive", op(1, 2, a0, a0, a1), 2, 0x80000000, 1},
    {"mulhu", op(1, 3, a0, a0, a1), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE},
    {"div", op(1, 4, a0, a0, a1), 7, 0xFFFFFFFE, 0xFFFFFFFD},
    {"div by zero", op(1, 4, a0, a0, a1), 7, 0, 0xFFFFFFFF},
    {"div overflow", op(1, 4, a0, a0, a1), MIN, 0xFFFFFFFF, MIN},
    {"divu", op(1, 5, a0, a0, a1), 0xFFFFFFFE, 2, 0x7FFFFFFF},
    {"divu by zero", op(1, 5, a0, a0, a1), 7, 0, 0xFFFFFFFF},
    {"rem", op(1, 6, a0, a0, a1), 0xFFFFFFF9, 2, 0xFFFFFFFF},
    {"rem by zero", op(1, 6, a0, a0, a1), 0xFFFFFFF9, 0, 0xFFFFFFF9},
    {"rem overflow", op(1, 6, a0, a0, a1), MIN, 0xFFFFFFFF, 0},
    {"remu", op(1, 7, a0, a0, a1), 0xFFFFFFF9, 10, 0xFFFFFFF9 % 10},
    {"remu by zero", op(1, 7, a0, a0, a1), 12345, 0, 12345},
    {"addi negative", addi(a0, a0, -2048), 0, 0, 0xFFFFF800},
    {"slli", op_imm(1, a0, a0, 31), 3, 0, MIN},
    {"slti", op_imm(2, a0, a0, -1), 0xFFFFFFFE, 0, 1},
    {"sltiu compares with the sign-extended immediate", op_imm(3, a0, a0, -1), 0xFFFFFFFE, 0, 1},
    {"xori -1 is not", op_imm(4, a0, a0, -1), 0x1234, 0, ~0x1234u},
    {"srli", op_imm(5, a0, a0, 4), 0xFFFFFFFF, 0, 0x0FFFFFFF},
    {"srai", op_imm(5, a0, a0, 0x400 | 4), 0x80000000, 0, 0xF8000000},
    {"ori", op_imm(6, a0, a0, 0x7F0), 0x000F, 0, 0x7FF},
    {"andi", op_imm(7, a0, a0, -16), 0x12345678, 0, 0x12345670},
    {"lui", lui(a0, 0xABCDE000), 1, 0, 0xABCDE000},
    {"auipc adds to its own address", auipc(a0, 0x00001000), 0, 0, IMG + 0x1000},
    {"write to x0 is dropped", addi(zero, a0, 5), 9, 0, 9},
};

}  // namespace

TEST_P(CcVm, ComputesEveryAluAndMultiplyInstruction) {
    for (const alu_case& c : alu_cases) {
        SCOPED_TRACE(c.name);
        put(code().w(c.insn).w(ret()));
        expect_ok(run({c.a0, c.a1}), c.want);
    }
}

TEST_P(CcVm, StartState) {
    put(code().w(addi(a0, sp, 0)).w(ret()));
    expect_ok(run(), CC_STACK_BASE + CC_RAM_BYTES - 16);
    put(code().w(addi(a0, ra, 0)).w(ret()));
    expect_ok(run(), CC_RETURN_ADDRESS);
    // Arguments fill a0-a5; a seventh is ignored.
    put(code().w(op(0, 0, a0, a5, a6)).w(op(0, 0, a0, a0, a1)).w(ret()));
    expect_ok(run({0, 2, 0, 0, 0, 40, 1000}), 42);
}

TEST_P(CcVm, LoadsAndStoresEveryWidth) {
    struct mem_case {
        const char* name;
        uint32_t store_f3, load_f3, value, want;
    };
    const mem_case cases[] = {
        {"sb lb", 0, 0, 0x1234FF80, 0xFFFFFF80},
        {"sb lbu", 0, 4, 0x1234FF80, 0x80},
        {"sh lh", 1, 1, 0x12348001, 0xFFFF8001},
        {"sh lhu", 1, 5, 0x12348001, 0x8001},
        {"sw lw", 2, 2, 0xDEADBEEF, 0xDEADBEEF},
        {"funct3 3 acts as sw and lw", 3, 3, 0xCAFEF00D, 0xCAFEF00D},
        {"funct3 6 acts as lw", 7, 6, 0x01020304, 0x01020304},
        {"funct3 7 acts as lw", 5, 7, 0x80000001, 0x80000001},
    };
    for (const mem_case& c : cases) {
        SCOPED_TRACE(c.name);
        // a0 = the buffer, a1 = the value: store at buffer + 9 (unaligned), load it back.
        put(code().w(store(c.store_f3, a1, a0, 9)).w(load(c.load_f3, a0, a0, 9)).w(ret()));
        std::fill(buffer.begin(), buffer.end(), 0);
        expect_ok(run({BUF, c.value}), c.want);
    }
    // Little-endian in host memory, and nothing written beyond the width.
    put(code().w(store(2, a1, a0, 1)).w(store(1, a1, a0, 6)).w(ret()));
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    expect_ok(run({BUF, 0x11223344}), BUF);
    const uint8_t want[] = {0xAA, 0x44, 0x33, 0x22, 0x11, 0xAA, 0x44, 0x33, 0xAA};
    EXPECT_EQ(0, std::memcmp(buffer.data(), want, sizeof want));
}

TEST_P(CcVm, BranchesTakenAndNot) {
    struct branch_case {
        uint32_t f3, a0, a1;
        bool taken;
    };
    const branch_case cases[] = {
        {0, 5, 5, true},    {0, 5, 6, false},   {1, 5, 6, true},    {1, 5, 5, false},
        {4, MIN, 1, true},  {4, 1, MIN, false}, {5, 1, MIN, true},  {5, 1, 1, true},
        {5, MIN, 1, false}, {6, 1, MIN, true},  {6, MIN, 1, false}, {7, MIN, 1, true},
        {7, 1, 1, true},    {7, 1, 2, false},   {2, 2, 1, true},    {3, 1, 2, false},
    };
    for (const branch_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "funct3 " << c.f3 << " " << c.a0 << " " << c.a1);
        put(code().w(b_type(12, a1, a0, c.f3)).w(addi(a0, zero, 0)).w(ret()).w(addi(a0, zero, 1)).w(ret()));
        expect_ok(run({c.a0, c.a1}), c.taken ? 1 : 0);
    }
    // Backward branch: count a0 down to 0 in a1 steps.
    put(code().w(addi(a1, a1, 1)).w(addi(a0, a0, -1)).w(b_type(-8, zero, a0, 1)).w(addi(a0, a1, 0)).w(ret()));
    expect_ok(run({7, 0}), 7);
}

TEST_P(CcVm, JumpsAndLinks) {
    // jal over one instruction, linking to t0; the result is the link.
    put(code().w(jal(t0, 8)).w(addi(a0, zero, 99)).w(addi(a0, t0, 0)).w(ret()));
    expect_ok(run(), IMG + 4);
    // jalr with rd = rs1 reads rs1 before linking, and clears bit 0 of the target.
    put(code().w(auipc(t0, 0)).w(jalr(t0, t0, 13)).w(ret()).w(addi(a0, t0, 0)).w(ret()));
    expect_ok(run({5}), IMG + 8);
    // jal with rd 0 only jumps.
    put(code().w(jal(zero, 8)).w(ret()).w(addi(a0, a0, 1)).w(ret()));
    expect_ok(run({1}), 2);
}

TEST_P(CcVm, CompressedStackForms) {
    for (uint32_t offset : {0u, 4u, 32u, 60u, 64u, 128u, 252u}) {
        SCOPED_TRACE(offset);
        // c.swsp a1, offset(sp); c.lwsp a0, offset(sp), with sp lowered by 256.
        put(code().w(addi(sp, sp, -256)).h(c_swsp(a1, offset)).h(c_lwsp(a0, offset)).w(addi(sp, sp, 256)).w(ret()));
        expect_ok(run({0, 0x5A5A0000 + offset}), 0x5A5A0000 + offset);
        uint32_t word;
        std::memcpy(&word, stack.data() + CC_RAM_BYTES - 16 - 256 + offset, 4);
        EXPECT_EQ(word, 0x5A5A0000 + offset);
    }
    // The compiler's own forms: c.swsp ra, 0(sp) and c.lwsp ra, 0(sp).
    EXPECT_EQ(c_swsp(ra, 0), 0xc006);
    EXPECT_EQ(c_lwsp(ra, 0), 0x4082);
    // c.lwsp with rd 0 loads and discards.
    put(code().h(c_swsp(a1, 8)).h(c_lwsp(zero, 8)).w(ret()));
    expect_ok(run({3, 9}), 3);
}

TEST_P(CcVm, StoresPastTheStackTopFault) {
    // sp + 16 + 0 is one past the stack's last byte.
    put(code().h(c_swsp(a1, 16)).w(ret()));
    expect_fault(run({0, 1}), CC_BAD_WRITE, CC_STACK_BASE + CC_RAM_BYTES, IMG);
    put(code().h(c_lwsp(a0, 12)).w(ret()));
    expect_ok(run(), 0);
}

TEST_P(CcVm, MemoryFaults) {
    struct fault_case {
        const char* name;
        uint32_t insn;  // run with a0 = the address
        uint32_t address;
        const char* error;
    };
    const fault_case cases[] = {
        {"load from null", load(2, a0, a0, 0), 0, CC_BAD_READ},
        {"store to null", store(2, a0, a0, 0), 0, CC_BAD_WRITE},
        {"byte store to null", store(0, a0, a0, 0), 0, CC_BAD_WRITE},
        {"word load crossing the buffer's end", load(2, a0, a0, 0), BUF + 61, CC_BAD_READ},
        {"half store crossing the buffer's end", store(1, a0, a0, 0), BUF + 63, CC_BAD_WRITE},
        {"load below the stack", load(0, a0, a0, 0), CC_STACK_BASE - 1, CC_BAD_READ},
        {"store above the address space end", store(2, a0, a0, 0), 0xFFFFFFFE, CC_BAD_WRITE},
        {"load between regions", load(4, a0, a0, 0), 0x00200000, CC_BAD_READ},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        put(code().w(addi(a1, zero, 1)).w(c.insn).w(ret()));
        expect_fault(run({c.address}), c.error, c.address, IMG + 4);
    }
    // The last byte of the buffer is readable.
    put(code().w(load(4, a0, a0, 0)).w(ret()));
    buffer[63] = 0x77;
    expect_ok(run({BUF + 63}), 0x77);
}

TEST_P(CcVm, FirstRegionHoldingTheAccessWins) {
    std::vector<uint8_t> low(16), wide(64);
    put(code().w(store(2, a1, a0, 0)).w(load(2, a0, a0, 0)).w(ret()));
    m.region_count = 2;
    cc_machine_map(&m, BUF, 16, low.data(), false);
    cc_machine_map(&m, BUF, 64, wide.data(), true);
    // Wholly inside the read-only first one: refused, though the second would take it.
    expect_fault(run({BUF + 4, 7}), CC_BAD_WRITE, BUF + 4, IMG);
    // Crossing the first one's end: the second one serves it.
    expect_ok(run({BUF + 14, 7}), 7);
    EXPECT_EQ(wide[14], 7);
    EXPECT_EQ(low[14], 0);
}

TEST_P(CcVm, WritesBeforeAFaultStay) {
    put(code().w(store(2, a1, a0, 0)).w(store(2, a1, zero, 0)).w(ret()));
    expect_fault(run({BUF, 0x01020304}), CC_BAD_WRITE, 0, IMG + 4);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[3], 1);
}

TEST_P(CcVm, StoresIntoTheImageAndSelfModifyingCode) {
    // Replace the instruction at offset 24 (addi a0, zero, 1) by addi a0, zero, 2.
    code c;
    c.li(t0, IMG + 24).li(t1, addi(a0, zero, 2)).w(store(2, t1, t0, 0)).w(0x00000013);
    c.w(addi(a0, zero, 1)).w(ret());
    put(c);
    expect_ok(run(), 2);
    // The next run sees the changed code too.
    expect_ok(run(), 2);
    // A store into data after the code leaves the decoded form in use.
    put(code().w(store(2, a1, a0, 0)).w(load(2, a0, a0, 0)).w(ret()), 8);
    expect_ok(run({IMG + 12, 0x55}), 0x55);
    if (decoded) {
        EXPECT_EQ(decoded->stale.load(), 0u);
    }
}

TEST_P(CcVm, OddEntryRunsTheInstructionsAtOddAddresses) {
    // One byte, then a loop that runs twice, a0 = 7 and the return: every
    // instruction and branch target lies at an odd address.
    code c;
    c.bytes.push_back(0);
    c.w(addi(a1, a1, 1)).w(addi(a2, zero, 2)).w(b_type(-8, a2, a1, 1)).w(addi(a0, a1, 5)).w(ret());
    put(c, 3);
    expect_ok(run({}, 1000, IMG + 1), 7);
    EXPECT_EQ(m.executed, 7u);
}

TEST_P(CcVm, JumpsOutsideTheProgram) {
    // Past the image's end.
    put(code().w(jal(zero, 8)).w(ret()));
    expect_fault(run(), CC_BAD_JUMP, 0, IMG + 8);
    // Fewer than 4 bytes left, even for a compressed instruction.
    put(code().w(jal(zero, 4)).h(c_lwsp(a0, 0)));
    expect_fault(run(), CC_BAD_JUMP, 0, IMG + 4);
    // Before the image, through jalr.
    put(code().w(jalr(zero, a0, 0)));
    expect_fault(run({IMG - 4}), CC_BAD_JUMP, 0, IMG - 4);
    // Into the stack: not code.
    expect_fault(run({CC_STACK_BASE}), CC_BAD_JUMP, 0, CC_STACK_BASE);
    // The entry itself.
    expect_fault(run({}, 1000, IMG + 64), CC_BAD_JUMP, 0, IMG + 64);
}

TEST_P(CcVm, IllegalInstructions) {
    struct illegal_case {
        const char* name;
        uint32_t insn;
    };
    const illegal_case cases[] = {
        {"fence", 0x0000000F},
        {"ecall", 0x00000073},
        {"ebreak", 0x00100073},
        {"all zero", 0x00000000},
        {"quadrant 1 c.nop", 0x00010001},
        {"c.jr ra", 0x00008082},
        {"c.slli", 0x00000506},
        {"c.sdsp", 0x0000E006},
        {"opcode 0x7F", 0x0000007F},
        {"opcode 0x0B", 0x0000000B},
        {"system csrrw", 0x34011073},
    };
    for (const illegal_case& c : cases) {
        SCOPED_TRACE(c.name);
        put(code().w(addi(a0, zero, 1)).w(c.insn).w(ret()));
        expect_fault(run(), CC_ILLEGAL, 0, IMG + 4);
    }
}

TEST_P(CcVm, BudgetCountsEveryInstructionButTheReturn) {
    // Five counted instructions, then the return.
    code c;
    for (int i = 0; i < 5; i++) c.w(addi(a0, a0, 1));
    c.w(ret());
    put(c);
    expect_ok(run({}, 6), 5);
    EXPECT_EQ(m.executed, 5u);
    expect_fault(run({}, 5), CC_TOO_LONG, 0, IMG + 20);
    EXPECT_EQ(m.executed, 5u);
    expect_fault(run({}, 1), CC_TOO_LONG, 0, IMG + 4);
    // An endless loop that stores its count: exactly the budget runs.
    put(code().w(addi(a1, a1, 1)).w(store(2, a1, a0, 0)).w(jal(zero, -8)));
    for (uint64_t budget : {3u, 7u, 3000u, 3001u, 3002u}) {
        SCOPED_TRACE(budget);
        std::fill(buffer.begin(), buffer.end(), 0);
        const uint32_t pcs[3] = {IMG, IMG + 4, IMG + 8};
        expect_fault(run({BUF}, budget), CC_TOO_LONG, 0, pcs[budget % 3]);
        uint32_t stored;
        std::memcpy(&stored, buffer.data(), 4);
        EXPECT_EQ(stored, (budget + 1) / 3);
    }
}

TEST_P(CcVm, BuiltInHelpers) {
    cc_sine_init();
    // Keep ra in s0, call the helper at 0xFFFE0000 + 4 * index, return the
    // result plus the link the helper call left in t0.
    for (int index = 0; index < CC_HELPER_COUNT; index++) {
        SCOPED_TRACE(cc_helper_names[index]);
        code c;
        c.w(addi(s0, ra, 0)).w(lui(t1, CC_HELPER_BASE)).w(jalr(t0, t1, 4 * index)).w(op(0, 0, a0, a0, t0));
        c.w(jalr(zero, s0, 0));
        put(c);
        const uint32_t args[4] = {16384, 3 << 16, 1 << 16, 16};
        uint32_t want = cc_helper_call(index, args[0], args[1], args[2], args[3]);
        if (index == 3) {
            // irand: only check that it ran (the state moves on).
            uint32_t got = run({args[0], args[1], args[2], args[3]});
            EXPECT_EQ(m.error, nullptr);
            EXPECT_LT(got - (IMG + 12), 0x80000000u);
            continue;
        }
        expect_ok(run({args[0], args[1], args[2], args[3]}), want + IMG + 12);
    }
    // icos(0) through 0xFFFE0004.
    code c;
    c.w(addi(s0, ra, 0)).w(lui(t1, CC_HELPER_BASE)).w(jalr(ra, t1, 4)).w(jalr(zero, s0, 0));
    put(c);
    expect_ok(run({0}), 32767);
    // 0xFFFE0014 is no helper: an ordinary jump outside.
    put(code().w(lui(t1, CC_HELPER_BASE)).w(jalr(ra, t1, 0x14)));
    expect_fault(run({0}), CC_BAD_JUMP, 0, CC_HELPER_BASE + 0x14);
}

TEST_P(CcVm, MemMapReportsItsFaults) {
    put(code().w(ret()));
    EXPECT_EQ(cc_mem_map(&m, BUF + 60, 4, true), buffer.data() + 60);
    EXPECT_EQ(m.error, nullptr);
    EXPECT_EQ(cc_mem_map(&m, BUF + 61, 4, false), nullptr);
    EXPECT_STREQ(m.error, CC_BAD_READ);
    EXPECT_EQ(m.fault_address, BUF + 61);
    m.regions[2].writable = 0;
    EXPECT_EQ(cc_mem_map(&m, BUF, 1, true), nullptr);
    EXPECT_STREQ(m.error, CC_BAD_WRITE);
}

INSTANTIATE_TEST_SUITE_P(CcModes, CcVm, ::testing::Values(false, true), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "Decoded" : "FromMemory");
});
