// Decoded RV32IM instructions, and the decoded form of a program's code that
// the interpreter runs from instead of decoding every instruction again.
#pragma once

#include <atomic>
#include <cstdint>

// Every operation the interpreter knows; the order is the dispatch table's.
// clang-format off
#define CC_OP_LIST(X)                                                                                      \
    X(LB) X(LH) X(LW) X(LBU) X(LHU) X(ADDI) X(SLLI) X(SLTI) X(SLTIU) X(XORI) X(SRLI) X(SRAI) X(ORI) X(ANDI) \
    X(AUIPC) X(SB) X(SH) X(SW) X(ADD) X(SUB) X(SLL) X(SLT) X(SLTU) X(XOR) X(SRL) X(SRA) X(OR) X(AND)      \
    X(MUL) X(MULH) X(MULHSU) X(MULHU) X(DIV) X(DIVU) X(REM) X(REMU) X(LUI) X(BEQ) X(BNE) X(BLT) X(BGE)    \
    X(BLTU) X(BGEU) X(JALR) X(JAL) X(CLWSP) X(CSWSP) X(ILLEGAL) X(REFETCH) X(SPWRITE) X(J) X(LWSP) X(SWSP)                                                                 \
    X(SLT_BEQZ) X(SLT_BNEZ) X(SLTU_BEQZ) X(SLTU_BNEZ) X(SLTIU_BEQZ) X(SLTIU_BNEZ) X(XORI_BEQZ) X(XORI_BNEZ) X(AUIPC_LW)
// clang-format on

enum cc_op_kind : uint8_t {
#define CC_OP_ENUM(name) CC_OP_##name,
    CC_OP_LIST(CC_OP_ENUM)
#undef CC_OP_ENUM
        CC_OP_COUNT
};

// CC_OP_REFETCH is never decoded: it marks the entries past the end of the
// decoded code, where the interpreter looks the instruction up afresh.
// CC_OP_SPWRITE, CC_OP_J, CC_OP_LWSP, CC_OP_SWSP and the fused compare and
// branch kinds (CC_OP_SLT_BEQZ ...) are never decoded either: they name handlers
// the interpreter picks for some instructions (see cc_vm_handler).

// Register number that takes the writes meant for x0, which are dropped.
constexpr uint8_t CC_DISCARD = 32;

// One decoded instruction. rd is CC_DISCARD for a write to x0; imm holds the
// immediate (shift amounts masked, branch and jump offsets, upper immediates
// with their low 12 bits clear). `rest` counts the instructions from this one
// to the end of its straight-line run in the decoded code (up to and including
// the next jump, jalr or illegal instruction; conditional branches do not end
// a run): the interpreter charges a run against the budget when it enters it.
// `at` and `handler` (its offset, and the interpreter's code for `kind`) are
// set in decoded code, and by the interpreter for what it decodes itself, so
// that dispatch is one jump.
struct cc_op {
    uint8_t kind;
    uint8_t rd;
    uint8_t rs1;
    uint8_t rs2;
    int32_t imm;
    uint32_t rest = 0;
    uint32_t at = 0;  // its own image offset
    const void* handler = nullptr;
    // A jump's or branch's target in the same decoded code, if any; for a jalr
    // the instruction after it, where a call of a helper goes on.
    const cc_op* target = nullptr;
};

// The interpreter's handler for a decoded instruction (defined with the
// interpreter): the one of its kind, or a specialised one. `next`, the 32-bit
// instruction after it in decoded code (or null), may make the two one handler.
const void* cc_vm_handler(const cc_op& op, const cc_op* next);

// Decodes the instruction whose first 16-bit parcel is the low half of
// `insn` (a compressed one uses only that half).
cc_op cc_decode(uint32_t insn);

// The decoded code of one image: entry i is the instruction at image offset
// 2 * i, for every offset whose four bytes lie inside the first `code_limit`
// bytes, followed by two CC_OP_REFETCH entries. A store into those bytes marks
// it stale, and it is then no longer used (the image is run by decoding from
// memory).
struct cc_code {
    const uint8_t* image;
    uint32_t code_limit;
    uint32_t op_count;
    std::atomic<uint32_t> stale;
    cc_op* ops;
};

// Decodes the first `code_limit` bytes of an image; null when out of memory.
cc_code* cc_code_build(const uint8_t* image, uint32_t code_limit);
void cc_code_free(cc_code* code);

struct cc_program;
// The decoded code of a linked program (its link table and code sections).
cc_code* cc_program_decode(const cc_program* program);
