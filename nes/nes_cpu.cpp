// 6502 core with threaded dispatch: every opcode handler accounts its cycles and
// jumps straight to the next opcode's handler while budget remains. Registers and
// flags live in locals during a slice; N and Z are kept as two result values so
// that both can be set at once.
#include "nes_cpu.h"

#include <cstring>

// While run_slice runs, its locals hold the registers, and pc, a, x, y, s and p here are stale
// until it ends. The burn, total, jammed and irq_pending fields are used in place.
static nes_cpu cpu;              // the live context
// A write to one unmapped page can be read back through another at the same offset.
static uint8_t scratch[0x1000];  // every unmapped page points here
static uint8_t* ram = scratch;   // page 0 (2 KB)
// Tested between instructions, so a memory handler that sets it to 0 ends the slice once the
// current instruction is done. A positive value also tells nes_cpu_irq that a slice is running.
static int budget;               // cycles left in the running slice

void nes_cpu_context_set(const nes_cpu* context) {
    cpu = *context;
    // Replacing null pages here lets page_byte index the table without a null test on every
    // access.
    for (auto& page : cpu.pages)
        if (!page) page = scratch;
    ram = cpu.pages[0];
}

nes_cpu* nes_cpu_context_get(nes_cpu* out) {
    *out = cpu;
    // Undoes the substitution made by nes_cpu_context_set, so the caller sees unmapped pages as
    // null again.
    for (auto& page : out->pages)
        if (page == scratch) page = nullptr;
    return out;
}

// Page 0 holds 2 KB and mirrors it through $0FFF on every path.
static inline uint8_t* page_byte(uint32_t a) {
    // $0801 becomes ram[1]; going through the page table with a 12-bit offset would run past the 2
    // KB.
    if (a < 0x1000) return ram + (a & 0x7FF);
    return cpu.pages[a >> 12] + (a & 0xFFF);
}

// Opcodes, operand bytes and vectors come straight from the page table and do not trigger read
// handlers. The mask makes a 16-bit fetch at $FFFF take its high byte from $0000.
static inline uint8_t fetch(uint32_t a) { return *page_byte(a & 0xFFFF); }

static inline uint32_t fetch16(uint32_t a) { return fetch(a) | (fetch(a + 1) << 8); }

// Goes around the read handlers, so looking at a register address has no side effect.
uint8_t nes_cpu_peek(uint32_t address) { return fetch(address); }

// RAM is tested first, then the handler table, where the first matching range wins. Addresses from
// $8000 up skip the table and read their page directly. The address is not masked here, so it must
// already lie within 16 bits.
uint8_t nes_cpu_read(uint32_t a) {
    if (a < 0x800) return ram[a];
    if (a < 0x8000 && cpu.reads) {
        for (const nes_handler* h = cpu.reads; h->first != NES_HANDLER_END; ++h)
            if (a >= h->first && a <= h->last) return uint8_t(h->read(a));
    }
    return *page_byte(a);
}

static inline void write(uint32_t a, uint8_t v) {
    if (a < 0x800) {
        ram[a] = v;
        return;
    }
    // Unlike reads, writes from $8000 up are offered to the handlers too. Without a match the byte
    // is stored in the mapped page, whatever that page is.
    if (cpu.writes) {
        for (const nes_handler* h = cpu.writes; h->first != NES_HANDLER_END; ++h)
            if (a >= h->first && a <= h->last) {
                h->write(a, v);
                return;
            }
    }
    *page_byte(a) = v;
}

// Uses the context's stack pointer, so it is for use between slices; inside run_slice, PUSH does
// the same on the local copy. The pointer wraps within page 1.
static inline void push(uint8_t v) {
    ram[0x100 + cpu.s] = v;
    cpu.s = uint8_t(cpu.s - 1);
}

// Interrupt entry between slices: push PC and P (B clear), set I, load the vector.
static void interrupt_enter(uint32_t vector) {
    push(uint8_t(cpu.pc >> 8));
    push(uint8_t(cpu.pc));
    push(uint8_t((cpu.p & ~NES_FLAG_B) | NES_FLAG_U));
    cpu.p |= NES_FLAG_I;
    cpu.pc = fetch16(vector);
    // No slice is running to charge, so the 7 cycles are taken from the budget of the next one.
    cpu.burn += 7;
}

// Must be called between slices: during one, the locals written back at its end would overwrite
// the new pc, s and p.
void nes_cpu_nmi() {
    if (cpu.jammed) return;
    interrupt_enter(0xFFFA);
}

void nes_cpu_irq(uint8_t source) {
    if (cpu.jammed) return;
    // Raised by a register access while an instruction runs: the registers live in
    // the running slice, which ends after this instruction; the next one takes it.
    if (budget > 0) {
        cpu.irq_pending |= source;
        budget = 0;
        return;
    }
    if (cpu.p & NES_FLAG_I) {
        cpu.irq_pending |= source;
        return;
    }
    interrupt_enter(0xFFFE);
}

// Withdraws the named sources and leaves the others pending.
void nes_cpu_irq_ack(uint8_t source) { cpu.irq_pending &= uint8_t(~source); }

// A board's timed event: called once this many more cycles have run.
static void (*event_fn)();
// Counted down by the cycles the slices really ran, so it can drop below zero when the last
// instruction overshoots.
static int event_in;

void nes_cpu_event_set(int cycles, void (*fn)()) {
    // One still waiting (its slice ended early) happens now rather than never.
    if (void (*late)() = event_fn) {
        // Cleared before the call, so that late() setting an event of its own does not find itself
        // still waiting and recurse.
        event_fn = nullptr;
        late();
    }
    event_fn = fn;
    event_in = cycles;
}

void nes_cpu_reset() {
    // A waiting event is dropped here, not run as nes_cpu_event_set would do.
    event_fn = nullptr;
    cpu.p = 0x26;
    cpu.jammed = 0;
    cpu.irq_pending = 0;
    // Reads the vector through the page table, so a context must have been set before the reset.
    cpu.pc = fetch16(0xFFFC);
    // Replaces any burn still owed. A, X, Y, S and the cycle total keep their values.
    cpu.burn = 6;
}

// Cycles added while a slice runs are not taken from it; the next slice pays them before its first
// instruction.
void nes_cpu_burn(int cycles) { cpu.burn += cycles; }

void nes_cpu_slice_end() { budget = 0; }

// The total grows as instructions finish, so a handler called in the middle of one does not yet
// see its base cycles. Clear it between slices only, since run_slice returns the difference from
// its starting total.
uint32_t nes_cpu_cycles(int clear) {
    uint32_t t = cpu.total;
    if (clear) cpu.total = 0;
    return t;
}

static int run_slice(int n);

// Splits the run at a due event. With n = 100 and event_in = 30, the first slice may end at 32
// because instructions are not cut short; the event is then called and a second slice gets the
// remaining 68.
int nes_cpu_execute(int n) {
    // An event due exactly at n is left for later. If event_in has reached 0 or less by the next
    // call, the slice of that length runs nothing and the event fires first.
    if (!event_fn || event_in >= n) {
        const int ran = run_slice(n);
        if (event_fn) event_in -= ran;
        return ran;
    }
    const int ran = run_slice(event_in);
    event_in -= ran;
    if (event_in > 0) return ran;  // the slice ended early; the event waits for the next
    void (*fn)() = event_fn;
    // Cleared first, so fn can set its next event without nes_cpu_event_set treating this one as
    // late.
    event_fn = nullptr;
    fn();
    return ran + run_slice(n - ran);
}

// Runs until the budget is used up and returns the cycles spent, burn included. The result can
// exceed n: a 4-cycle load started with 1 cycle left overshoots by 3. It is smaller than n when
// the slice is ended early.
static int run_slice(int n) {
    if (n <= 0) return 0;
    const uint32_t start = cpu.total;
    budget = n;
    if (cpu.burn > 0) {
        // Burn may outlast the slice: 513 owed against n = 114 uses all 114, leaves 399 and runs
        // no instruction.
        int k = cpu.burn < n ? cpu.burn : n;
        cpu.burn -= k;
        cpu.total += uint32_t(k);
        budget -= k;
    }

    uint32_t pc = cpu.pc & 0xFFFF;
    uint8_t a = cpu.a, x = cpu.x, y = cpu.y, s = cpu.s;
    unsigned fc = cpu.p & NES_FLAG_C;
    unsigned fv = cpu.p & NES_FLAG_V;
    unsigned fd = cpu.p & NES_FLAG_D;
    unsigned fi = cpu.p & NES_FLAG_I;
    unsigned zres = (cpu.p & NES_FLAG_Z) ? 0 : 1;  // Z is set when zres is 0
    unsigned nres = cpu.p & NES_FLAG_N;            // N is bit 7 of nres
    uint8_t op;

#include "nes_cpu_dispatch.inc"

    // Indexed by the opcode byte, so the labels must stand in opcode order. Jumping to a stored
    // label address is a GNU extension to C++.
    static const void* const dispatch[256] = {NES_CPU_LABELS};

// Rebuilds the status byte with the unused bit set and B clear; PHP and BRK add B themselves.
#define P_VALUE()                                                                                                \
    uint8_t((nres & 0x80) | (fv ? NES_FLAG_V : 0) | NES_FLAG_U | (fd ? NES_FLAG_D : 0) | (fi ? NES_FLAG_I : 0) | \
            ((zres & 0xFF) ? 0 : NES_FLAG_Z) | fc)
#define P_LOAD(p)                         \
    do {                                  \
        uint8_t p_ = (p);                 \
        fc = p_ & NES_FLAG_C;             \
        fv = p_ & NES_FLAG_V;             \
        fd = p_ & NES_FLAG_D;             \
        fi = p_ & NES_FLAG_I;             \
        zres = (p_ & NES_FLAG_Z) ? 0 : 1; \
        nres = p_ & NES_FLAG_N;           \
    } while (0)
#define PUSH(v)               \
    do {                      \
        ram[0x100 + s] = (v); \
        s = uint8_t(s - 1);   \
    } while (0)
// The pointer names the next free slot, so it moves up before the read, mirroring PUSH, which
// stores first.
#define PULL() (s = uint8_t(s + 1), ram[0x100 + s])
#define NZ(r) (zres = nres = (r))
// The two counts are kept separately because a handler may zero the budget; the slice's length is
// therefore taken from total.
#define SPEND(c)          \
    do {                  \
        budget -= (c);    \
        cpu.total += (c); \
    } while (0)
// The opcode's handler starts with pc already on the operand byte. Each use expands to its own
// fetch and jump, so there is no central loop.
#define NEXT                    \
    do {                        \
        if (budget > 0) {       \
            op = fetch(pc);     \
            PC1();              \
            goto* dispatch[op]; \
        }                       \
        goto done;              \
    } while (0)
#define END(c) \
    SPEND(c);  \
    NEXT
#define SERVICE_IRQ()                           \
    do {                                        \
        cpu.irq_pending = 0;                    \
        PUSH(uint8_t(pc >> 8));                 \
        PUSH(uint8_t(pc));                      \
        PUSH(uint8_t(P_VALUE() & ~NES_FLAG_B)); \
        fi = NES_FLAG_I;                        \
        pc = fetch16(0xFFFE);                   \
        SPEND(7);                               \
    } while (0)
#define PC1() (pc = (pc + 1) & 0xFFFF)

    // Addressing modes: M_ computes ea, R_ reads the operand, W_ writes it.
    // Zero-page forms use RAM directly; indexed reads pay the page-crossing cycle
    // before their access (the _W forms used by stores and read-modify-write never do).
#define CROSS(base, ea)            \
    if (((base) ^ (ea)) & 0x100) { \
        budget -= 1;               \
        cpu.total += 1;            \
    }
// An M_ macro leaves pc behind the operand and defines ea; for immediates ea is the address of the
// operand byte itself.
#define M_IMM         \
    uint32_t ea = pc; \
    PC1();
#define R_IMM fetch(ea)
#define M_ZP                 \
    uint32_t ea = fetch(pc); \
    PC1();
// The sum wraps within page zero: $F0 plus X = $20 reads $10, not $110.
#define M_ZPX                             \
    uint32_t ea = (fetch(pc) + x) & 0xFF; \
    PC1();
#define M_ZPY                             \
    uint32_t ea = (fetch(pc) + y) & 0xFF; \
    PC1();
#define R_ZP ram[ea]
#define R_ZPX ram[ea]
#define R_ZPY ram[ea]
#define W_ZP(v) ram[ea] = (v)
#define W_ZPX(v) ram[ea] = (v)
#define W_ZPY(v) ram[ea] = (v)
#define M_ABS                  \
    uint32_t ea = fetch16(pc); \
    pc = (pc + 2) & 0xFFFF;
#define M_ABX_W                        \
    uint32_t base = fetch16(pc);       \
    pc = (pc + 2) & 0xFFFF;            \
    uint32_t ea = (base + x) & 0xFFFF; \
    (void)base;
#define M_ABY_W                        \
    uint32_t base = fetch16(pc);       \
    pc = (pc + 2) & 0xFFFF;            \
    uint32_t ea = (base + y) & 0xFFFF; \
    (void)base;
#define M_ABX M_ABX_W CROSS(base, ea)
#define M_ABY M_ABY_W CROSS(base, ea)
// X is added before the pointer is read, and a pointer at $FF takes its high byte from $00.
#define M_IZX                            \
    uint32_t z = (fetch(pc) + x) & 0xFF; \
    PC1();                               \
    uint32_t ea = ram[z] | (ram[(z + 1) & 0xFF] << 8);
// Here Y is added after the pointer is read, so the sum can cross a page, unlike in the X form.
#define M_IZY_W                                          \
    uint32_t z = fetch(pc);                              \
    PC1();                                               \
    uint32_t base = ram[z] | (ram[(z + 1) & 0xFF] << 8); \
    uint32_t ea = (base + y) & 0xFFFF;                   \
    (void)base;
#define M_IZY M_IZY_W CROSS(base, ea)
// Absolute and indirect operands may name a register, so they go through the read handlers, where
// a read can have side effects.
#define R_ABS nes_cpu_read(ea)
#define R_ABX nes_cpu_read(ea)
#define R_ABY nes_cpu_read(ea)
#define R_ABX_W nes_cpu_read(ea)
#define R_ABY_W nes_cpu_read(ea)
#define R_IZX nes_cpu_read(ea)
#define R_IZY nes_cpu_read(ea)
#define R_IZY_W nes_cpu_read(ea)
#define W_ABS(v) write(ea, (v))
#define W_ABX_W(v) write(ea, (v))
#define W_ABY_W(v) write(ea, (v))
#define W_IZX(v) write(ea, (v))
#define W_IZY_W(v) write(ea, (v))

#define OP_R(code, cyc, mode, body)    \
    op_##code : {                      \
        M_##mode uint8_t m = R_##mode; \
        body;                          \
        END(cyc);                      \
    }
// The value is evaluated after the addressing mode, so it can use ea, as HI1 does.
#define OP_W(code, cyc, mode, value) \
    op_##code : {                    \
        M_##mode W_##mode(value);    \
        END(cyc);                    \
    }
// The body changes m in place. Memory is read once and written once, with the final value.
#define OP_M(code, cyc, mode, body)    \
    op_##code : {                      \
        M_##mode uint8_t m = R_##mode; \
        body;                          \
        W_##mode(m);                   \
        END(cyc);                      \
    }
// Working out the address skips the operand bytes and charges a page crossing where the mode has
// one; the addressed byte is not read.
#define OP_NOP(code, cyc, mode) \
    op_##code : {               \
        M_##mode(void) ea;      \
        END(cyc);               \
    }
#define OP_IMP(code, cyc, body) \
    op_##code : {               \
        body;                   \
        END(cyc);               \
    }
// The offset counts from the instruction after the branch. Not taken costs 2 cycles, taken 3, and
// 4 into another page: from $80FE, an offset of +5 lands on $8103 and costs 4.
#define OP_BR(code, cond)                                        \
    op_##code : {                                                \
        int8_t off = int8_t(fetch(pc));                          \
        PC1();                                                   \
        if (cond) {                                              \
            uint32_t t = (pc + uint32_t(int32_t(off))) & 0xFFFF; \
            int c = ((t ^ pc) & 0x100) ? 4 : 3;                  \
            pc = t;                                              \
            END(c);                                              \
        }                                                        \
        END(2);                                                  \
    }
// With pc back on the opcode, a later slice meets the jam again and ends after 2 cycles. Pending
// requests are dropped so that the slice start cannot service one and leave the jam; NMI and IRQ
// are refused while jammed is set.
#define OP_JAM(code)            \
    op_##code : {               \
        pc = (pc - 1) & 0xFFFF; \
        cpu.jammed = 1;         \
        cpu.irq_pending = 0;    \
        SPEND(2);               \
        goto done;              \
    }

    // Operation bodies on the operand m.
#define LDA \
    a = m;  \
    NZ(a)
#define LDX \
    x = m;  \
    NZ(x)
#define LDY \
    y = m;  \
    NZ(y)
#define LAX    \
    a = x = m; \
    NZ(a)
#define AND \
    a &= m; \
    NZ(a)
#define ORA \
    a |= m; \
    NZ(a)
#define EOR \
    a ^= m; \
    NZ(a)
// Bit 8 of the sum is the carry. Overflow means both inputs differ in sign from the result: $50 +
// $50 = $A0 sets V and leaves C clear. The D flag is not consulted, as the NES processor has no
// decimal mode.
#define ADC_V(val)                         \
    {                                      \
        unsigned mv_ = (val);              \
        unsigned r_ = a + mv_ + fc;        \
        fv = (a ^ r_) & (mv_ ^ r_) & 0x80; \
        fc = r_ >> 8;                      \
        a = uint8_t(r_);                   \
        NZ(a);                             \
    }
#define ADC ADC_V(m)
// Subtracting is adding the complement, with carry meaning no borrow: 5 - 3 with C set is 5 + $FC
// + 1 = $102, so 2 with C set again.
#define SBC ADC_V(m ^ 0xFFu)
// Carry means the register is at least m, and equality leaves zres at 0. The register itself is
// unchanged.
#define CMP_R(reg)             \
    {                          \
        unsigned r_ = (reg)-m; \
        fc = (reg) >= m;       \
        NZ(r_ & 0xFF);         \
    }
#define CMP CMP_R(a)
#define CPX CMP_R(x)
#define CPY CMP_R(y)
// Z comes from the masked value but N and V from the operand itself, so N and Z can both end up
// set.
#define BIT       \
    zres = a & m; \
    nres = m;     \
    fv = m & 0x40
#define ASL              \
    fc = m >> 7;         \
    m = uint8_t(m << 1); \
    NZ(m)
#define LSR              \
    fc = m & 1;          \
    m = uint8_t(m >> 1); \
    NZ(m)
// The old carry has to go into t_ before fc is overwritten with the bit shifted out.
#define ROL                          \
    {                                \
        unsigned t_ = (m << 1) | fc; \
        fc = m >> 7;                 \
        m = uint8_t(t_);             \
        NZ(m);                       \
    }
#define ROR                                 \
    {                                       \
        unsigned t_ = (m >> 1) | (fc << 7); \
        fc = m & 1;                         \
        m = uint8_t(t_);                    \
        NZ(m);                              \
    }
#define INC             \
    m = uint8_t(m + 1); \
    NZ(m)
#define DEC             \
    m = uint8_t(m - 1); \
    NZ(m)
#define SLO \
    ASL;    \
    a |= m; \
    NZ(a)
#define RLA \
    ROL;    \
    a &= m; \
    NZ(a)
#define SRE \
    LSR;    \
    a ^= m; \
    NZ(a)
// The bit that ROR shifts out becomes the carry that ADC then adds.
#define RRA \
    ROR;    \
    ADC
#define DCP             \
    m = uint8_t(m - 1); \
    CMP
#define ISC             \
    m = uint8_t(m + 1); \
    SBC
// Taken from the final address, after indexing.
#define HI1 uint8_t((ea >> 8) + 1)

    // Takes a request left from before this slice ahead of its first instruction. If burn used up
    // the budget, the request waits for the next slice.
    if (fi == 0 && cpu.irq_pending && budget > 0) SERVICE_IRQ();
    NEXT;

    // clang-format off
    // --- loads, arithmetic and logic ---
    OP_R(0xA9, 2, IMM, LDA) OP_R(0xA5, 3, ZP, LDA) OP_R(0xB5, 4, ZPX, LDA) OP_R(0xAD, 4, ABS, LDA)
    OP_R(0xBD, 4, ABX, LDA) OP_R(0xB9, 4, ABY, LDA) OP_R(0xA1, 6, IZX, LDA) OP_R(0xB1, 5, IZY, LDA)
    OP_R(0xA2, 2, IMM, LDX) OP_R(0xA6, 3, ZP, LDX) OP_R(0xB6, 4, ZPY, LDX) OP_R(0xAE, 4, ABS, LDX)
    OP_R(0xBE, 4, ABY, LDX)
    OP_R(0xA0, 2, IMM, LDY) OP_R(0xA4, 3, ZP, LDY) OP_R(0xB4, 4, ZPX, LDY) OP_R(0xAC, 4, ABS, LDY)
    OP_R(0xBC, 4, ABX, LDY)
    OP_R(0x69, 2, IMM, ADC) OP_R(0x65, 3, ZP, ADC) OP_R(0x75, 4, ZPX, ADC) OP_R(0x6D, 4, ABS, ADC)
    OP_R(0x7D, 4, ABX, ADC) OP_R(0x79, 4, ABY, ADC) OP_R(0x61, 6, IZX, ADC) OP_R(0x71, 5, IZY, ADC)
    OP_R(0xE9, 2, IMM, SBC) OP_R(0xE5, 3, ZP, SBC) OP_R(0xF5, 4, ZPX, SBC) OP_R(0xED, 4, ABS, SBC)
    OP_R(0xFD, 4, ABX, SBC) OP_R(0xF9, 4, ABY, SBC) OP_R(0xE1, 6, IZX, SBC) OP_R(0xF1, 5, IZY, SBC)
    OP_R(0xEB, 2, IMM, SBC)
    OP_R(0x29, 2, IMM, AND) OP_R(0x25, 3, ZP, AND) OP_R(0x35, 4, ZPX, AND) OP_R(0x2D, 4, ABS, AND)
    OP_R(0x3D, 4, ABX, AND) OP_R(0x39, 4, ABY, AND) OP_R(0x21, 6, IZX, AND) OP_R(0x31, 5, IZY, AND)
    OP_R(0x09, 2, IMM, ORA) OP_R(0x05, 3, ZP, ORA) OP_R(0x15, 4, ZPX, ORA) OP_R(0x0D, 4, ABS, ORA)
    OP_R(0x1D, 4, ABX, ORA) OP_R(0x19, 4, ABY, ORA) OP_R(0x01, 6, IZX, ORA) OP_R(0x11, 5, IZY, ORA)
    OP_R(0x49, 2, IMM, EOR) OP_R(0x45, 3, ZP, EOR) OP_R(0x55, 4, ZPX, EOR) OP_R(0x4D, 4, ABS, EOR)
    OP_R(0x5D, 4, ABX, EOR) OP_R(0x59, 4, ABY, EOR) OP_R(0x41, 6, IZX, EOR) OP_R(0x51, 5, IZY, EOR)
    OP_R(0xC9, 2, IMM, CMP) OP_R(0xC5, 3, ZP, CMP) OP_R(0xD5, 4, ZPX, CMP) OP_R(0xCD, 4, ABS, CMP)
    OP_R(0xDD, 4, ABX, CMP) OP_R(0xD9, 4, ABY, CMP) OP_R(0xC1, 6, IZX, CMP) OP_R(0xD1, 5, IZY, CMP)
    OP_R(0xE0, 2, IMM, CPX) OP_R(0xE4, 3, ZP, CPX) OP_R(0xEC, 4, ABS, CPX)
    OP_R(0xC0, 2, IMM, CPY) OP_R(0xC4, 3, ZP, CPY) OP_R(0xCC, 4, ABS, CPY)
    OP_R(0x24, 3, ZP, BIT) OP_R(0x2C, 4, ABS, BIT)
    OP_R(0xA7, 3, ZP, LAX) OP_R(0xB7, 4, ZPY, LAX) OP_R(0xAF, 4, ABS, LAX) OP_R(0xBF, 4, ABY, LAX)
    OP_R(0xA3, 6, IZX, LAX) OP_R(0xB3, 5, IZY, LAX)
    OP_R(0x0B, 2, IMM, AND; fc = a >> 7) OP_R(0x2B, 2, IMM, AND; fc = a >> 7)
    OP_R(0x4B, 2, IMM, { unsigned t_ = a & m; fc = t_ & 1; a = uint8_t(t_ >> 1); NZ(a); })
    OP_R(0x6B, 2, IMM, {
        a = uint8_t(((a & m) >> 1) | (fc << 7));
        fc = (a >> 6) & 1;
        fv = ((a >> 6) ^ (a >> 5)) & 1;
        NZ(a);
    })
    OP_R(0x8B, 2, IMM, a = uint8_t((a | 0xEE) & x & m); NZ(a))
    OP_R(0xAB, 2, IMM, a = x = uint8_t((a | 0xEE) & m); NZ(a))
    OP_R(0xCB, 2, IMM, { unsigned t_ = (a & x) - m; fc = (a & x) >= m; x = uint8_t(t_); NZ(x); })
    OP_R(0xBB, 4, ABY, a = x = s = uint8_t(m & s); NZ(a))

    // --- stores ---
    OP_W(0x85, 3, ZP, a) OP_W(0x95, 4, ZPX, a) OP_W(0x8D, 4, ABS, a) OP_W(0x9D, 5, ABX_W, a)
    OP_W(0x99, 5, ABY_W, a) OP_W(0x81, 6, IZX, a) OP_W(0x91, 6, IZY_W, a)
    OP_W(0x86, 3, ZP, x) OP_W(0x96, 4, ZPY, x) OP_W(0x8E, 4, ABS, x)
    OP_W(0x84, 3, ZP, y) OP_W(0x94, 4, ZPX, y) OP_W(0x8C, 4, ABS, y)
    OP_W(0x87, 3, ZP, a & x) OP_W(0x97, 4, ZPY, a & x) OP_W(0x8F, 4, ABS, a & x) OP_W(0x83, 6, IZX, a & x)
    OP_W(0x93, 6, IZY_W, a & x & HI1) OP_W(0x9F, 5, ABY_W, a & x & HI1)
    OP_W(0x9E, 5, ABY_W, x & HI1) OP_W(0x9C, 5, ABX_W, y & HI1)
    op_0x9B : {
        // The stack pointer is changed first because the stored value is derived from it.
        M_ABY_W s = a & x;
        W_ABY_W(s & HI1);
        END(5);
    }

    // --- read-modify-write ---
#define RMW_SET(body, o_zp, o_zpx, o_abs, o_abx)                                      \
    OP_M(o_zp, 5, ZP, body) OP_M(o_zpx, 6, ZPX, body) OP_M(o_abs, 6, ABS, body) \
    OP_M(o_abx, 7, ABX_W, body)
// These combined operations also exist in the two indirect modes and the Y-indexed absolute mode,
// which the documented read-modify-write instructions lack.
#define RMW_UNDOC(body, o_izx, o_zp, o_abs, o_izy, o_zpx, o_aby, o_abx)              \
    OP_M(o_izx, 8, IZX, body) OP_M(o_zp, 5, ZP, body) OP_M(o_abs, 6, ABS, body) \
    OP_M(o_izy, 8, IZY_W, body) OP_M(o_zpx, 6, ZPX, body) OP_M(o_aby, 7, ABY_W, body) \
    OP_M(o_abx, 7, ABX_W, body)
    RMW_SET(ASL, 0x06, 0x16, 0x0E, 0x1E)
    RMW_SET(ROL, 0x26, 0x36, 0x2E, 0x3E)
    RMW_SET(LSR, 0x46, 0x56, 0x4E, 0x5E)
    RMW_SET(ROR, 0x66, 0x76, 0x6E, 0x7E)
    RMW_SET(DEC, 0xC6, 0xD6, 0xCE, 0xDE)
    RMW_SET(INC, 0xE6, 0xF6, 0xEE, 0xFE)
    RMW_UNDOC(SLO, 0x03, 0x07, 0x0F, 0x13, 0x17, 0x1B, 0x1F)
    RMW_UNDOC(RLA, 0x23, 0x27, 0x2F, 0x33, 0x37, 0x3B, 0x3F)
    RMW_UNDOC(SRE, 0x43, 0x47, 0x4F, 0x53, 0x57, 0x5B, 0x5F)
    RMW_UNDOC(RRA, 0x63, 0x67, 0x6F, 0x73, 0x77, 0x7B, 0x7F)
    RMW_UNDOC(DCP, 0xC3, 0xC7, 0xCF, 0xD3, 0xD7, 0xDB, 0xDF)
    RMW_UNDOC(ISC, 0xE3, 0xE7, 0xEF, 0xF3, 0xF7, 0xFB, 0xFF)
    OP_IMP(0x0A, 2, { uint8_t m = a; ASL; a = m; })
    OP_IMP(0x2A, 2, { uint8_t m = a; ROL; a = m; })
    OP_IMP(0x4A, 2, { uint8_t m = a; LSR; a = m; })
    OP_IMP(0x6A, 2, { uint8_t m = a; ROR; a = m; })

    // --- implied ---
    OP_IMP(0xAA, 2, x = a; NZ(x)) OP_IMP(0x8A, 2, a = x; NZ(a))
    OP_IMP(0xA8, 2, y = a; NZ(y)) OP_IMP(0x98, 2, a = y; NZ(a))
    OP_IMP(0xBA, 2, x = s; NZ(x)) OP_IMP(0x9A, 2, s = x)
    OP_IMP(0xE8, 2, x = uint8_t(x + 1); NZ(x)) OP_IMP(0xC8, 2, y = uint8_t(y + 1); NZ(y))
    OP_IMP(0xCA, 2, x = uint8_t(x - 1); NZ(x)) OP_IMP(0x88, 2, y = uint8_t(y - 1); NZ(y))
    OP_IMP(0x18, 2, fc = 0) OP_IMP(0x38, 2, fc = 1) OP_IMP(0xB8, 2, fv = 0)
    OP_IMP(0xD8, 2, fd = 0) OP_IMP(0xF8, 2, fd = NES_FLAG_D) OP_IMP(0x78, 2, fi = NES_FLAG_I)
    OP_IMP(0xEA, 2, (void)0)
    OP_IMP(0x48, 3, PUSH(a)) OP_IMP(0x08, 3, PUSH(uint8_t(P_VALUE() | NES_FLAG_B)))
    OP_IMP(0x68, 4, a = PULL(); NZ(a)) OP_IMP(0x28, 4, P_LOAD(PULL()))
    op_0x58 : {
        fi = 0;
        SPEND(2);
        // Checked here because the rest of the slice may run on without another look at pending
        // requests.
        if (cpu.irq_pending && budget > 0) SERVICE_IRQ();
        NEXT;
    }

    // --- undocumented NOPs ---
    OP_IMP(0x1A, 2, (void)0) OP_IMP(0x3A, 2, (void)0) OP_IMP(0x5A, 2, (void)0)
    OP_IMP(0x7A, 2, (void)0) OP_IMP(0xDA, 2, (void)0) OP_IMP(0xFA, 2, (void)0)
    OP_NOP(0x80, 2, IMM) OP_NOP(0x82, 2, IMM) OP_NOP(0x89, 2, IMM) OP_NOP(0xC2, 2, IMM)
    OP_NOP(0xE2, 2, IMM)
    OP_NOP(0x04, 3, ZP) OP_NOP(0x44, 3, ZP) OP_NOP(0x64, 3, ZP)
    OP_NOP(0x14, 4, ZPX) OP_NOP(0x34, 4, ZPX) OP_NOP(0x54, 4, ZPX) OP_NOP(0x74, 4, ZPX)
    OP_NOP(0xD4, 4, ZPX) OP_NOP(0xF4, 4, ZPX)
    OP_NOP(0x0C, 4, ABS)
    OP_NOP(0x1C, 4, ABX) OP_NOP(0x3C, 4, ABX) OP_NOP(0x5C, 4, ABX) OP_NOP(0x7C, 4, ABX)
    OP_NOP(0xDC, 4, ABX) OP_NOP(0xFC, 4, ABX)

    // --- branches ---
    OP_BR(0x10, !(nres & 0x80)) OP_BR(0x30, (nres & 0x80)) OP_BR(0x50, !fv) OP_BR(0x70, fv)
    OP_BR(0x90, !fc) OP_BR(0xB0, fc) OP_BR(0xD0, (zres & 0xFF)) OP_BR(0xF0, !(zres & 0xFF))

    // --- jumps, calls, interrupts ---
    op_0x4C : {
        pc = fetch16(pc);
        END(3);
    }
    op_0x6C : {
        uint32_t ptr = fetch16(pc);
        // The high byte comes from the same page as the low one: a pointer at $10FF reads its high
        // byte from $1000, not $1100.
        pc = fetch(ptr) | (fetch((ptr & 0xFF00) | ((ptr + 1) & 0xFF)) << 8);
        END(5);
    }
    op_0x20 : {
        uint32_t target = fetch16(pc);
        // Pushes the address of the call's last byte, not of the next instruction: a call at $8000
        // pushes $8002, and RTS adds the missing 1.
        uint32_t ret = (pc + 1) & 0xFFFF;
        PUSH(uint8_t(ret >> 8));
        PUSH(uint8_t(ret));
        pc = target;
        END(6);
    }
    op_0x60 : {
        uint32_t lo = PULL();
        uint32_t hi = PULL();
        pc = (((hi << 8) | lo) + 1) & 0xFFFF;
        END(6);
    }
    op_0x40 : {
        P_LOAD(PULL());
        uint32_t lo = PULL();
        uint32_t hi = PULL();
        // No 1 is added as in RTS, since interrupt entry pushes the exact address to resume at.
        pc = (hi << 8) | lo;
        SPEND(6);
        if (!fi && cpu.irq_pending && budget > 0) SERVICE_IRQ();
        NEXT;
    }
    op_0x00 : {
        uint32_t ret = (pc + 1) & 0xFFFF;  // skips the padding byte
        PUSH(uint8_t(ret >> 8));
        PUSH(uint8_t(ret));
        // B set in the pushed copy is what lets a handler tell BRK from an IRQ, as both use the
        // same vector.
        PUSH(uint8_t(P_VALUE() | NES_FLAG_B));
        fi = NES_FLAG_I;
        pc = fetch16(0xFFFE);
        END(7);
    }

    // --- jams: PC stays on the opcode ---
    OP_JAM(0x02) OP_JAM(0x12) OP_JAM(0x22) OP_JAM(0x32) OP_JAM(0x42) OP_JAM(0x52)
    OP_JAM(0x62) OP_JAM(0x72) OP_JAM(0x92) OP_JAM(0xB2) OP_JAM(0xD2) OP_JAM(0xF2)
        // clang-format on

        done : cpu.pc = pc;
    // From here on the context holds the registers again, as interrupt entry and
    // nes_cpu_context_get expect.
    cpu.a = a;
    cpu.x = x;
    cpu.y = y;
    cpu.s = s;
    cpu.p = P_VALUE();
    // The unsigned difference stays right when the total wraps during the slice.
    return int(cpu.total - start);
}
