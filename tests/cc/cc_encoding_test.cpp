// The instructions the code generator meant, rendered as text, against the
// disassembly of the bytes it produced by the binutils RISC-V objdump.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "cc_corpus.h"
#include "cc_internal.h"
#include "cc_test_util.h"
#include "cc_tools.h"

namespace {

// Compares what the code generator reports through a hook with what a disassembler reads from the
// finished bytes. During a compile, record() files the reported instructions by code offset;
// check_program() then writes the code to a file, disassembles it and matches both maps offset by
// offset, with render() putting the reported side into the disassembler's syntax. The hook and the
// map pointer behind it are set just for the compile and cleared right after. The tests differ in
// the source they pass in.
const char* objdump = "riscv64-unknown-elf-objdump";

std::map<uint32_t, cc_insn>* traced = nullptr;

// The hook takes nothing but the instruction, so the target map is reached through traced, which
// must be set before the hook is. A second report for an offset replaces the first.
void record(const cc_insn& insn) { (*traced)[insn.offset] = insn; }

const char* reg(int r) {
    static const char* names[32] = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0",
                                    "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
                                    "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
    return names[r & 31];
}

// The instruction in the no-aliases syntax of objdump.
std::string render(const cc_insn& in) {
    // Indexed by the opcode, so the order must follow the CC_ enumerators; an opcode added in the
    // middle needs its name at the same place here.
    static const char* mnemonics[] = {"add", "sub",  "mul",  "div",  "rem",   "and",  "or",  "xor",    "sll",   "sra",
                                      "slt", "sltu", "addi", "xori", "sltiu", "slli", "lw",  "lbu",    "lh",    "jalr",
                                      "sw",  "sb",   "sh",   "lui",  "auipc", "jal",  "beq", "c.lwsp", "c.swsp"};
    char buf[96];
    const char* m = mnemonics[in.op];
    switch (in.op) {
        case CC_ADDI:
        case CC_XORI:
        case CC_SLTIU: std::snprintf(buf, sizeof buf, "%s\t%s,%s,%d", m, reg(in.rd), reg(in.rs1), in.imm); break;
        case CC_SLLI: std::snprintf(buf, sizeof buf, "%s\t%s,%s,0x%x", m, reg(in.rd), reg(in.rs1), in.imm); break;
        case CC_LW:
        case CC_LBU:
        case CC_LH:
        case CC_JALR: std::snprintf(buf, sizeof buf, "%s\t%s,%d(%s)", m, reg(in.rd), in.imm, reg(in.rs1)); break;
        case CC_SW:
        case CC_SB:
        case CC_SH: std::snprintf(buf, sizeof buf, "%s\t%s,%d(%s)", m, reg(in.rs2), in.imm, reg(in.rs1)); break;
        case CC_LUI:
        case CC_AUIPC:
            // imm holds the whole 32-bit value, while the disassembly shows the upper 20 bits. The
            // constant 100000 is 0x18000 + 1696, so its lui has imm 0x18000 and prints as 0x18.
            std::snprintf(buf, sizeof buf, "%s\t%s,0x%x", m, reg(in.rd), static_cast<uint32_t>(in.imm) >> 12);
            break;
        case CC_JAL:
            // The jump distance is relative but the disassembly prints the target: at offset 0x20
            // an imm of -8 gives 0x18.
            std::snprintf(buf, sizeof buf, "%s\t%s,0x%x", m, reg(in.rd), static_cast<uint32_t>(in.offset + in.imm));
            break;
        case CC_BEQ:
            std::snprintf(buf, sizeof buf, "%s\t%s,%s,0x%x", m, reg(in.rs1), reg(in.rs2),
                          static_cast<uint32_t>(in.offset + in.imm));
            break;
        case CC_C_LWSP: std::snprintf(buf, sizeof buf, "%s\t%s,%d(sp)", m, reg(in.rd), in.imm); break;
        case CC_C_SWSP: std::snprintf(buf, sizeof buf, "%s\t%s,%d(sp)", m, reg(in.rs2), in.imm); break;
        default: std::snprintf(buf, sizeof buf, "%s\t%s,%s,%s", m, reg(in.rd), reg(in.rs1), reg(in.rs2));
    }
    return buf;
}

// objdump's lines "  offset:\tbytes\tmnemonic\toperands # comment" as offset -> text.
std::map<uint32_t, std::string> disassemble(const std::string& path) {
    std::string out;
    run_command(std::string(objdump) + " -D -b binary -m riscv:rv32 -M no-aliases '" + path + "'", &out);
    std::map<uint32_t, std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        char* end = nullptr;
        unsigned long offset = std::strtoul(line.c_str(), &end, 16);
        // The text before the colon must be a hex number in full, which drops header lines that
        // happen to contain a colon and a tab.
        if (end != line.c_str() + colon) continue;
        size_t text_at = line.find('\t', colon + 2);
        if (text_at == std::string::npos) continue;
        // Skips the column of raw bytes. A line with offset 4, bytes 00150513 and addi a0,a0,1 is
        // kept as 4 -> "addi", a tab, "a0,a0,1".
        std::string text = line.substr(text_at + 1);
        size_t comment = text.find(" #");
        if (comment != std::string::npos) text.erase(comment);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        lines[static_cast<uint32_t>(offset)] = text;
    }
    return lines;
}

// An ASSERT in here leaves just this function, so the corpus loop goes on to the next program.
void check_program(const char* name, const std::string& source) {
    SCOPED_TRACE(name);
    std::map<uint32_t, cc_insn> meant;
    traced = &meant;
    cc_trace_hook = record;
    compiled c;
    compile_into(c, source);
    cc_trace_hook = nullptr;
    traced = nullptr;
    ASSERT_EQ(c.result, CC_OK) << c.message;
    temp_dir dir;
    std::string bin = dir.file("code.bin");
    // Leaves out the link table in front of the code, so that offset 0 in the file is offset 0 in
    // the reported instructions.
    write_file(bin, c.program.image + 4 * c.program.link_count, c.program.code_bytes);
    std::map<uint32_t, std::string> seen = disassemble(bin);
    uint32_t covered = 0;
    for (const auto& [offset, insn] : meant) {
        auto it = seen.find(offset);
        ASSERT_NE(it, seen.end()) << "no instruction at 0x" << std::hex << offset << " meant " << render(insn);
        EXPECT_EQ(it->second, render(insn)) << "at 0x" << std::hex << offset;
        // The two stack forms are compressed to 2 bytes; the other opcodes take 4.
        covered += (insn.op == CC_C_LWSP || insn.op == CC_C_SWSP) ? 2 : 4;
    }
    // Every byte of the code is an instruction the generator meant.
    EXPECT_EQ(covered, c.program.code_bytes);
    // Equal counts rule out instructions that the disassembler found at offsets nobody reported.
    EXPECT_EQ(seen.size(), meant.size());
}

}  // namespace

class CcEncoding : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_present(objdump)) GTEST_SKIP() << objdump << " is not installed";
    }
};

TEST_F(CcEncoding, CorpusMatchesDisassembly) {
    for (const corpus_program& p : cc_corpus) check_program(p.name, p.source);
}

// Immediate edges: negative and maximal offsets of every format.
TEST_F(CcEncoding, ImmediateEdges) {
    // The constants sit around the signed 12-bit range of addi, -2048 to 2047. Past it a lui is
    // needed, and the low part may be negative: 2048 is 0x1000 - 2048, and -2049 is -4096 + 2047.
    std::string src =
        "int g; char gc; short gs[3];\n"
        "int f(int a, int b) { int pad[60]; int x; char y; int z[3];\n"
        "  x = -2048; x = 2047; x = 2048; x = -2049; x = 0x7FFFFFFF; x = -2147483647 - 1;\n"
        "  y = x; z[1] = y; g = gc + gs[2]; gc = g; gs[1] = g; \n"
        "  while (a < b) { a = a + 1; if (a == 3) return -1; }\n"
        "  return pad[2] + x + y + z[2] + (a ? b : -b);\n}\n";
    check_program("edges", src);
}

// The longest forward branch that still encodes: exactly 4,094 bytes ahead.
TEST_F(CcEncoding, LongestBranch) {
    // Each "x = 100000;" is lui + addi + c.swsp: 10 bytes.
    std::string body;
    // 409 statements of 10 bytes make 4,090. A conditional branch reaches 4,094 bytes forward at
    // most, so one more statement in the body is too many; the error tests expect "branch too far"
    // for that.
    for (int i = 0; i < 409; i++) body += "x = 100000;";
    // The beq itself (4 bytes) plus 4,090 bytes of body.
    std::string src = "int f(int a){ int x; if (a) { " + body + " } return x; }";
    compiled c;
    compile_into(c, src);
    ASSERT_EQ(c.result, CC_OK) << c.message;
    check_program("longest branch", src);
}
