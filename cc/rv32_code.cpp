// Decoding RV32IM instructions (and the two compressed stack forms) into
// cc_op records, once per image.
#include "rv32_code.h"

#include <cstdlib>

#include <new>
#include "cc_compiler.h"

namespace {

// Translates instruction words into cc_op records, singly through cc_decode or for a whole image
// through cc_code_build. The decoder picks the kind from the opcode and function fields, and small
// helpers gather the scattered immediate bits. The build first decodes each even offset, then
// links handlers and jump targets, and finally counts straight-line runs backwards; the later
// passes need the finished array because they refer to other entries. A destination of x0 becomes
// CC_DISCARD here, so that handlers can write their result without testing for it.
uint8_t dest(uint32_t insn) {
    uint8_t rd = (insn >> 7) & 31;
    return rd ? rd : CC_DISCARD;
}

// Cuts the register fields from their usual places even when the format has none there. Stores and
// branches therefore have to replace rd afterwards.
cc_op make(uint8_t kind, uint32_t insn, int32_t imm) {
    return cc_op{kind, dest(insn), static_cast<uint8_t>((insn >> 15) & 31), static_cast<uint8_t>((insn >> 20) & 31),
                 imm};
}

// The arithmetic shift extends the sign: 0xFFF00000 gives -1.
int32_t imm_i(uint32_t insn) { return static_cast<int32_t>(insn) >> 20; }

// The upper seven bits carry the sign and the lower five sit where rd would be: -1 and 28 give -32
// | 28 = -4.
int32_t imm_s(uint32_t insn) { return (static_cast<int32_t>(insn) >> 25) << 5 | ((insn >> 7) & 31); }

int32_t imm_b(uint32_t insn) {
    uint32_t v =
        ((insn >> 31) & 1) << 12 | ((insn >> 7) & 1) << 11 | ((insn >> 25) & 63) << 5 | ((insn >> 8) & 15) << 1;
    // Moves bit 12 up to the sign bit and back: 0x1FFC becomes -4.
    return static_cast<int32_t>(v << 19) >> 19;
}

int32_t imm_j(uint32_t insn) {
    uint32_t v =
        ((insn >> 31) & 1) << 20 | ((insn >> 12) & 255) << 12 | ((insn >> 20) & 1) << 11 | ((insn >> 21) & 1023) << 1;
    // The same for 21 bits: 0x1FFFFC becomes -4.
    return static_cast<int32_t>(v << 11) >> 11;
}

// Decoding itself does not fail. Data between instructions may decode to this and matters only if
// it is run.
cc_op illegal() { return cc_op{CC_OP_ILLEGAL, CC_DISCARD, 0, 0, 0}; }

cc_op decode_compressed(uint32_t half) {
    const uint32_t funct3 = (half >> 13) & 7;
    if (funct3 == 2) {  // C.LWSP
        // The offset is a multiple of 4 without sign, at most 192 + 32 + 28 = 252.
        uint32_t offset = ((half >> 2) & 3) << 6 | ((half >> 12) & 1) << 5 | ((half >> 4) & 7) << 2;
        uint8_t rd = (half >> 7) & 31;
        return cc_op{CC_OP_CLWSP, rd ? rd : CC_DISCARD, 2, 0, static_cast<int32_t>(offset)};
    }
    if (funct3 == 6) {  // C.SWSP
        uint32_t offset = ((half >> 7) & 3) << 6 | ((half >> 9) & 15) << 2;
        return cc_op{CC_OP_CSWSP, CC_DISCARD, 2, static_cast<uint8_t>((half >> 2) & 31), static_cast<int32_t>(offset)};
    }
    return illegal();
}

}  // namespace

cc_op cc_decode(uint32_t insn) {
    const uint32_t low = insn & 3;
    // Low bits 3 mark a 32-bit instruction. For a compressed one the upper half belongs to
    // whatever follows and is cut off.
    if (low == 2) return decode_compressed(insn & 0xFFFF);
    if (low != 3) return illegal();
    const uint32_t funct3 = (insn >> 12) & 7;
    const uint32_t funct7 = insn >> 25;
    switch (insn & 0x7F) {
        case 0x03: {
            // funct3 is at most 7, so the index needs no check; entries 3, 6 and 7 fall back to
            // LW.
            static constexpr uint8_t loads[8] = {CC_OP_LB,  CC_OP_LH,  CC_OP_LW, CC_OP_LW,
                                                 CC_OP_LBU, CC_OP_LHU, CC_OP_LW, CC_OP_LW};
            return make(loads[funct3], insn, imm_i(insn));
        }
        case 0x13: {
            const int32_t imm = imm_i(insn);
            switch (funct3) {
                case 0: return make(CC_OP_ADDI, insn, imm);
                case 1: return make(CC_OP_SLLI, insn, imm & 31);
                case 2: return make(CC_OP_SLTI, insn, imm);
                case 3: return make(CC_OP_SLTIU, insn, imm);
                case 4: return make(CC_OP_XORI, insn, imm);
                // Bit 30 tells the two right shifts apart and is also part of the immediate, hence
                // the mask: srai by 3 has the immediate 0x403, which leaves 3.
                case 5: return make((insn >> 30) & 1 ? CC_OP_SRAI : CC_OP_SRLI, insn, imm & 31);
                case 6: return make(CC_OP_ORI, insn, imm);
                default: return make(CC_OP_ANDI, insn, imm);
            }
        }
        case 0x17: return make(CC_OP_AUIPC, insn, static_cast<int32_t>(insn & 0xFFFFF000u));
        case 0x23: {
            static constexpr uint8_t stores[8] = {CC_OP_SB, CC_OP_SH, CC_OP_SW, CC_OP_SW,
                                                  CC_OP_SW, CC_OP_SW, CC_OP_SW, CC_OP_SW};
            cc_op op = make(stores[funct3], insn, imm_s(insn));
            // These bits belong to the offset. Left in place, a value of 2 would make handler_kind
            // take the store for a write to sp.
            op.rd = CC_DISCARD;
            return op;
        }
        case 0x33: {
            if (funct7 == 1) {
                static constexpr uint8_t m_ops[8] = {CC_OP_MUL, CC_OP_MULH, CC_OP_MULHSU, CC_OP_MULHU,
                                                     CC_OP_DIV, CC_OP_DIVU, CC_OP_REM,    CC_OP_REMU};
                return make(m_ops[funct3], insn, 0);
            }
            static constexpr uint8_t base_ops[8] = {CC_OP_ADD, CC_OP_SLL, CC_OP_SLT, CC_OP_SLTU,
                                                    CC_OP_XOR, CC_OP_SRL, CC_OP_OR,  CC_OP_AND};
            uint8_t kind = base_ops[funct3];
            // funct7 of 1 has already returned above as a multiply or divide, so it cannot end up
            // as a subtraction.
            if (funct3 == 0 && funct7 != 0) kind = CC_OP_SUB;
            if (funct3 == 5 && funct7 != 0) kind = CC_OP_SRA;
            return make(kind, insn, 0);
        }
        case 0x37: return make(CC_OP_LUI, insn, static_cast<int32_t>(insn & 0xFFFFF000u));
        case 0x63: {
            static constexpr uint8_t branches[8] = {CC_OP_BEQ, CC_OP_BNE, CC_OP_BGEU, CC_OP_BGEU,
                                                    CC_OP_BLT, CC_OP_BGE, CC_OP_BLTU, CC_OP_BGEU};
            cc_op op = make(branches[funct3], insn, imm_b(insn));
            op.rd = CC_DISCARD;
            return op;
        }
        case 0x67: return make(CC_OP_JALR, insn, imm_i(insn));
        case 0x6F: return make(CC_OP_JAL, insn, imm_j(insn));
        default: return illegal();
    }
}

// Keeps the image pointer without copying the bytes, so the image has to outlive the result. At
// least code_limit bytes must be readable.
cc_code* cc_code_build(const uint8_t* image, uint32_t code_limit) {
    cc_code* code = new (std::nothrow) cc_code;
    if (!code) return nullptr;
    code->image = image;
    code->code_limit = code_limit;
    // A limit of 8 gives 3 entries, at offsets 0, 2 and 4; the last one reads bytes 4 to 7.
    code->op_count = code_limit >= 4 ? (code_limit - 2) / 2 : 0;
    code->stale.store(0, std::memory_order_relaxed);
    // Two extra entries, because a 32-bit instruction steps two entries on and from the last one
    // reaches op_count + 1.
    code->ops = static_cast<cc_op*>(std::malloc(sizeof(cc_op) * (code->op_count + 2)));
    if (!code->ops) {
        delete code;
        return nullptr;
    }
    // An instruction may start at any even offset, so the middle of a 32-bit one gets an entry as
    // well.
    for (uint32_t i = 0; i < code->op_count; i++) {
        const uint8_t* p = image + 2 * i;
        // Built from bytes, so p needs no alignment. The cast keeps the top byte from being
        // shifted into the sign of an int.
        uint32_t insn = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        code->ops[i] = cc_decode(insn);
        code->ops[i].at = 2 * i;
    }
    code->ops[code->op_count] = code->ops[code->op_count + 1] = cc_op{CC_OP_REFETCH, CC_DISCARD, 0, 0, 0};
    for (uint32_t i = code->op_count; i < code->op_count + 2; i++) code->ops[i].at = 2 * i;
    // Handlers (an instruction and the one after it may run as one), and the
    // decoded targets of jumps and branches.
    for (uint32_t i = 0; i < code->op_count + 2; i++) {
        cc_op& op = code->ops[i];
        op.handler = cc_vm_handler(op, i + 2 < code->op_count ? &code->ops[i + 2] : nullptr);
        if (op.kind == CC_OP_JALR && i + 2 < code->op_count) op.target = &code->ops[i + 2];  // where a helper returns
        // The range test relies on the branch kinds standing together in CC_OP_LIST, from BEQ to
        // BGEU.
        if (op.kind != CC_OP_JAL && !(op.kind >= CC_OP_BEQ && op.kind <= CC_OP_BGEU)) continue;
        // Entry 10 with offset -8 gives 20 - 8 = 12, entry 6. A target before the image wraps to a
        // large number and fails the test below, leaving target null.
        const uint32_t to = 2 * i + static_cast<uint32_t>(op.imm);
        if (to < 2 * code->op_count && !(to & 1)) op.target = &code->ops[to / 2];
    }
    // Straight-line runs, counted from their ends backwards. A run goes on past
    // conditional branches (their fall-through) and ends at a jump, a jalr, an
    // illegal instruction or the end of the decoded code (CC_OP_REFETCH, which
    // is no instruction and counts 0).
    for (uint32_t i = code->op_count; i-- > 0;) {
        cc_op& op = code->ops[i];
        const bool ends = op.kind == CC_OP_JAL || op.kind == CC_OP_JALR || op.kind == CC_OP_ILLEGAL;
        // A compressed instruction is followed by the next entry, a 32-bit one by the entry after
        // that.
        const uint32_t next = i + (op.kind == CC_OP_CLWSP || op.kind == CC_OP_CSWSP ? 1 : 2);
        op.rest = ends ? 1 : 1 + code->ops[next].rest;
    }
    return code;
}

void cc_code_free(cc_code* code) {
    if (!code) return;
    std::free(code->ops);
    delete code;
}

cc_code* cc_program_decode(const cc_program* program) {
    // The link table's 4-byte entries come first and count as decoded code: 10 links and 200 code
    // bytes give a limit of 240.
    return cc_code_build(program->image, 4 * program->link_count + program->code_bytes);
}
