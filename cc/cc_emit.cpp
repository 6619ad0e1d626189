// RV32IM instruction encoding and the emitters that append to the code buffer.
#include "cc_internal.h"

// Encodes instructions and appends them at the end of the code buffer in the shared compiler
// state. The emitters build on cc_emit_insn, which encodes, writes, advances code_len and then
// reports to the hook below. A binary operation takes its left operand in t0 and its right in a0
// and leaves the result in a0; temporaries go to frame slots at locals_size + depth. Forward
// jumps, stack adjustments and link loads go out with an empty immediate field that is filled once
// its value is known.
void (*cc_trace_hook)(const cc_insn& insn) = nullptr;

namespace {

// Fixed fields of one instruction. The table below is indexed by cc_op, so a new operation needs
// its row at the same position. funct7 is used only for opcode 0x33, and the compressed rows are
// zero because cc_encode builds those words whole.
struct op_encoding {
    uint8_t opcode, funct3, funct7;
};

// Indexed by cc_op.
constexpr op_encoding encodings[] = {
    {0x33, 0, 0x00}, {0x33, 0, 0x20}, {0x33, 0, 0x01}, {0x33, 4, 0x01},  // add sub mul div
    {0x33, 6, 0x01}, {0x33, 7, 0x00}, {0x33, 6, 0x00}, {0x33, 4, 0x00},  // rem and or xor
    {0x33, 1, 0x00}, {0x33, 5, 0x20}, {0x33, 2, 0x00}, {0x33, 3, 0x00},  // sll sra slt sltu
    {0x13, 0, 0},    {0x13, 4, 0},    {0x13, 3, 0},    {0x13, 1, 0},     // addi xori sltiu slli
    {0x03, 2, 0},    {0x03, 4, 0},    {0x03, 1, 0},    {0x67, 0, 0},     // lw lbu lh jalr
    {0x23, 2, 0},    {0x23, 0, 0},    {0x23, 1, 0},                      // sw sb sh
    {0x37, 0, 0},    {0x17, 0, 0},    {0x6F, 0, 0},    {0x63, 0, 0},     // lui auipc jal beq
    {0, 0, 0},       {0, 0, 0},                                          // c.lwsp c.swsp
};

// Extracts bits high..low and moves them down to bit 0. The unsigned cast keeps the sign from
// smearing in: bits(-4, 11, 0) is 0xFFC. The field must be narrower than 32 bits.
uint32_t bits(int32_t value, int high, int low) {
    return (static_cast<uint32_t>(value) >> low) & ((1u << (high - low + 1)) - 1);
}

// Writes little-endian byte by byte, so neither host byte order nor alignment matters; compressed
// instructions can leave a word at an offset that is only even. It neither checks the capacity nor
// moves code_len, which lets the patchers use it too.
void put(uint32_t offset, uint32_t word, int bytes) {
    uint8_t* code = cc_s->code + offset;
    for (int i = 0; i < bytes; i++) code[i] = static_cast<uint8_t>(word >> (8 * i));
}

uint32_t get32(uint32_t offset) {
    const uint8_t* code = cc_s->code + offset;
    // The top byte is widened to unsigned before the shift, since it could otherwise land in the
    // sign bit of an int.
    return code[0] | code[1] << 8 | code[2] << 16 | static_cast<uint32_t>(code[3]) << 24;
}

void trace(const cc_insn& insn) {
    if (cc_trace_hook) cc_trace_hook(insn);
}

}  // namespace

// Packs the operands without range checks: immediate bits that do not fit the field are dropped,
// so callers must keep to the ranges. For example, addi a0, zero, 5 becomes 5 << 20 | 10 << 7 |
// 0x13 = 0x00500513.
uint32_t cc_encode(const cc_insn& in) {
    const op_encoding& e = encodings[in.op];
    uint32_t rd = in.rd, rs1 = in.rs1, rs2 = in.rs2, f3 = e.funct3;
    int32_t imm = in.imm;
    switch (in.op) {
        case CC_C_LWSP:
            // The offset is stored as bits 5, 4:2 and 7:6, so it must be a multiple of 4 below
            // 256. Loading a0 from sp + 8 gives 0x4522.
            return 2u << 13 | bits(imm, 5, 5) << 12 | rd << 7 | bits(imm, 4, 2) << 4 | bits(imm, 7, 6) << 2 | 2u;
        case CC_C_SWSP: return 6u << 13 | bits(imm, 5, 2) << 9 | bits(imm, 7, 6) << 7 | rs2 << 2 | 2u;
        case CC_LUI:
        case CC_AUIPC: return (static_cast<uint32_t>(imm) & 0xFFFFF000u) | rd << 7 | e.opcode;
        case CC_JAL:
            // Bit 0 of a displacement is not stored, so jump targets must be even. A displacement
            // of 8 encodes as 0x0080006F with rd zero.
            return bits(imm, 20, 20) << 31 | bits(imm, 10, 1) << 21 | bits(imm, 11, 11) << 20 |
                   bits(imm, 19, 12) << 12 | rd << 7 | e.opcode;
        case CC_BEQ:
            return bits(imm, 12, 12) << 31 | bits(imm, 10, 5) << 25 | rs2 << 20 | rs1 << 15 | f3 << 12 |
                   bits(imm, 4, 1) << 8 | bits(imm, 11, 11) << 7 | e.opcode;
        case CC_SW:
        case CC_SB:
        case CC_SH: return bits(imm, 11, 5) << 25 | rs2 << 20 | rs1 << 15 | f3 << 12 | bits(imm, 4, 0) << 7 | e.opcode;
        default:
            if (e.opcode == 0x33)
                return static_cast<uint32_t>(e.funct7) << 25 | rs2 << 20 | rs1 << 15 | f3 << 12 | rd << 7 | e.opcode;
            return bits(imm, 11, 0) << 20 | rs1 << 15 | f3 << 12 | rd << 7 | e.opcode;
    }
}

void cc_emit32(uint32_t word) {
    cc_state& s = *cc_s;
    // cc_error does not return, so nothing is written past the buffer. Subtracting from the
    // capacity leaves room for the whole word.
    if (s.code_len > CC_CODE_CAP - 4) cc_error("program too big");
    put(s.code_len, word, 4);
    s.code_len += 4;
}

void cc_emit16(uint16_t half) {
    cc_state& s = *cc_s;
    if (s.code_len > CC_CODE_CAP - 2) cc_error("program too big");
    put(s.code_len, half, 2);
    s.code_len += 2;
}

void cc_emit_insn(cc_op op, uint8_t rd, uint8_t rs1, uint8_t rs2, int32_t imm) {
    // The offset is taken before the bytes are appended, so the hook sees where the instruction
    // starts.
    cc_insn insn{cc_s->code_len, op, rd, rs1, rs2, imm};
    uint32_t word = cc_encode(insn);
    if (op == CC_C_LWSP || op == CC_C_SWSP)
        cc_emit16(static_cast<uint16_t>(word));
    else
        cc_emit32(word);
    trace(insn);
}

void cc_emit_r(cc_op op, uint8_t rd, uint8_t rs1, uint8_t rs2) { cc_emit_insn(op, rd, rs1, rs2, 0); }

void cc_emit_addi(uint8_t rd, uint8_t rs1, int32_t imm) { cc_emit_insn(CC_ADDI, rd, rs1, 0, imm); }

void cc_emit_li(int32_t value) {
    if (value >= -2048 && value <= 2047) {
        cc_emit_addi(R_A0, R_ZERO, value);
        return;
    }
    // addi sign-extends its 12 bits, so the upper part is rounded to the nearest 4096. For 0x1FFF,
    // hi is 0x2000 and the addi adds -1; truncating instead would need +4095, which does not fit.
    uint32_t hi = (static_cast<uint32_t>(value) + 0x800u) & 0xFFFFF000u;
    cc_emit_insn(CC_LUI, R_A0, 0, 0, static_cast<int32_t>(hi));
    cc_emit_addi(R_A0, R_A0, static_cast<int32_t>(static_cast<uint32_t>(value) - hi));
}

// True when the two-byte stack form can hold the offset. As this changes the instruction's length,
// code that needs a fixed size must not depend on it.
static bool compressible(uint8_t base, int32_t offset) {
    return base == R_SP && offset >= 0 && offset < 256 && offset % 4 == 0;
}

void cc_emit_lw(uint8_t rd, uint8_t base, int32_t offset) {
    if (compressible(base, offset))
        cc_emit_insn(CC_C_LWSP, rd, R_SP, 0, offset);
    else
        cc_emit_insn(CC_LW, rd, base, 0, offset);
}

void cc_emit_sw(uint8_t rs, uint8_t base, int32_t offset) {
    if (compressible(base, offset))
        cc_emit_insn(CC_C_SWSP, 0, R_SP, rs, offset);
    else
        cc_emit_insn(CC_SW, 0, base, rs, offset);
}

// A char is zero-extended and a short sign-extended: byte 0xFF loads as 255, halfword 0xFFFF as
// -1. The pointer flag is not looked at, so callers must first reduce the type to that of the
// value in memory.
void cc_emit_load_typed(uint8_t type, uint8_t base, int32_t offset) {
    if (type & CC_T_CHAR)
        cc_emit_insn(CC_LBU, R_A0, base, 0, offset);
    else if (type & CC_T_SHORT)
        cc_emit_insn(CC_LH, R_A0, base, 0, offset);
    else
        cc_emit_lw(R_A0, base, offset);
}

// The value is in a0, so the base must be another register.
void cc_emit_store_typed(uint8_t type, uint8_t base, int32_t offset) {
    if (type & CC_T_CHAR)
        cc_emit_insn(CC_SB, 0, base, R_A0, offset);
    else if (type & CC_T_SHORT)
        cc_emit_insn(CC_SH, 0, base, R_A0, offset);
    else
        cc_emit_sw(R_A0, base, offset);
}

void cc_push() {
    cc_state& s = *cc_s;
    int offset = s.locals_size + s.depth;
    // The limit keeps frame offsets within the signed 12-bit immediate of loads and stores, whose
    // maximum is 2047.
    if (offset >= CC_FRAME_LIMIT) cc_error("expression too deep");
    cc_emit_sw(R_A0, R_SP, offset);
    s.depth += 4;
    // Both marks record the end of the slot: with locals_size 12 and depth 4 the value goes to 16
    // and the marks rise to at least 20.
    if (offset + 4 > s.frame_high) s.frame_high = offset + 4;
    if (offset + 4 > s.loop_temps) s.loop_temps = offset + 4;
}

void cc_pop(uint8_t rd) {
    cc_state& s = *cc_s;
    // Lowering depth first addresses the slot of the latest push. Pushes and pops must pair up,
    // with locals_size unchanged in between.
    s.depth -= 4;
    cc_emit_lw(rd, R_SP, s.locals_size + s.depth);
}

void cc_emit_link_load(uint8_t rd, int link) {
    cc_state& s = *cc_s;
    if (s.load_count >= CC_MAX_LOADS) cc_error("program too big (patches)");
    // The recorded site lets the linker fill in both immediates. rd holds first the address and
    // then the loaded word, so no other register is disturbed.
    uint32_t site = s.code_len;
    cc_emit_insn(CC_AUIPC, rd, 0, 0, 0);
    cc_emit_insn(CC_LW, rd, rd, 0, 0);
    s.loads[s.load_count++] = {site, static_cast<uint16_t>(link), rd};
}

void cc_emit_jump(int32_t displacement) { cc_emit_insn(CC_JAL, R_ZERO, 0, 0, displacement); }

uint32_t cc_emit_branch_forward() {
    uint32_t site = cc_s->code_len;
    // Taken when a0 is zero; the displacement stays 0 until cc_jump_patch is called with kind 0.
    cc_emit_insn(CC_BEQ, 0, R_A0, R_ZERO, 0);
    return site;
}

uint32_t cc_emit_jump_forward() {
    uint32_t site = cc_s->code_len;
    cc_emit_jump(0);
    return site;
}

uint32_t cc_emit_jump_chained(uint32_t chain) {
    uint32_t site = cc_emit_jump_forward();
    put(site, get32(site) | chain << 12, 4);  // the immediate field holds the link until patched
    // Links are site + 1, so that 0 can end the chain even though offset 0 is a valid site. Jumps
    // at 100 and then 200 give chains 101 and 201, and the word at 200 carries 101.
    return site + 1;
}

void cc_jump_chain_patch(uint32_t chain) {
    while (chain) {
        const uint32_t site = chain - 1;
        const uint32_t word = get32(site);
        // The next link must be read before the field is cleared, and cleared before patching,
        // because cc_jump_patch ORs the displacement in.
        chain = word >> 12;
        put(site, word & 0xFFFu, 4);
        cc_jump_patch(site, 1);
    }
}

void cc_jump_patch(uint32_t site, int kind) {
    cc_state& s = *cc_s;
    // The target is the current end of the code, so this must be called just before the target's
    // first instruction is emitted.
    int32_t displacement = static_cast<int32_t>(s.code_len - site);
    cc_insn insn = kind == 1 ? cc_insn{site, CC_JAL, R_ZERO, 0, 0, displacement}
                             : cc_insn{site, CC_BEQ, 0, R_A0, R_ZERO, displacement};
    // A one-pass compiler cannot lengthen a branch it has already emitted.
    if (kind == 0 && displacement > 4094) cc_error("branch too far (make the function shorter)");
    // ORing repeats the opcode and register bits and fills the zero immediate. Jumps need no range
    // check, as their reach of about 1 MB exceeds the code buffer.
    put(site, get32(site) | cc_encode(insn), 4);
    trace(insn);
}

void cc_emit_return() {
    cc_state& s = *cc_s;
    if (s.return_count >= CC_MAX_RETURNS) cc_error("too many returns in one function");
    // ra is loaded while sp still points at the frame, before the adjustment releases it.
    cc_emit_lw(R_RA, R_SP, 0);
    // Records the addi that follows, not the load above; its immediate waits until the frame size
    // is known.
    s.returns[s.return_count++] = s.code_len;
    cc_emit_addi(R_SP, R_SP, 0);
    cc_emit_insn(CC_JALR, R_ZERO, R_RA, 0, 0);
}

void cc_imm_patch(uint32_t site, int32_t value) {
    // Works only on a zero immediate field, and value must fit in signed 12 bits.
    put(site, get32(site) | bits(value, 11, 0) << 20, 4);
    trace(cc_insn{site, CC_ADDI, R_SP, R_SP, 0, value});
}

void cc_emit_op(int op) {
    switch (op) {
        case '+': cc_emit_r(CC_ADD, R_A0, R_T0, R_A0); break;
        case '-': cc_emit_r(CC_SUB, R_A0, R_T0, R_A0); break;
        case '*': cc_emit_r(CC_MUL, R_A0, R_T0, R_A0); break;
        case '/': cc_emit_r(CC_DIV, R_A0, R_T0, R_A0); break;
        case '%': cc_emit_r(CC_REM, R_A0, R_T0, R_A0); break;
        case '&': cc_emit_r(CC_AND, R_A0, R_T0, R_A0); break;
        case '|': cc_emit_r(CC_OR, R_A0, R_T0, R_A0); break;
        case '^': cc_emit_r(CC_XOR, R_A0, R_T0, R_A0); break;
        case TK_SHL: cc_emit_r(CC_SLL, R_A0, R_T0, R_A0); break;
        // An arithmetic shift keeps the sign: -8 >> 1 gives -4.
        case TK_SHR: cc_emit_r(CC_SRA, R_A0, R_T0, R_A0); break;
        case '<': cc_emit_r(CC_SLT, R_A0, R_T0, R_A0); break;
        case '>': cc_emit_r(CC_SLT, R_A0, R_A0, R_T0); break;
        case TK_LE:
            // a <= b is computed as !(b < a): slt with swapped operands, then the result bit is
            // flipped.
            cc_emit_r(CC_SLT, R_A0, R_A0, R_T0);
            cc_emit_insn(CC_XORI, R_A0, R_A0, 0, 1);
            break;
        case TK_GE:
            cc_emit_r(CC_SLT, R_A0, R_T0, R_A0);
            cc_emit_insn(CC_XORI, R_A0, R_A0, 0, 1);
            break;
        case TK_EQ:
            // The xor is zero only for equal operands, and an unsigned "less than 1" turns that
            // zero into 1.
            cc_emit_r(CC_XOR, R_A0, R_T0, R_A0);
            cc_emit_insn(CC_SLTIU, R_A0, R_A0, 0, 1);
            break;
        case TK_NE:
            cc_emit_r(CC_XOR, R_A0, R_T0, R_A0);
            cc_emit_r(CC_SLTU, R_A0, R_ZERO, R_A0);
            break;
        case TK_ANDAND:
        case TK_OROR:
            // Both sides are reduced to 0 or 1 first, since a bitwise and of 1 and 2 would give 0.
            cc_emit_r(CC_SLTU, R_T0, R_ZERO, R_T0);
            cc_emit_r(CC_SLTU, R_A0, R_ZERO, R_A0);
            cc_emit_r(op == TK_ANDAND ? CC_AND : CC_OR, R_A0, R_T0, R_A0);
            break;
        default: cc_error("unknown operator");
    }
}
