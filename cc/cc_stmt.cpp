// Statements: blocks, declarations, conditionals, loops, returns, assignments
// and expression statements.
#include "cc_internal.h"

// Compiles statements in a single pass: each handler consumes its tokens, emits RISC-V code at
// once and leaves the current token on whatever follows the statement. cc_statement chooses the
// handler by the current token, and conditionals and loops call it again for their bodies. Jumps
// to code not yet emitted start as placeholders and are patched when the target is reached. All of
// it works on the shared state cc_s, where locals_size, frame_high and loop_floor place locals in
// the frame and depth tracks the temporaries above them.
uint8_t cc_declared_flags(int base, int stars, bool array) {
    uint8_t element = base == TK_CHAR ? CC_T_CHAR : base == TK_SHORT ? CC_T_SHORT : 0;
    // An array of pointers drops the element type, so cc_array_bytes gives each entry a full word:
    // char *n[3] takes 12 bytes, char n[3] takes 3, rounded up to 4.
    if (array) return CC_T_ARRAY | (stars ? 0 : element);
    if (stars == 0) return element & CC_T_CHAR;  // a short scalar is an int
    if (stars == 1) return CC_T_PTR | element;
    return CC_T_PTR;
}

int cc_count_stars() {
    int stars = 0;
    while (cc_s->tok == '*') {
        stars++;
        cc_lex_next();
    }
    return stars;
}

namespace {

bool is_assign(int token) { return token == '=' || token == TK_ASSIGN_OP; }

// Frame space for a local; locals of a loop body stay clear of the loop's temporaries.
int alloc_local(uint32_t bytes) {
    cc_state& s = *cc_s;
    // With locals_size 12 and loop_floor 20 the local lands at 20 and locals_size becomes 24.
    int offset = s.locals_size > s.loop_floor ? s.locals_size : s.loop_floor;
    s.locals_size = offset + static_cast<int>(bytes);
    if (s.locals_size > CC_FRAME_LIMIT - 1) cc_error("too many locals (a big array wants to be static)");
    // function_definition sizes the frame from this high mark.
    if (s.locals_size > s.frame_high) s.frame_high = s.locals_size;
    return offset;
}

// Store forms after an element or pointer address in a0 (element type `type`).
void element_store(uint8_t type, bool steps) {
    cc_state& s = *cc_s;
    int token = s.tok;
    if (token == '=') {
        cc_lex_next();
        // The right side is evaluated in a0 too, so the address waits on the stack meanwhile.
        cc_push();
        cc_expr(1);
        cc_pop(R_T0);
    } else if (token == TK_ASSIGN_OP || (steps && (token == TK_INC || token == TK_DEC))) {
        // Saved before cc_lex_next replaces the token.
        int op = s.tok_op;
        cc_lex_next();
        cc_push();
        // The pushed address stays for the final store while a copy is read back to load the old
        // value. With 12 bytes of locals and depth 4 the slot is 12 + 4 - 4 = 12, the first word
        // above the locals.
        cc_emit_lw(R_A0, R_SP, s.locals_size + s.depth - 4);
        cc_emit_load_typed(type, R_A0, 0);
        if (token == TK_ASSIGN_OP) {
            // Leaves the old value in t0 as the left operand and the right side in a0.
            cc_push();
            cc_expr(1);
            cc_pop(R_T0);
            cc_emit_op(op);
        } else {
            cc_emit_addi(R_A0, R_A0, token == TK_INC ? 1 : -1);
        }
        cc_pop(R_T0);
    }
    cc_emit_store_typed(type, R_T0, 0);
}

// name "=" e, name op= e, name "++", name "--".
void variable_store(const char* name) {
    cc_state& s = *cc_s;
    int var = cc_find_var(name);
    // An enum constant has no storage, and an array name stands for its storage.
    if (s.vars[var].flags & (CC_T_ENUM | CC_T_ARRAY)) cc_error("cannot assign to %s", name);
    int token = s.tok;
    int op = s.tok_op;
    cc_lex_next();
    if (token == '=') {
        cc_expr(1);
    } else if (token == TK_ASSIGN_OP) {
        cc_load_var(var);
        cc_push();
        cc_expr(1);
        cc_pop(R_T0);
        cc_emit_op(op);
    } else {
        cc_load_var(var);
        cc_emit_addi(R_A0, R_A0, token == TK_INC ? 1 : -1);
    }
    cc_store_var(var);
}

void local_declaration() {
    cc_state& s = *cc_s;
    int base = s.tok;
    cc_lex_next();
    // The base type is shared by all names of the declaration, while stars and brackets are
    // counted for each: in int *p, n only p is a pointer.
    for (;;) {
        int stars = cc_count_stars();
        char name[CC_MAX_NAME + 1];
        cc_take_name(name);
        if (s.tok == '[') {
            cc_lex_next();
            uint8_t flags = cc_declared_flags(base, stars, true);
            uint32_t bytes = cc_array_bytes(flags);
            cc_var_add(name, alloc_local(bytes), flags);
        } else {
            uint8_t flags = cc_declared_flags(base, stars, false);
            // Added before the initialiser is parsed, so the name is already visible inside it.
            int var = cc_var_add(name, alloc_local(4), flags);
            if (s.tok == '=') {
                cc_lex_next();
                cc_expr(1);
            } else {
                // A scalar without an initialiser is zeroed whenever its declaration runs; for
                // arrays no such code is emitted.
                cc_emit_li(0);
            }
            cc_store_var(var);
        }
        if (s.tok != ',') break;
        cc_lex_next();
    }
    cc_expect(';');
}

void static_local() {
    cc_state& s = *cc_s;
    cc_lex_next();
    int base = s.tok;
    if (base != TK_INT && base != TK_SHORT && base != TK_CHAR) cc_error("static needs int, short or char");
    cc_lex_next();
    int stars = cc_count_stars();
    char name[CC_MAX_NAME + 1];
    cc_take_name(name);
    bool array = s.tok == '[';
    uint8_t flags = cc_declared_flags(base, stars, array) | CC_T_GLOBAL;
    uint32_t bytes = 4;
    if (array) {
        cc_lex_next();
        bytes = cc_array_bytes(flags);
    }
    if (s.tok == '=') cc_error("a static starts at zero and cannot have an initialiser");
    // The storage comes from the globals and lasts, but the name is dropped with the function's
    // other variables when var_count is reset.
    cc_var_add(name, cc_global_alloc(bytes), flags);
    cc_expect(';');
}

void condition() {
    cc_expect('(');
    cc_expr(1);
    cc_expect(')');
}

// if, and a chain of else-if arms in a loop, so a long chain takes no stack.
// The jumps from the end of each arm to the end of the chain are chained
// through their own placeholders and patched together at the end.
void if_statement() {
    cc_state& s = *cc_s;
    uint32_t to_end = 0;
    for (;;) {
        cc_lex_next();
        condition();
        uint32_t to_else = cc_emit_branch_forward();
        cc_statement();
        if (s.tok != TK_ELSE) {
            cc_jump_patch(to_else, 0);
            break;
        }
        cc_lex_next();
        // Emitted before to_else is patched, so that a false condition lands behind this jump, at
        // the next arm. In "if a X else if b Y else Z" the jumps after X and Y both end up after
        // Z.
        to_end = cc_emit_jump_chained(to_end);
        cc_jump_patch(to_else, 0);
        if (s.tok != TK_IF) {
            cc_statement();
            break;
        }
        // The next condition is parsed without passing through cc_statement, which would have
        // reset this.
        s.depth = 0;
    }
    cc_jump_chain_patch(to_end);
}

// The body of a loop; its locals go above the temporaries of the condition and step.
void loop_body() {
    cc_state& s = *cc_s;
    int saved_floor = s.loop_floor;
    // With temporaries up to 24 and locals_size 16, a body local goes to 24. At 16 the condition's
    // next run would overwrite it. Read before the body, because a nested loop resets loop_temps.
    if (s.loop_temps > s.loop_floor) s.loop_floor = s.loop_temps;
    cc_statement();
    s.loop_floor = saved_floor;
}

void while_statement() {
    cc_state& s = *cc_s;
    cc_lex_next();
    uint32_t top = s.code_len;
    s.loop_temps = 0;
    condition();
    uint32_t to_exit = cc_emit_branch_forward();
    loop_body();
    // The unsigned difference wraps and the cast makes it negative: top 40 and code_len 100 give
    // -60.
    cc_emit_jump(static_cast<int32_t>(top - s.code_len));
    cc_jump_patch(to_exit, 0);
}

void for_statement() {
    // The step is read before the body but must run after it, so the code is laid out as
    // condition, exit branch, jump to body, step, jump to condition, body, jump to step.
    cc_state& s = *cc_s;
    cc_lex_next();
    cc_expect('(');
    // The first clause goes through cc_statement, so it may be a declaration, and it consumes its
    // own semicolon.
    if (s.tok == ';')
        cc_lex_next();
    else
        cc_statement();
    uint32_t top = s.code_len;
    s.loop_temps = 0;
    // A missing condition counts as 1, so the exit branch is not taken.
    if (s.tok == ';')
        cc_emit_li(1);
    else
        cc_expr(1);
    cc_expect(';');
    uint32_t to_exit = cc_emit_branch_forward();
    uint32_t to_body = cc_emit_jump_forward();
    uint32_t step = s.code_len;
    if (s.tok == ')') {
        cc_lex_next();
    } else {
        s.depth = 0;
        cc_simple_statement(')');
    }
    cc_emit_jump(static_cast<int32_t>(top - s.code_len));
    // The 1 goes with a placeholder from cc_emit_jump_forward, the 0 used elsewhere with one from
    // cc_emit_branch_forward.
    cc_jump_patch(to_body, 1);
    loop_body();
    cc_emit_jump(static_cast<int32_t>(step - s.code_len));
    cc_jump_patch(to_exit, 0);
}

void return_statement() {
    cc_lex_next();
    if (cc_s->tok == ';')
        cc_emit_li(0);
    else
        cc_expr(1);
    cc_expect(';');
    cc_emit_return();
}

}  // namespace

int64_t cc_const_value() {
    // Takes one number or enum constant, not an expression. The result is signed, so a negative
    // enum constant reaches the size check as such.
    cc_state& s = *cc_s;
    int64_t n = 0;
    if (s.tok == TK_NUMBER) {
        n = s.tok_num;
    } else if (s.tok == TK_NAME) {
        int var = cc_var_find(s.tok_text);
        if (var < 0 || !(s.vars[var].flags & CC_T_ENUM)) cc_error("undefined constant: %s", s.tok_text);
        n = s.vars[var].value;
    } else {
        cc_error("array size expected");
    }
    cc_lex_next();
    return n;
}

uint32_t cc_array_bytes(uint8_t flags) {
    int64_t n = cc_const_value();
    cc_expect(']');
    // Checked before narrowing, where -1 would turn into 4294967295. Zero passes and takes no
    // space.
    if (n < 0 || n > static_cast<int64_t>(CC_MAX_ELEMENTS)) cc_error("bad array size");
    uint32_t count = static_cast<uint32_t>(n);
    uint32_t bytes = (flags & CC_T_CHAR) ? count : (flags & CC_T_SHORT) ? 2 * count : 4 * count;
    // Rounds up to whole words, which keeps the next global or local aligned: short[3] is 6 bytes
    // and takes 8.
    return (bytes + 3) & ~3u;
}

int32_t cc_global_alloc(uint32_t bytes) {
    cc_state& s = *cc_s;
    // globals_size never exceeds the limit, so the subtraction cannot wrap, whereas adding a huge
    // size could.
    if (bytes > CC_GLOBALS_LIMIT - s.globals_size) cc_error("globals too big: they would reach the stack");
    uint32_t offset = s.globals_size;
    s.globals_size += bytes;
    return static_cast<int32_t>(offset);
}

void cc_simple_statement(int end) {
    cc_state& s = *cc_s;
    int saved_end = s.end_char;
    s.end_char = end;
    // What a leading name means shows only in the token after it, so the name is taken first and
    // handed on.
    if (s.tok == TK_NAME) {
        char name[CC_MAX_NAME + 1];
        cc_take_name(name);
        if (is_assign(s.tok) || s.tok == TK_INC || s.tok == TK_DEC) {
            variable_store(name);
        } else if (s.tok == '[') {
            int var = cc_find_var(name);
            cc_element_address(var, name);
            uint8_t type = cc_element_type(s.vars[var].flags);
            if (is_assign(s.tok) || s.tok == TK_INC || s.tok == TK_DEC) {
                element_store(type, true);
            } else {
                // The element is only read here, so its value becomes the left operand of the rest
                // of the expression.
                cc_emit_load_typed(type, R_A0, 0);
                s.last_type = 0;
                cc_expr_rest(1);
            }
        } else {
            cc_name_operand(name);
            cc_expr_rest(1);
        }
    } else if (s.tok == '*') {
        cc_lex_next();
        cc_unary();
        // Read right after cc_unary, before last_type is cleared or another expression changes it.
        uint8_t type = cc_element_type(s.last_type);
        if (is_assign(s.tok)) {
            element_store(type, false);
        } else {
            cc_emit_load_typed(type, R_A0, 0);
            s.last_type = 0;
            cc_expr_rest(1);
        }
    } else {
        cc_expr(1);
    }
    cc_expect(s.end_char);
    s.end_char = saved_end;
}

void cc_statement() {
    cc_state& s = *cc_s;
    cc_nest_enter();
    // Temporaries do not outlive a statement.
    s.depth = 0;
    switch (s.tok) {
        case '{':
            // Braces only group: locals_size and var_count are not put back at the closing brace.
            cc_lex_next();
            while (s.tok != '}') cc_statement();
            cc_lex_next();
            break;
        case ';': cc_lex_next(); break;
        case TK_INT:
        case TK_CHAR:
        case TK_SHORT: local_declaration(); break;
        case TK_STATIC: static_local(); break;
        case TK_IF: if_statement(); break;
        case TK_WHILE: while_statement(); break;
        case TK_FOR: for_statement(); break;
        case TK_RETURN: return_statement(); break;
        default: cc_simple_statement(';');
    }
}
