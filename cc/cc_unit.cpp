// Top level of a compile: enums, globals, prototypes and function bodies.
#include <cstring>

#include "cc_internal.h"
#include "cc_unwind.h"

// Compiles a whole source text by reading one top-level declaration after another until the end of
// input. Enums, globals and prototypes only fill the tables in cc_s, while a function body is
// turned into code as it is parsed. The frame size is known only after the body, so the stack
// adjustments at entry and at each return are patched last. An error at any depth unwinds to
// cc_compile_unit, which discards the state; after success the state stays for the caller.
const char cc_prelude[] =
    "enum{P_OSC,P_NOTE_ON,P_RELEASED,P_T,P_SR,P_STEP,P_PHASE,P_FREQ,P_NOTE,P_VEL,P_AMP0,P_AMP,P_AMP_INC,"
    "P_DUTY,P_PAN,P_FEEDBACK,P_FILTER_FREQ,P_RESONANCE,P_PRESET,P_BUS,P_STATE=24};";
// The length leaves out the terminating zero and has to change together with the text.
static_assert(sizeof cc_prelude - 1 == CC_PRELUDE_LENGTH);

namespace {

bool is_type_keyword(int token) { return token == TK_INT || token == TK_CHAR || token == TK_SHORT || token == TK_VOID; }

void enum_declaration() {
    cc_state& s = *cc_s;
    cc_lex_next();
    // A tag is accepted but not recorded.
    if (s.tok == TK_NAME) cc_lex_next();
    cc_expect('{');
    // Unsigned, so that counting past the largest int wraps instead of overflowing.
    uint32_t counter = 0;
    while (s.tok != '}') {
        char name[CC_MAX_NAME + 1];
        cc_take_name(name);
        if (s.tok == '=') {
            cc_lex_next();
            bool negative = s.tok == '-';
            if (negative) cc_lex_next();
            if (s.tok != TK_NUMBER) cc_error("an enum value must be a number");
            // For -3 this is 4294967293, stored as -3 by the cast below; the next name gets -2.
            counter = negative ? 0u - s.tok_num : s.tok_num;
            cc_lex_next();
        }
        cc_global_add(name, static_cast<int32_t>(counter), CC_T_ENUM);
        counter++;
        if (s.tok != ',') break;
        // A comma before the closing brace is fine, as the loop test then ends the list.
        cc_lex_next();
    }
    cc_expect('}');
    cc_expect(';');
}

void global_declaration(int base, int stars, const char* name) {
    cc_state& s = *cc_s;
    const bool array = s.tok == '[';
    const uint8_t flags = cc_declared_flags(base, stars, array) | CC_T_GLOBAL;
    uint32_t bytes = 4;
    if (array) {
        cc_lex_next();
        bytes = cc_array_bytes(flags);
    }
    if (s.global_count >= CC_MAX_GLOBALS) cc_error("too many globals");
    cc_global_add(name, cc_global_alloc(bytes), flags);
    cc_expect(';');
}

void function_definition(const char* name) {
    cc_state& s = *cc_s;
    // Entered before the body is parsed, so the function can call itself.
    int func = cc_func_find_or_add(name);
    cc_lex_next();  // "("
    // The word at sp + 0 holds the return address, so variables start at 4.
    s.locals_size = 4;
    s.frame_high = 4;
    s.loop_floor = 0;
    s.return_count = 0;
    // position counts every parameter and selects the argument register; named counts only those
    // with a name, which get a frame slot.
    int position = 0, named = 0;
    bool register_missing = false;
    uint8_t param_reg[CC_MAX_VARS];
    int param_var[CC_MAX_VARS];
    while (s.tok != ')') {
        int type = 0, levels = 0;
        bool has_name = false;
        char param[CC_MAX_NAME + 1];
        while (s.tok != ',' && s.tok != ')') {
            switch (s.tok) {
                case TK_CHAR: type = CC_T_CHAR; break;
                case TK_SHORT: type = CC_T_SHORT; break;
                case TK_INT:
                case TK_VOID:
                case TK_ELLIPSIS: break;
                case '*': levels++; break;
                // Brackets count as one more star, and a size inside them is ignored.
                case '[':
                    cc_lex_next();
                    if (s.tok == TK_NUMBER) cc_lex_next();
                    if (s.tok != ']') cc_error("expected ']'");
                    levels++;
                    break;
                case TK_NAME:
                    // Copied with its terminator, since the next token replaces tok_text.
                    std::memcpy(param, s.tok_text, static_cast<size_t>(s.tok_len) + 1);
                    has_name = true;
                    break;
                default: cc_error_token("bad parameter");
            }
            cc_lex_next();
        }
        if (has_name) {
            uint8_t flags = 0;
            // char *s keeps its element type, char **v is a plain pointer to words, and char c
            // gets no flags and is handled as an int.
            if (levels == 1) flags = static_cast<uint8_t>(CC_T_PTR | type);
            if (levels > 1) flags = CC_T_PTR;
            int var = cc_var_add(param, 4 + 4 * named, flags);
            // Each parameter keeps its own argument register, named or not.
            if (position >= 6) register_missing = true;
            param_reg[named] = static_cast<uint8_t>(position);
            param_var[named] = var;
            named++;
        }
        position++;
        if (s.tok == ',') cc_lex_next();
    }
    cc_lex_next();  // ")"
    // A prototype ends here, before the register check, so it may list more than 6 parameters.
    // Resetting var_count forgets their names.
    if (s.tok == ';') {
        cc_lex_next();
        s.var_count = s.global_count;
        return;
    }
    if (register_missing) cc_error("more than 6 parameters");
    if (s.funcs[func].body >= 0) cc_error("function defined twice: %s", name);
    s.funcs[func].body = static_cast<int32_t>(s.code_len);
    uint32_t entry = s.code_len;
    // Placeholder for the frame size, patched below.
    cc_emit_addi(R_SP, R_SP, 0);
    cc_emit_sw(R_RA, R_SP, 0);
    // Arguments go to their slots before body code can reuse the registers. For f(int, int b), a1
    // is stored at sp + 4.
    for (int k = 0; k < named; k++)
        cc_emit_sw(static_cast<uint8_t>(R_A0 + param_reg[k]), R_SP, s.vars[param_var[k]].value);
    s.locals_size = 4 + 4 * named;
    s.frame_high = s.locals_size;
    cc_expect('{');
    while (s.tok != '}') cc_statement();
    cc_lex_next();
    // Running off the end of the body returns 0.
    cc_emit_li(0);
    cc_emit_return();
    // Rounded up to 16, the stack alignment of the RISC-V calling convention: 20 becomes 32.
    int frame = (s.frame_high + 15) & ~15;
    cc_imm_patch(entry, -frame);
    for (int i = 0; i < s.return_count; i++) cc_imm_patch(s.returns[i], frame);
    s.var_count = s.global_count;
}

void top_level() {
    cc_state& s = *cc_s;
    if (s.tok == TK_ENUM) {
        enum_declaration();
        return;
    }
    if (s.tok == TK_STATIC) cc_lex_next();
    if (!is_type_keyword(s.tok)) cc_error_token("expected a declaration");
    int base = s.tok;
    cc_lex_next();
    int stars = cc_count_stars();
    char name[CC_MAX_NAME + 1];
    cc_take_name(name);
    if (s.tok == '=') cc_error("a global starts at zero and cannot have an initialiser");
    // In the last arm the token cannot be a semicolon, so cc_expect serves to report the error.
    if (s.tok == ';' || s.tok == '[')
        global_declaration(base, stars, name);
    else if (s.tok == '(')
        function_definition(name);
    else
        cc_expect(';');
}

}  // namespace

int cc_compile_unit(const char* text, char* error) {
    cc_state_free();
    // Counters such as code_len and globals_size are not set below, so they depend on this memory
    // being zeroed.
    cc_s = static_cast<cc_state*>(cc_calloc(sizeof(cc_state)));
    if (!cc_s) {
        std::strcpy(error, "out of memory");
        return CC_NO_MEMORY;
    }
    cc_state& s = *cc_s;
    s.line = 1;
    s.end_char = ';';
    s.error = error;
    s.pos = text;
    s.stack_top = static_cast<const char*>(__builtin_frame_address(0));
    error[0] = 0;
    try {
        // top_level expects its first token to be loaded already. This is inside the try because
        // reading a token can fail too.
        cc_lex_next();
        while (s.tok != TK_END) top_level();
    } catch (const cc_unwind&) {
        cc_state_free();
        return CC_ERROR;
    }
    return CC_OK;
}
