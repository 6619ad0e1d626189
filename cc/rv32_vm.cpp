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

uint32_t cc_vm_run(cc_machine* m, uint32_t entry, const uint32_t* args, int arg_count, uint64_t budget) {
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
    const int64_t lim0[5] = {0, int64_t{r0.size} - 1, int64_t{r0.size} - 2, 0, int64_t{r0.size} - 4};
    const int64_t lim1[5] = {0, int64_t{r1.size} - 1, int64_t{r1.size} - 2, 0, int64_t{r1.size} - 4};

    // The instruction stream: `op` walks an array of decoded instructions
    // whose entry 0 is at image offset `ops_off` (the decoded code, or a
    // one-instruction window decoded from memory), entry i at ops_off + 2i.
    // Running off either array's end reaches a CC_OP_REFETCH entry.
    cc_code* code = m->code;
    const cc_op* code_ops = nullptr;
    uint32_t cached = 0;      // the decoded code serves offsets below this
    uint32_t code_limit = 0;  // stores below this offset of region 1 change code
    // The decoded code holds even offsets only; an odd entry keeps every later
    // target odd, so such a run decodes from memory throughout.
    if (code && code->image == r1.host && code->code_limit <= r1.size && !((entry - r1.base) & 1) &&
        !code->stale.load(std::memory_order_relaxed)) {
        code_ops = code->ops;
        cached = 2 * code->op_count;
        code_limit = code->code_limit;
    }
    cc_op window[3];
    window[1] = window[2] = cc_op{CC_OP_REFETCH, CC_DISCARD, 0, 0, 0};
    const cc_op* ops = window;
    uint32_t ops_off = 0;
    const cc_op* op = window;
    uint32_t off = entry - r1.base;  // offset of the next instruction, where one is computed
    uint64_t left = budget;
    uint32_t address = 0;
    uint8_t* p;

    static const void* const handlers[CC_OP_COUNT] = {
#define CC_OP_LABEL(name) &&op_##name,
        CC_OP_LIST(CC_OP_LABEL)
#undef CC_OP_LABEL
    };

    auto map_rest = [m, count](uint32_t a, uint32_t width, bool write) -> uint8_t* {
        for (uint32_t i = 2; i < count; i++) {
            const cc_region& r = m->regions[i];
            if (!holds(r.base, r.size, a, width)) continue;
            if (write && !r.writable) return nullptr;
            return r.host + (a - r.base);
        }
        return nullptr;
    };

#define HERE() (ops_off + 2 * static_cast<uint32_t>(op - ops))
    // The access maps: the stack and the image inline, the other regions in
    // order after them. A store into decoded code drops the decoded form;
    // the instruction being run moves to the window so that the next one is
    // fetched from memory.
#define READ_MAP(width)                                     \
    do {                                                    \
        if (int64_t{address - r0.base} <= lim0[width])      \
            p = r0.host + (address - r0.base);              \
        else if (int64_t{address - r1.base} <= lim1[width]) \
            p = r1.host + (address - r1.base);              \
        else if (!(p = map_rest(address, width, false)))    \
            goto fault_read;                                \
    } while (0)
#define WRITE_MAP(width)                                         \
    do {                                                         \
        if (int64_t{address - r0.base} <= lim0[width]) {         \
            if (!r0.writable) goto fault_write;                  \
            p = r0.host + (address - r0.base);                   \
        } else if (int64_t{address - r1.base} <= lim1[width]) {  \
            if (!r1.writable) goto fault_write;                  \
            p = r1.host + (address - r1.base);                   \
            if (address - r1.base < code_limit) {                \
                code->stale.store(1, std::memory_order_relaxed); \
                cached = 0;                                      \
                code_limit = 0;                                  \
                ops_off = HERE();                                \
                window[0] = *op;                                 \
                ops = op = window;                               \
            }                                                    \
        } else if (!(p = map_rest(address, width, true))) {      \
            goto fault_write;                                    \
        }                                                        \
    } while (0)
    // Continue at `off`: in the decoded code, or decoded from memory.
#define JUMP()                          \
    do {                                \
        if (off < cached) {             \
            ops = code_ops;             \
            ops_off = 0;                \
            op = code_ops + (off >> 1); \
            goto* handlers[op->kind];   \
        }                               \
        goto fetch;                     \
    } while (0)
    // The next instruction in line, `parcels` 16-bit parcels on.
#define NEXT(parcels)                             \
    do {                                          \
        op += (parcels);                          \
        if (--left == 0) goto out_of_budget_here; \
        goto* handlers[op->kind];                 \
    } while (0)
    // A jump to `off`, counted first.
#define JUMP_NEXT()                          \
    do {                                     \
        if (--left == 0) goto out_of_budget; \
        JUMP();                              \
    } while (0)
#define R1 x[op->rs1]
#define R2 x[op->rs2]
#define RD x[op->rd]
#define IMM static_cast<uint32_t>(op->imm)
#define BRANCH(cond)          \
    do {                      \
        if (!(cond)) NEXT(2); \
        off = HERE() + IMM;   \
        JUMP_NEXT();          \
    } while (0)

    if (budget == 0) goto out_of_budget;
    JUMP();

fetch:
    if (!(off < r1.size && r1.size - off > 3)) goto fault_jump;
    window[0] = cc_decode(load32(r1.host + off));
    ops = op = window;
    ops_off = off;
    goto* handlers[op->kind];

op_REFETCH:
    off = HERE();
    JUMP();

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
    RD = r1.base + HERE() + IMM;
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
        m->executed = budget - left;
        return x[10];
    }
    const uint32_t link = r1.base + HERE() + 4;
    if (target - CC_HELPER_BASE < 4 * CC_HELPER_COUNT) {
        x[10] = cc_helper_call(static_cast<int>((target - CC_HELPER_BASE) / 4), x[10], x[11], x[12], x[13]);
        RD = link;
        NEXT(2);
    }
    RD = link;
    off = target - r1.base;
    JUMP_NEXT();
}
op_JAL:
    off = HERE();
    RD = r1.base + off + 4;
    off += IMM;
    JUMP_NEXT();
op_CLWSP:
    address = x[2] + IMM;
    READ_MAP(4);
    RD = load32(p);
    NEXT(1);
op_CSWSP:
    address = x[2] + IMM;
    WRITE_MAP(4);
    store32(p, R2);
    NEXT(1);
op_ILLEGAL:
    m->error = CC_ILLEGAL;
    m->executed = budget - left;
    m->fault_pc = r1.base + HERE();
    return 0;

fault_read:
    m->error = CC_BAD_READ;
    m->executed = budget - left;
    m->fault_address = address;
    m->fault_pc = r1.base + HERE();
    return 0;
fault_write:
    m->error = CC_BAD_WRITE;
    m->executed = budget - left;
    m->fault_address = address;
    m->fault_pc = r1.base + HERE();
    return 0;
fault_jump:
    m->error = CC_BAD_JUMP;
    m->executed = budget - left;
    m->fault_pc = r1.base + off;
    return 0;
out_of_budget_here:
    off = HERE();
out_of_budget:
    m->error = CC_TOO_LONG;
    m->executed = budget - left;
    m->fault_pc = r1.base + off;
    return 0;

#undef HERE
#undef READ_MAP
#undef WRITE_MAP
#undef JUMP
#undef NEXT
#undef JUMP_NEXT
#undef R1
#undef R2
#undef RD
#undef IMM
#undef BRANCH
}
