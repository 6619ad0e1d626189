// Compiler state and the functions the lexer, parser, emitters and linker share.
#pragma once

#include "cc_compiler.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t CC_CODE_CAP = 65536;
constexpr uint32_t CC_STRINGS_CAP = 4096;
constexpr uint32_t CC_NAMES_CAP = 8192;
constexpr int CC_MAX_VARS = 256;
constexpr int CC_MAX_GLOBALS = 256;
constexpr int CC_MAX_LINKS = 512;
constexpr int CC_MAX_LOADS = 2400;
constexpr int CC_MAX_RETURNS = 64;
constexpr int CC_FRAME_LIMIT = 2000;  // every frame offset stays below this
constexpr int CC_MAX_STRING = 254;
// Recursion guard of the parser: C stack bytes the nesting of one unit may
// use. A level of parentheses costs about 130 bytes in an optimised build
// (about 220 with the sanitizers), so this allows some 8,000 levels, and stays
// far inside the default 8 MB stack of the interpreter's threads.
constexpr long CC_STACK_BUDGET = 1L << 20;
constexpr uint32_t CC_MAX_ELEMENTS = 16777216;
// Globals beyond this would let the image reach the stack at CC_STACK_BASE
// (link table, code and strings take at most 2,048 + 65,536 + 4,096 bytes).
constexpr uint32_t CC_GLOBALS_LIMIT = (CC_STACK_BASE - CC_IMAGE_BASE) - 4 * CC_MAX_LINKS - CC_CODE_CAP - CC_STRINGS_CAP;

// Type flags of variables and expressions.
enum : uint8_t {
    CC_T_CHAR = 1,
    CC_T_PTR = 2,
    CC_T_ARRAY = 4,
    CC_T_GLOBAL = 8,
    CC_T_ENUM = 16,
    CC_T_SHORT = 32,
};

// Tokens: 0 is the end of the text, 1-255 single characters.
enum : int {
    TK_END = 0,
    TK_NAME = 256,
    TK_NUMBER,
    TK_STRING,
    TK_INT,
    TK_CHAR,
    TK_SHORT,
    TK_VOID,
    TK_RETURN,
    TK_IF,
    TK_ELSE,
    TK_WHILE,
    TK_FOR,
    TK_STATIC,
    TK_ENUM,
    TK_EQ,
    TK_NE,
    TK_LE,
    TK_GE,
    TK_SHL,
    TK_SHR,
    TK_ANDAND,
    TK_OROR,
    TK_INC,
    TK_DEC,
    TK_ELLIPSIS,
    TK_ASSIGN_OP,  // compound assignment; the operator is in tok_op
};

enum : uint8_t { CC_LINK_FUNC = 0, CC_LINK_STRING = 1, CC_LINK_GLOBAL = 2 };

// Registers the generated code uses.
enum : uint8_t { R_ZERO = 0, R_RA = 1, R_SP = 2, R_T0 = 5, R_A0 = 10 };

struct cc_var {
    uint32_t name;  // offset in the name pool
    int32_t value;  // frame offset, globals offset or enum value
    uint8_t flags;
};
struct cc_func {
    uint32_t name;
    int32_t body;  // code offset, -1 while there is none
};
struct cc_link_entry {
    int32_t value;
    uint8_t kind;
};
struct cc_link_load {
    uint32_t site;  // code offset of the auipc
    uint16_t link;
    uint8_t rd;
};

struct cc_state {
    uint8_t code[CC_CODE_CAP];
    char strings[CC_STRINGS_CAP];
    char names[CC_NAMES_CAP];
    cc_func funcs[CC_MAX_FUNCS];
    cc_var vars[CC_MAX_VARS];
    cc_link_entry links[CC_MAX_LINKS];
    cc_link_load loads[CC_MAX_LOADS];
    uint32_t returns[CC_MAX_RETURNS];
    uint32_t code_len, strings_len, names_len;
    int func_count, var_count, global_count;
    uint32_t globals_size;
    int link_count, load_count, return_count;
    int depth;              // bytes of expression temporaries in use
    uint8_t last_type;      // type of the last compiled expression
    int locals_size;        // frame bytes of ra, parameters and locals so far
    int frame_high;         // high-water mark of the frame
    int loop_floor;         // locals of a loop body start at or above this
    int loop_temps;         // end of the temporaries used by a loop's condition and step
    const char* stack_top;  // frame address where the compilation started
    int tok;
    uint32_t tok_num;
    int tok_len;
    char tok_text[CC_MAX_STRING + 1];
    int tok_op;
    int end_char;
    int line;
    char* error;
    const char* pos;
};

extern cc_state* cc_s;

// Allocation used for the compiler state and the program; replaceable so that
// tests can make it fail. Returns zeroed memory or null.
extern void* (*cc_calloc)(size_t bytes);

// State, errors and tables.
[[noreturn]] void cc_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void cc_error_token(const char* what);
void cc_expect(int token);
void cc_state_free();
uint32_t cc_name_add(const char* name);
const char* cc_name(uint32_t offset);
int cc_var_find(const char* name);
int cc_var_add(const char* name, int32_t value, uint8_t flags);
int cc_global_add(const char* name, int32_t value, uint8_t flags);
int cc_func_find_or_add(const char* name);
int cc_link_add(int32_t value, uint8_t kind);

// Lexer.
void cc_lex_next();
void cc_token_describe(int token, char* out, size_t size);

// Parser.
void cc_take_name(char* out);       // the current name (at most CC_MAX_NAME + 1 bytes), then the next token
int cc_find_var(const char* name);  // "undefined variable" when there is none
void cc_expr(int min_level);
void cc_expr_rest(int min_level);
void cc_unary();
void cc_name_operand(const char* name);
void cc_element_address(int var, const char* name);
void cc_load_var(int var);
void cc_store_var(int var);
void cc_statement();
void cc_simple_statement(int end);
// "nested too deeply" once the parser's recursion has used CC_STACK_BUDGET.
void cc_nest_enter();
uint8_t cc_element_type(uint8_t type);
int cc_count_stars();  // the "*"s of a declarator or cast, consumed
// Type flags of a declared variable from its base type keyword and "*" count.
uint8_t cc_declared_flags(int base, int stars, bool array);
int64_t cc_const_value();                 // an array size: a number or an enum constant
uint32_t cc_array_bytes(uint8_t flags);   // reads the size and "]"; bytes rounded up to 4
int32_t cc_global_alloc(uint32_t bytes);  // offset in the globals area

// Instructions, for the emitters and for tracing what they meant.
enum cc_op : uint8_t {
    CC_ADD,
    CC_SUB,
    CC_MUL,
    CC_DIV,
    CC_REM,
    CC_AND,
    CC_OR,
    CC_XOR,
    CC_SLL,
    CC_SRA,
    CC_SLT,
    CC_SLTU,
    CC_ADDI,
    CC_XORI,
    CC_SLTIU,
    CC_SLLI,
    CC_LW,
    CC_LBU,
    CC_LH,
    CC_JALR,
    CC_SW,
    CC_SB,
    CC_SH,
    CC_LUI,
    CC_AUIPC,
    CC_JAL,
    CC_BEQ,
    CC_C_LWSP,
    CC_C_SWSP,
};
struct cc_insn {
    uint32_t offset;  // code offset
    cc_op op;
    uint8_t rd, rs1, rs2;
    int32_t imm;  // immediate; upper value (low 12 bits clear) for lui and auipc
};
// Receives every emitted instruction and, again, every patched one. Null in
// normal use; tests set it to compare the encodings with a disassembler.
extern void (*cc_trace_hook)(const cc_insn& insn);

uint32_t cc_encode(const cc_insn& insn);
void cc_emit32(uint32_t word);
void cc_emit16(uint16_t half);
void cc_emit_insn(cc_op op, uint8_t rd, uint8_t rs1, uint8_t rs2, int32_t imm);
void cc_emit_r(cc_op op, uint8_t rd, uint8_t rs1, uint8_t rs2);
void cc_emit_addi(uint8_t rd, uint8_t rs1, int32_t imm);
void cc_emit_li(int32_t value);
void cc_emit_lw(uint8_t rd, uint8_t base, int32_t offset);
void cc_emit_sw(uint8_t rs, uint8_t base, int32_t offset);
void cc_emit_load_typed(uint8_t type, uint8_t base, int32_t offset);
void cc_emit_store_typed(uint8_t type, uint8_t base, int32_t offset);
void cc_push();
void cc_pop(uint8_t rd);
void cc_emit_link_load(uint8_t rd, int link);
void cc_emit_jump(int32_t displacement);
uint32_t cc_emit_branch_forward();
uint32_t cc_emit_jump_forward();
void cc_jump_patch(uint32_t site, int kind);
// Forward jumps to one place, any number of them: each call adds a jump to the
// chain (0 for none) and returns the new chain; the patch points all to here.
uint32_t cc_emit_jump_chained(uint32_t chain);
void cc_jump_chain_patch(uint32_t chain);
void cc_emit_return();
void cc_imm_patch(uint32_t site, int32_t value);
void cc_emit_op(int op);
