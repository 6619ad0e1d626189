// The interpreter loop: threaded dispatch over pre-decoded instructions when
// the machine has them, decoding from memory otherwise. Both paths share the
// handlers, so they behave alike instruction for instruction.
#include "rv32_vm.h"

#include <cstring>

#include "cc_helpers.h"
#include "rv32_code.h"

const char CC_BAD_READ[] = "bad memory read";
const char CC_BAD_WRITE[] = "bad memory write";
const char CC_BAD_JUMP[] = "jumped outside the program";
const char CC_ILLEGAL[] = "illegal instruction";
const char CC_TOO_LONG[] = "ran too long (a loop that never ends?)";

namespace {

// Whether a region holds the whole access (unsigned arithmetic, as the
// address space wraps).
inline bool holds(uint32_t base, uint32_t size, uint32_t address, uint32_t width) {
    uint32_t off = address - base;
    return off < size && size - off >= width;
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // the host is little-endian like the program
}

inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

int32_t div_signed(int32_t a, int32_t b) {
    if (b == 0) return -1;
    if (a == INT32_MIN && b == -1) return INT32_MIN;
    return a / b;
}

int32_t rem_signed(int32_t a, int32_t b) {
    if (b == 0) return a;
    if (a == INT32_MIN && b == -1) return 0;
    return a % b;
}

}  // namespace

void cc_machine_init(cc_machine* m, uint8_t* stack, uint32_t stack_bytes, uint8_t* image, uint32_t image_bytes,
                     cc_code* code) {
    std::memset(m, 0, sizeof *m);
    cc_machine_map(m, CC_STACK_BASE, stack_bytes, stack, true);
    cc_machine_map(m, CC_IMAGE_BASE, image_bytes, image, true);
    m->code = code;
}

bool cc_machine_map(cc_machine* m, uint32_t base, uint32_t size, uint8_t* host, bool writable) {
    if (m->region_count >= CC_MAX_REGIONS) return false;
    m->regions[m->region_count++] = cc_region{base, size, host, static_cast<uint8_t>(writable ? 1 : 0)};
    return true;
}

uint8_t* cc_mem_map(cc_machine* m, uint32_t address, uint32_t width, bool write) {
    const uint32_t count = m->region_count < CC_MAX_REGIONS ? m->region_count : CC_MAX_REGIONS;
    for (uint32_t i = 0; i < count; i++) {
        const cc_region& r = m->regions[i];
        if (!holds(r.base, r.size, address, width)) continue;
        if (write && !r.writable) break;
        return r.host + (address - r.base);
    }
    m->error = write ? CC_BAD_WRITE : CC_BAD_READ;
    m->fault_address = address;
    return nullptr;
}

namespace {
const void* const* vm_handlers = nullptr;
}  // namespace

namespace {

// Writes to sp go through CC_OP_SPWRITE, which forgets the cached stack
// pointer; jumps that link nothing through CC_OP_J; word accesses at sp +
// offset through CC_OP_LWSP and CC_OP_SWSP.
uint8_t handler_kind(const cc_op& op) {
    if (op.kind >= CC_OP_COUNT) return CC_OP_ILLEGAL;
    if (op.rd == 2) return CC_OP_SPWRITE;
    if (op.kind == CC_OP_JAL && op.rd == CC_DISCARD) return CC_OP_J;
    if (op.kind == CC_OP_LW && op.rs1 == 2) return CC_OP_LWSP;
    if (op.kind == CC_OP_SW && op.rs1 == 2) return CC_OP_SWSP;
    return op.kind;
}

// A comparison into a register followed by a branch on that register against
// zero (the compiler's conditions), or a link-table load. Both instructions
// still count and write as two.
uint8_t fused_kind(const cc_op& op, const cc_op& next) {
    // auipc r and lw r from r: the compiler's load of a link-table entry.
    if (op.kind == CC_OP_AUIPC && next.kind == CC_OP_LW && op.rd != CC_DISCARD && op.rd != 2 && next.rd == op.rd &&
        next.rs1 == op.rd)
        return CC_OP_AUIPC_LW;
    if (next.kind != CC_OP_BEQ && next.kind != CC_OP_BNE) return 0;
    if (op.rd == CC_DISCARD || op.rd == 2 || next.rs1 != op.rd || next.rs2 != 0) return 0;
    const bool eq = next.kind == CC_OP_BEQ;
    switch (op.kind) {
        case CC_OP_SLT: return eq ? CC_OP_SLT_BEQZ : CC_OP_SLT_BNEZ;
        case CC_OP_SLTU: return eq ? CC_OP_SLTU_BEQZ : CC_OP_SLTU_BNEZ;
        case CC_OP_SLTIU: return eq ? CC_OP_SLTIU_BEQZ : CC_OP_SLTIU_BNEZ;
        case CC_OP_XORI: return eq ? CC_OP_XORI_BEQZ : CC_OP_XORI_BNEZ;
        default: return 0;
    }
}

}  // namespace

const void* cc_vm_handler(const cc_op& op, const cc_op* next) {
    // A run without a machine only hands out its table of handlers.
    static const void* const* const table = (cc_vm_run(nullptr, 0, nullptr, 0, 0), vm_handlers);
    if (next && op.kind < CC_OP_COUNT)
        if (const uint8_t fused = fused_kind(op, *next)) return table[fused];
    return table[handler_kind(op)];
}

uint32_t cc_vm_run(cc_machine* m, uint32_t entry, const uint32_t* args, int arg_count, uint64_t budget) {
    static const void* const handlers[CC_OP_COUNT] = {
#define CC_OP_LABEL(name) &&op_##name,
        CC_OP_LIST(CC_OP_LABEL)
#undef CC_OP_LABEL
    };
    if (!m) {
        vm_handlers = handlers;
        return 0;
    }
    m->error = nullptr;
    m->fault_address = 0;
    m->fault_pc = 0;
    m->executed = 0;

    // x[32] takes the writes meant for x0.
    uint32_t x[33] = {};
    x[1] = CC_RETURN_ADDRESS;
    const uint32_t count = m->region_count < CC_MAX_REGIONS ? m->region_count : CC_MAX_REGIONS;
    const cc_region none{0, 0, nullptr, 0};
    const cc_region r0 = count > 0 ? m->regions[0] : none;
    const cc_region r1 = count > 1 ? m->regions[1] : none;
    x[2] = r0.base + r0.size - 16;
    if (arg_count > CC_MAX_ARGS) arg_count = CC_MAX_ARGS;
    for (int i = 0; i < arg_count; i++) x[10 + i] = args[i];

    // Highest offset at which each region holds an access of 1, 2 or 4
    // bytes (negative: none fits).
    const int64_t lim1[5] = {0, int64_t{r1.size} - 1, int64_t{r1.size} - 2, 0, int64_t{r1.size} - 4};
    // The stack inline: offsets below len0[width] hold an access; stores use
    // wlen0, which is 0 when the stack is not writable.
    const uint32_t len0[5] = {0, r0.size, r0.size >= 2 ? r0.size - 1 : 0, 0, r0.size >= 4 ? r0.size - 3 : 0};
    const uint32_t wlen0[5] = {0, r0.writable ? len0[1] : 0, r0.writable ? len0[2] : 0, 0, r0.writable ? len0[4] : 0};
    const uint32_t base0 = r0.base, base1 = r1.base;
    uint8_t* const host0 = r0.host;
    // The stack pointer's host address, and the bound below which a c.lwsp
    // or c.swsp offset from it stays inside the (writable) stack; the bound is
    // 0 until an access finds sp in the stack, and instructions that write sp
    // clear it (CC_OP_SPWRITE).
    uint8_t* sp_host = host0;
    uint32_t sp_lim = 0;
    uint8_t* const host1 = r1.host;

    // The instruction stream: `op` walks an array of decoded instructions
    // (the decoded code, or a one-instruction window decoded from memory),
    // entry i + 1 one parcel after entry i. Running off either array's end
    // reaches a CC_OP_REFETCH entry.
    cc_code* code = m->code;
    const cc_op* code_ops = nullptr;
    uint32_t cached = 0;      // the decoded code serves offsets below this
    uint32_t code_limit = 0;  // stores below this offset of region 1 change code
    uint32_t code_words = 0;  // words at offsets below this lie in the decoded code
    // The decoded code holds even offsets only; an odd entry keeps every later
    // target odd, so such a run decodes from memory throughout.
    if (code && code->image == r1.host && code->code_limit <= r1.size && !((entry - r1.base) & 1) &&
        !code->stale.load(std::memory_order_relaxed)) {
        code_ops = code->ops;
        cached = 2 * code->op_count;
        code_limit = code->code_limit;
        code_words = code_limit >= 4 ? code_limit - 3 : 0;
    }
    cc_op window[3];
    window[1] = window[2] = cc_op{CC_OP_REFETCH, CC_DISCARD, 0, 0, 0};
    window[1].handler = window[2].handler = handlers[CC_OP_REFETCH];
    const cc_op* op = window;
    uint32_t off = entry - r1.base;  // offset of the next instruction, where one is computed
    // The budget: a straight-line run of the decoded code is charged whole
    // when it is entered (when the budget holds all of it and one more), so
    // at instruction `op` of a run the budget left in instruction terms is
    // left + op->rest. Otherwise, and for code decoded from memory, the
    // instructions are charged one at a time (window entries have rest 1).
    uint64_t left = budget;
    uint32_t address = 0;
    uint8_t* p;

    auto map_rest = [m, count](uint32_t a, uint32_t width, bool write) -> uint8_t* {
        for (uint32_t i = 2; i < count; i++) {
            const cc_region& r = m->regions[i];
            if (!holds(r.base, r.size, a, width)) continue;
            if (write && !r.writable) return nullptr;
            return r.host + (a - r.base);
        }
        return nullptr;
    };

#define HERE() (op->at)
#define DISPATCH() goto * op->handler
    // The access maps: the stack and the image inline, the other regions in
    // order after them. A store into decoded code drops the decoded form;
    // the instruction being run moves to the window, charged on its own, so
    // that the next one is fetched from memory.
#define READ_MAP(width)                                   \
    do {                                                  \
        if (address - base0 < len0[width])                \
            p = host0 + (address - base0);                \
        else if (int64_t{address - base1} <= lim1[width]) \
            p = host1 + (address - base1);                \
        else if (!(p = map_rest(address, width, false)))  \
            goto fault_read;                              \
    } while (0)
#define WRITE_MAP(width)                                         \
    do {                                                         \
        if (address - base0 < wlen0[width]) {                    \
            p = host0 + (address - base0);                       \
        } else if (address - base0 < len0[width]) {              \
            goto fault_write;                                    \
        } else if (int64_t{address - base1} <= lim1[width]) {    \
            if (!r1.writable) goto fault_write;                  \
            p = host1 + (address - base1);                       \
            if (address - base1 < code_limit) {                  \
                code->stale.store(1, std::memory_order_relaxed); \
                cached = 0;                                      \
                code_limit = 0;                                  \
                left += op->rest - 1;                            \
                window[0] = *op;                                 \
                window[0].rest = 1;                              \
                window[0].target = nullptr;                      \
                window[0].handler = handlers[handler_kind(*op)]; \
                window[1].at = window[0].at + 2;                 \
                window[2].at = window[0].at + 4;                 \
                op = window;                                     \
            }                                                    \
        } else if (!(p = map_rest(address, width, true))) {      \
            goto fault_write;                                    \
        }                                                        \
    } while (0)
    // Continue at `off`, the start of a run: in the decoded code when the
    // budget holds the whole run, else one instruction decoded from memory.
#define ENTER()                         \
    do {                                \
        if (off < cached) {             \
            op = code_ops + (off >> 1); \
            if (left > op->rest) {      \
                left -= op->rest;       \
                DISPATCH();             \
            }                           \
        }                               \
        goto fetch;                     \
    } while (0)
    // The next instruction of the run, `parcels` 16-bit parcels on.
#define NEXT(parcels)    \
    do {                 \
        op += (parcels); \
        DISPATCH();      \
    } while (0)
    // Caches sp for the next stack accesses when it lies in the writable stack.
#define SP_FIND()                                                       \
    do {                                                                \
        const uint32_t sp_off = x[2] - base0;                           \
        if (r0.writable && sp_off < r0.size && r0.size - sp_off >= 4) { \
            sp_host = host0 + sp_off;                                   \
            sp_lim = r0.size - sp_off - 3;                              \
        }                                                               \
    } while (0)
    // A jump or taken branch, or the way on after a helper: straight to the
    // op's decoded target (for a jalr the instruction after it) when it has
    // one and the budget holds the target's run, else through ENTER at
    // `fallback`.
#define GO(fallback)                        \
    do {                                    \
        if (const cc_op* to = op->target) { \
            if (left > to->rest) {          \
                left -= to->rest;           \
                op = to;                    \
                DISPATCH();                 \
            }                               \
        }                                   \
        off = (fallback);                   \
        ENTER();                            \
    } while (0)
#define R1 x[op->rs1]
#define R2 x[op->rs2]
#define RD x[op->rd]
#define IMM static_cast<uint32_t>(op->imm)
    // A taken branch leaves its run: what the run charged past it comes back.
#define BRANCH(cond)          \
    do {                      \
        if (!(cond)) NEXT(2); \
        left += op->rest - 1; \
        GO(HERE() + IMM);     \
    } while (0)

    ENTER();

fetch:
    if (left == 0) goto out_of_budget;
    if (!(off < r1.size && r1.size - off > 3)) goto fault_jump;
    window[0] = cc_decode(load32(r1.host + off));
    window[0].rest = 1;
    window[0].at = off;
    window[0].handler = handlers[handler_kind(window[0])];
    window[1].at = off + 2;
    window[2].at = off + 4;
    left--;
    op = window;
    DISPATCH();

op_REFETCH:
    off = HERE();
    ENTER();

op_LB:
    address = R1 + IMM;
    READ_MAP(1);
    RD = static_cast<uint32_t>(static_cast<int8_t>(*p));
    NEXT(2);
op_LH:
    address = R1 + IMM;
    READ_MAP(2);
    RD = static_cast<uint32_t>(static_cast<int16_t>(load16(p)));
    NEXT(2);
op_LW:
    address = R1 + IMM;
    READ_MAP(4);
    RD = load32(p);
    NEXT(2);
op_LBU:
    address = R1 + IMM;
    READ_MAP(1);
    RD = *p;
    NEXT(2);
op_LHU:
    address = R1 + IMM;
    READ_MAP(2);
    RD = load16(p);
    NEXT(2);
op_ADDI:
    RD = R1 + IMM;
    NEXT(2);
op_SLLI:
    RD = R1 << op->imm;
    NEXT(2);
op_SLTI:
    RD = static_cast<int32_t>(R1) < op->imm;
    NEXT(2);
op_SLTIU:
    RD = R1 < IMM;
    NEXT(2);
op_XORI:
    RD = R1 ^ IMM;
    NEXT(2);
op_SRLI:
    RD = R1 >> op->imm;
    NEXT(2);
op_SRAI:
    RD = static_cast<uint32_t>(static_cast<int32_t>(R1) >> op->imm);
    NEXT(2);
op_ORI:
    RD = R1 | IMM;
    NEXT(2);
op_ANDI:
    RD = R1 & IMM;
    NEXT(2);
op_AUIPC:
    RD = base1 + HERE() + IMM;
    NEXT(2);
op_SB:
    address = R1 + IMM;
    WRITE_MAP(1);
    *p = static_cast<uint8_t>(R2);
    NEXT(2);
op_SH:
    address = R1 + IMM;
    WRITE_MAP(2);
    store16(p, static_cast<uint16_t>(R2));
    NEXT(2);
op_SW:
    address = R1 + IMM;
    WRITE_MAP(4);
    store32(p, R2);
    NEXT(2);
op_ADD:
    RD = R1 + R2;
    NEXT(2);
op_SUB:
    RD = R1 - R2;
    NEXT(2);
op_SLL:
    RD = R1 << (R2 & 31);
    NEXT(2);
op_SLT:
    RD = static_cast<int32_t>(R1) < static_cast<int32_t>(R2);
    NEXT(2);
op_SLTU:
    RD = R1 < R2;
    NEXT(2);
op_XOR:
    RD = R1 ^ R2;
    NEXT(2);
op_SRL:
    RD = R1 >> (R2 & 31);
    NEXT(2);
op_SRA:
    RD = static_cast<uint32_t>(static_cast<int32_t>(R1) >> (R2 & 31));
    NEXT(2);
op_OR:
    RD = R1 | R2;
    NEXT(2);
op_AND:
    RD = R1 & R2;
    NEXT(2);
op_MUL:
    RD = R1 * R2;
    NEXT(2);
op_MULH:
    RD = static_cast<uint32_t>(
        static_cast<uint64_t>(int64_t{static_cast<int32_t>(R1)} * int64_t{static_cast<int32_t>(R2)}) >> 32);
    NEXT(2);
op_MULHSU:
    RD = static_cast<uint32_t>(static_cast<uint64_t>(int64_t{static_cast<int32_t>(R1)} * int64_t{R2}) >> 32);
    NEXT(2);
op_MULHU:
    RD = static_cast<uint32_t>((uint64_t{R1} * uint64_t{R2}) >> 32);
    NEXT(2);
op_DIV:
    RD = static_cast<uint32_t>(div_signed(static_cast<int32_t>(R1), static_cast<int32_t>(R2)));
    NEXT(2);
op_DIVU:
    RD = R2 ? R1 / R2 : 0xFFFFFFFFu;
    NEXT(2);
op_REM:
    RD = static_cast<uint32_t>(rem_signed(static_cast<int32_t>(R1), static_cast<int32_t>(R2)));
    NEXT(2);
op_REMU:
    RD = R2 ? R1 % R2 : R1;
    NEXT(2);
op_LUI:
    RD = IMM;
    NEXT(2);
op_BEQ:
    BRANCH(R1 == R2);
op_BNE:
    BRANCH(R1 != R2);
op_BLT:
    BRANCH(static_cast<int32_t>(R1) < static_cast<int32_t>(R2));
op_BGE:
    BRANCH(static_cast<int32_t>(R1) >= static_cast<int32_t>(R2));
op_BLTU:
    BRANCH(R1 < R2);
op_BGEU:
    BRANCH(R1 >= R2);
op_JALR : {
    const uint32_t target = (R1 + IMM) & ~1u;
    if (target == CC_RETURN_ADDRESS) {
        m->executed = budget - (left + op->rest);
        return x[10];
    }
    const uint32_t link = base1 + HERE() + 4;
    if (target - CC_HELPER_BASE < 4 * CC_HELPER_COUNT) {
        x[10] = cc_helper_call(static_cast<int>((target - CC_HELPER_BASE) / 4), x[10], x[11], x[12], x[13]);
        RD = link;
        GO(HERE() + 4);
    }
    RD = link;
    off = target - base1;
    ENTER();
}
op_JAL:
    RD = base1 + HERE() + 4;
    GO(HERE() + IMM);
    // Word loads and stores at sp + offset: through the cached sp while the
    // offset is inside the stack, else mapped as any access.
#define SP_LOAD(parcels)                \
    do {                                \
        if (IMM < sp_lim) {             \
            RD = load32(sp_host + IMM); \
            NEXT(parcels);              \
        }                               \
        SP_FIND();                      \
        address = x[2] + IMM;           \
        READ_MAP(4);                    \
        RD = load32(p);                 \
        NEXT(parcels);                  \
    } while (0)
#define SP_STORE(parcels)               \
    do {                                \
        if (IMM < sp_lim) {             \
            store32(sp_host + IMM, R2); \
            NEXT(parcels);              \
        }                               \
        SP_FIND();                      \
        address = x[2] + IMM;           \
        WRITE_MAP(4);                   \
        store32(p, R2);                 \
        NEXT(parcels);                  \
    } while (0)
op_CLWSP:
    SP_LOAD(1);
op_CSWSP:
    SP_STORE(1);
op_LWSP:
    SP_LOAD(2);
op_SWSP:
    SP_STORE(2);
    // A comparison and the branch on it against zero after it, as one: the
    // comparison's result is written, then the branch (op + 2) is taken or not.
#define FUSED(name, value, on_zero)         \
    op_##name : {                           \
        const uint32_t v = (value);         \
        RD = v;                             \
        op += 2;                            \
        if ((v == 0) != (on_zero)) NEXT(2); \
        left += op->rest - 1;               \
        GO(HERE() + IMM);                   \
    }
    FUSED(SLT_BEQZ, static_cast<int32_t>(R1) < static_cast<int32_t>(R2), true)
    FUSED(SLT_BNEZ, static_cast<int32_t>(R1) < static_cast<int32_t>(R2), false)
    FUSED(SLTU_BEQZ, R1 < R2, true)
    FUSED(SLTU_BNEZ, R1 < R2, false)
    FUSED(SLTIU_BEQZ, R1 < IMM, true)
    FUSED(SLTIU_BNEZ, R1 < IMM, false)
    FUSED(XORI_BEQZ, R1 ^ IMM, true)
    FUSED(XORI_BNEZ, R1 ^ IMM, false)
#undef FUSED
    // auipc r; lw r, k(r) reading a word of the decoded code (the link table):
    // the word straight from the image, which no store has changed while the
    // decoded code is in use. Anywhere else the two run one by one.
op_AUIPC_LW : {
    const uint32_t word = HERE() + IMM + static_cast<uint32_t>(op[2].imm);
    if (word < code_words && base1 + word - base0 >= len0[4]) {
        RD = load32(host1 + word);
        op += 4;
        DISPATCH();
    }
    RD = base1 + HERE() + IMM;
    NEXT(2);
}
op_SPWRITE:
    sp_lim = 0;
    goto* handlers[op->kind];
op_J:
    GO(HERE() + IMM);
op_ILLEGAL:
    m->error = CC_ILLEGAL;
    m->executed = budget - (left + op->rest);
    m->fault_pc = base1 + HERE();
    return 0;

fault_read:
    m->error = CC_BAD_READ;
    m->executed = budget - (left + op->rest);
    m->fault_address = address;
    m->fault_pc = base1 + HERE();
    return 0;
fault_write:
    m->error = CC_BAD_WRITE;
    m->executed = budget - (left + op->rest);
    m->fault_address = address;
    m->fault_pc = base1 + HERE();
    return 0;
fault_jump:
    m->error = CC_BAD_JUMP;
    m->executed = budget - left;
    m->fault_pc = base1 + off;
    return 0;
out_of_budget:
    m->error = CC_TOO_LONG;
    m->executed = budget;
    m->fault_pc = base1 + off;
    return 0;

#undef HERE
#undef DISPATCH
#undef READ_MAP
#undef WRITE_MAP
#undef ENTER
#undef NEXT
#undef R1
#undef R2
#undef RD
#undef IMM
#undef BRANCH
#undef SP_FIND
#undef GO
#undef SP_LOAD
#undef SP_STORE
}
