// A tiny RV32IM assembler for the interpreter tests: encoders of the base
// formats and a byte buffer to put instructions in.
#pragma once

#include <cstdint>
#include <vector>

namespace rv {

// Encodes RV32 instructions as plain integers and collects them as bytes. The format encoders
// place the bit fields, the named instructions on top of them fix the opcode and function bits,
// and `code` appends each result low byte first. Register numbers go in unmasked, so one above 31
// would spill into the next field, while immediates are cut to the bits their format holds.
enum reg : uint32_t {
    zero = 0,
    ra = 1,
    sp = 2,
    t0 = 5,
    t1 = 6,
    s0 = 8,
    a0 = 10,
    a1 = 11,
    a2 = 12,
    a3 = 13,
    a5 = 15,
    a6 = 16
};

constexpr uint32_t r_type(uint32_t f7, uint32_t rs2, uint32_t rs1, uint32_t f3, uint32_t rd, uint32_t opcode) {
    return f7 << 25 | rs2 << 20 | rs1 << 15 | f3 << 12 | rd << 7 | opcode;
}
// imm is signed, -2048..2047; the mask turns -1 into 0xFFF so that its sign bits stay out of rs1
// and the other fields.
constexpr uint32_t i_type(int32_t imm, uint32_t rs1, uint32_t f3, uint32_t rd, uint32_t opcode) {
    return (static_cast<uint32_t>(imm) & 0xFFF) << 20 | rs1 << 15 | f3 << 12 | rd << 7 | opcode;
}
constexpr uint32_t s_type(int32_t imm, uint32_t rs2, uint32_t rs1, uint32_t f3) {
    uint32_t u = static_cast<uint32_t>(imm);
    return (u >> 5 & 0x7F) << 25 | rs2 << 20 | rs1 << 15 | f3 << 12 | (u & 31) << 7 | 0x23;
}
// imm is the byte distance from the branch itself, even and within -4096..4094, since bit 0 has no
// place in the encoding.
constexpr uint32_t b_type(int32_t imm, uint32_t rs2, uint32_t rs1, uint32_t f3) {
    uint32_t u = static_cast<uint32_t>(imm);
    return (u >> 12 & 1) << 31 | (u >> 5 & 0x3F) << 25 | rs2 << 20 | rs1 << 15 | f3 << 12 | (u >> 1 & 15) << 8 |
           (u >> 11 & 1) << 7 | 0x63;
}
// upper is the full 32-bit value, not the 20-bit field: pass 0x12345000, not 0x12345.
constexpr uint32_t u_type(uint32_t upper, uint32_t rd, uint32_t opcode) {
    return (upper & 0xFFFFF000u) | rd << 7 | opcode;
}
constexpr uint32_t j_type(int32_t imm, uint32_t rd) {
    uint32_t u = static_cast<uint32_t>(imm);
    return (u >> 20 & 1) << 31 | (u >> 1 & 0x3FF) << 21 | (u >> 11 & 1) << 20 | (u >> 12 & 0xFF) << 12 | rd << 7 | 0x6F;
}

constexpr uint32_t op(uint32_t f7, uint32_t f3, uint32_t rd, uint32_t rs1, uint32_t rs2) {
    return r_type(f7, rs2, rs1, f3, rd, 0x33);
}
constexpr uint32_t op_imm(uint32_t f3, uint32_t rd, uint32_t rs1, int32_t imm) {
    return i_type(imm, rs1, f3, rd, 0x13);
}
constexpr uint32_t addi(uint32_t rd, uint32_t rs1, int32_t imm) { return op_imm(0, rd, rs1, imm); }
constexpr uint32_t load(uint32_t f3, uint32_t rd, uint32_t rs1, int32_t imm) { return i_type(imm, rs1, f3, rd, 0x03); }
// The register to be stored comes before the base address register.
constexpr uint32_t store(uint32_t f3, uint32_t rs2, uint32_t rs1, int32_t imm) { return s_type(imm, rs2, rs1, f3); }
constexpr uint32_t lui(uint32_t rd, uint32_t upper) { return u_type(upper, rd, 0x37); }
constexpr uint32_t auipc(uint32_t rd, uint32_t upper) { return u_type(upper, rd, 0x17); }
constexpr uint32_t jal(uint32_t rd, int32_t imm) { return j_type(imm, rd); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs1, int32_t imm) { return i_type(imm, rs1, 0, rd, 0x67); }
constexpr uint32_t ret() { return jalr(zero, ra, 0); }

// C.LWSP and C.SWSP (word offsets 0..252).
constexpr uint16_t c_lwsp(uint32_t rd, uint32_t offset) {
    // The offset is in bytes and a multiple of 4; its bits are scattered, so 8 puts 2 into the
    // field at bit 4.
    return static_cast<uint16_t>(2u << 13 | (offset >> 5 & 1) << 12 | rd << 7 | (offset >> 2 & 7) << 4 |
                                 (offset >> 6 & 3) << 2 | 2);
}
constexpr uint16_t c_swsp(uint32_t rs2, uint32_t offset) {
    return static_cast<uint16_t>(6u << 13 | (offset >> 2 & 15) << 9 | (offset >> 6 & 3) << 7 | rs2 << 2 | 2);
}

// Machine code being put together, little-endian.
struct code {
    std::vector<uint8_t> bytes;
    code& w(uint32_t insn) {
        for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(insn >> (8 * i)));
        return *this;
    }
    code& h(uint16_t half) {
        bytes.push_back(static_cast<uint8_t>(half));
        bytes.push_back(static_cast<uint8_t>(half >> 8));
        return *this;
    }
    // Loads a 32-bit constant (lui + addi).
    code& li(uint32_t rd, uint32_t value) {
        // addi sign-extends its 12 bits, so hi is rounded up when bit 11 of value is set:
        // 0x12345FFF gives hi 0x12346000 and an addi of -1.
        uint32_t hi = (value + 0x800) & 0xFFFFF000u;
        w(lui(rd, hi));
        return w(addi(rd, rd, static_cast<int32_t>(value - hi)));
    }
    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};

}  // namespace rv
