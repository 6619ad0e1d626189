// Expressions: precedence climbing over binary operators, unary and primary
// forms, variables, element addresses and calls. Every value ends in a0.
#include <cstring>

#include "cc_internal.h"

namespace {

// Parses expressions and emits their code in the same pass, without building a tree. cc_expr
// compiles an operand through cc_unary and hands over to cc_expr_rest, which consumes operators
// that bind tightly enough and recurses for their right sides. Each left operand waits in a frame
// slot while the right one is computed in a0. The shared last_type describes the latest value and
// tells a following dereference how wide its load must be, so code that produces a value also has
// to set it.
int binary_level(int token) {
    switch (token) {
        case TK_OROR: return 2;
        case TK_ANDAND: return 3;
        case '|': return 4;
        case '^': return 5;
        case '&': return 6;
        case TK_EQ:
        case TK_NE: return 7;
        case '<':
        case '>':
        case TK_LE:
        case TK_GE: return 8;
        case TK_SHL:
        case TK_SHR: return 9;
        case '+':
        case '-': return 10;
        case '*':
        case '/':
        case '%': return 11;
        // Zero marks a token that is no binary operator and ends the loop in cc_expr_rest. Real
        // levels start at 2, because level 1 belongs to the conditional operator.
        default: return 0;
    }
}

bool is_type_keyword(int token) { return token == TK_INT || token == TK_CHAR || token == TK_SHORT || token == TK_VOID; }

// Word-sized load type of a scalar variable: pointers are words, char scalars bytes.
uint8_t scalar_type(uint8_t flags) { return (flags & CC_T_PTR) ? 0 : (flags & CC_T_CHAR); }

// A global's address is known only after linking, so it is read from the link table; a local's is
// a fixed distance from sp.
void emit_var_address(int var) {
    const cc_var& v = cc_s->vars[var];
    if (v.flags & CC_T_GLOBAL)
        cc_emit_link_load(R_A0, cc_link_add(v.value, CC_LINK_GLOBAL));
    else
        cc_emit_addi(R_A0, R_SP, v.value);
}

void emit_call(const char* name) {
    cc_state& s = *cc_s;
    // An unknown name is added, so a call may come before the function's definition.
    int func = cc_func_find_or_add(name);
    cc_expect('(');
    int count = 0;
    if (s.tok != ')') {
        for (;;) {
            cc_expr(1);
            // Arguments wait in the frame because computing the next one, possibly with a call of
            // its own, overwrites a0 and the other argument registers.
            cc_push();
            count++;
            if (s.tok != ',') break;
            cc_lex_next();
        }
    }
    cc_expect(')');
    if (count > 6) cc_error("more than 6 arguments");
    // Popping reverses the pushes: with three arguments a2 is filled first, then a1, then a0. Only
    // afterwards is the target loaded, into t0, which holds no argument.
    for (int k = count - 1; k >= 0; k--) cc_pop(static_cast<uint8_t>(R_A0 + k));
    cc_emit_link_load(R_T0, cc_link_add(func, CC_LINK_FUNC));
    cc_emit_insn(CC_JALR, R_RA, R_T0, 0, 0);
    s.last_type = 0;
}

// "++" name / "--" name: stores and yields the new value.
void emit_prefix_step(int delta) {
    char name[CC_MAX_NAME + 1];
    cc_take_name(name);
    int var = cc_find_var(name);
    // A constant has no storage, and an array's name stands for its address, so neither can
    // receive a new value.
    if (cc_s->vars[var].flags & (CC_T_ENUM | CC_T_ARRAY)) cc_error("cannot assign to %s", name);
    cc_load_var(var);
    cc_emit_addi(R_A0, R_A0, delta);
    // The store leaves a0 intact, so the new value is also the value of the expression.
    cc_store_var(var);
    cc_s->last_type = 0;
}

void emit_address_of() {
    cc_state& s = *cc_s;
    char name[CC_MAX_NAME + 1];
    cc_take_name(name);
    int var = cc_find_var(name);
    uint8_t flags = s.vars[var].flags;
    if (flags & CC_T_ENUM) cc_error("cannot take the address of a constant");
    if (s.tok == '[') {
        cc_element_address(var, name);
        s.last_type = CC_T_PTR | (flags & (CC_T_CHAR | CC_T_SHORT));
        return;
    }
    emit_var_address(var);
    // The address of a pointer variable points at a word, so the char or short flag of what that
    // pointer refers to must be dropped. Otherwise a dereference would load too few bytes.
    if ((flags & CC_T_PTR) && !(flags & CC_T_ARRAY))
        s.last_type = CC_T_PTR;
    else
        s.last_type = CC_T_PTR | (flags & (CC_T_CHAR | CC_T_SHORT));
}

// After "(" and a type keyword: the rest of a cast, then its operand.
void emit_cast() {
    cc_state& s = *cc_s;
    int base = s.tok;
    cc_lex_next();
    int stars = cc_count_stars();
    cc_expect(')');
    cc_unary();
    // The type is set after the operand is compiled, since cc_unary leaves the operand's own type
    // in last_type.
    if (stars == 0)
        s.last_type = 0;
    else
        s.last_type = CC_T_PTR | (base == TK_CHAR ? CC_T_CHAR : base == TK_SHORT ? CC_T_SHORT : 0);
}

void emit_string() {
    cc_state& s = *cc_s;
    // The extra byte is the terminating NUL, which is copied along with the text.
    uint32_t bytes = static_cast<uint32_t>(s.tok_len) + 1;
    if (s.strings_len + bytes > CC_STRINGS_CAP) cc_error("too many strings");
    uint32_t offset = s.strings_len;
    std::memcpy(s.strings + offset, s.tok_text, bytes);
    s.strings_len += bytes;
    cc_emit_link_load(R_A0, cc_link_add(static_cast<int32_t>(offset), CC_LINK_STRING));
    s.last_type = CC_T_PTR | CC_T_CHAR;
    // The lexer advances last, as the next token may replace tok_text.
    cc_lex_next();
}

}  // namespace

int cc_find_var(const char* name) {
    int var = cc_var_find(name);
    if (var < 0) cc_error("undefined variable: %s", name);
    return var;
}

// Copies the name out so that it outlives the token; out must have room for CC_MAX_NAME + 1 bytes.
void cc_take_name(char* out) {
    if (cc_s->tok != TK_NAME) cc_expect(TK_NAME);
    std::memcpy(out, cc_s->tok_text, static_cast<size_t>(cc_s->tok_len) + 1);
    cc_lex_next();
}

// Gives the type behind a pointer or array: pointer plus char becomes char. With neither flag the
// result is 0, a word.
uint8_t cc_element_type(uint8_t type) {
    return (type & (CC_T_PTR | CC_T_ARRAY)) ? (type & (CC_T_CHAR | CC_T_SHORT)) : 0;
}

void cc_load_var(int var) {
    const cc_var& v = cc_s->vars[var];
    if (v.flags & CC_T_ENUM) {
        cc_emit_li(v.value);
    } else if (v.flags & CC_T_GLOBAL) {
        emit_var_address(var);
        // An array yields its address instead of a load, which lets it be indexed or dereferenced
        // like a pointer.
        if (!(v.flags & CC_T_ARRAY)) cc_emit_load_typed(scalar_type(v.flags), R_A0, 0);
    } else if (v.flags & CC_T_ARRAY) {
        cc_emit_addi(R_A0, R_SP, v.value);
    } else {
        cc_emit_load_typed(scalar_type(v.flags), R_SP, v.value);
    }
    // The global flag only tells where the variable lives, so it is dropped; the pointer, array
    // and width flags stay for a later dereference.
    cc_s->last_type = (v.flags & CC_T_ENUM) ? 0 : (v.flags & ~CC_T_GLOBAL);
}

void cc_store_var(int var) {
    const cc_var& v = cc_s->vars[var];
    if (v.flags & CC_T_GLOBAL) {
        // The address goes through t0 because a0 holds the value to store.
        cc_emit_link_load(R_T0, cc_link_add(v.value, CC_LINK_GLOBAL));
        cc_emit_store_typed(scalar_type(v.flags), R_T0, 0);
    } else {
        cc_emit_store_typed(scalar_type(v.flags), R_SP, v.value);
    }
}

// At "[" after the name of `var`: leaves the element's address in a0.
void cc_element_address(int var, const char* name) {
    cc_state& s = *cc_s;
    uint8_t flags = s.vars[var].flags;
    if (!(flags & (CC_T_ARRAY | CC_T_PTR))) cc_error("%s is not an array or pointer", name);
    cc_expect('[');
    cc_load_var(var);
    // The base must be saved, since the index expression is computed in a0 too.
    cc_push();
    cc_expr(1);
    cc_expect(']');
    // The index is scaled to bytes: by 2 for short, 1 for char and 4 otherwise. Element 2 of an
    // int array lies 8 bytes past the base.
    if (flags & CC_T_SHORT)
        cc_emit_insn(CC_SLLI, R_A0, R_A0, 0, 1);
    else if (!(flags & CC_T_CHAR))
        cc_emit_insn(CC_SLLI, R_A0, R_A0, 0, 2);
    cc_pop(R_T0);
    cc_emit_r(CC_ADD, R_A0, R_T0, R_A0);
}

// The operand that starts with a name (already consumed): call, element or value.
void cc_name_operand(const char* name) {
    cc_state& s = *cc_s;
    // The call is recognised before the variable lookup, because a function's name need not be a
    // variable.
    if (s.tok == '(') {
        emit_call(name);
        return;
    }
    if (s.tok == TK_INC || s.tok == TK_DEC) cc_error("postfix ++/-- only as a statement; use ++%s", name);
    int var = cc_find_var(name);
    if (s.tok == '[') {
        cc_element_address(var, name);
        // a0 serves as both address and destination, so the element replaces its own address.
        cc_emit_load_typed(cc_element_type(s.vars[var].flags), R_A0, 0);
        s.last_type = 0;
        return;
    }
    cc_load_var(var);
}

void cc_unary() {
    cc_state& s = *cc_s;
    // Chains of prefix operators recurse here without going through cc_expr, so the depth is
    // checked here as well.
    cc_nest_enter();
    switch (s.tok) {
        case '!':
            cc_lex_next();
            cc_unary();
            // Unsigned "less than 1" is true only for zero.
            cc_emit_insn(CC_SLTIU, R_A0, R_A0, 0, 1);
            s.last_type = 0;
            break;
        case '-':
            cc_lex_next();
            cc_unary();
            cc_emit_r(CC_SUB, R_A0, R_ZERO, R_A0);
            s.last_type = 0;
            break;
        case '~':
            cc_lex_next();
            cc_unary();
            cc_emit_insn(CC_XORI, R_A0, R_A0, 0, -1);
            s.last_type = 0;
            break;
        case '&':
            cc_lex_next();
            emit_address_of();
            break;
        case '*':
            cc_lex_next();
            cc_unary();
            // The operand's type selects the load width and must be read before it is reset below.
            cc_emit_load_typed(cc_element_type(s.last_type), R_A0, 0);
            s.last_type = 0;
            break;
        case '(':
            cc_lex_next();
            if (is_type_keyword(s.tok)) {
                emit_cast();
            } else {
                cc_expr(1);
                // last_type is left as the inner expression set it, so a pointer in parentheses
                // can still be dereferenced.
                cc_expect(')');
            }
            break;
        case TK_INC:
        case TK_DEC: {
            int delta = s.tok == TK_INC ? 1 : -1;
            cc_lex_next();
            emit_prefix_step(delta);
            break;
        }
        case TK_NUMBER:
            cc_emit_li(static_cast<int32_t>(s.tok_num));
            s.last_type = 0;
            cc_lex_next();
            break;
        case TK_STRING: emit_string(); break;
        case TK_NAME: {
            char name[CC_MAX_NAME + 1];
            cc_take_name(name);
            cc_name_operand(name);
            break;
        }
        default: cc_error_token("expected an expression");
    }
}

// Continues an expression whose first operand is already in a0, and returns at the first operator
// below min_level, leaving it to an outer call.
void cc_expr_rest(int min_level) {
    cc_state& s = *cc_s;
    for (;;) {
        int op = s.tok;
        if (op == '?') {
            if (min_level > 1) return;
            cc_lex_next();
            uint32_t to_else = cc_emit_branch_forward();
            cc_expr(2);
            cc_expect(':');
            // The jump over the else arm is emitted before the branch is patched, so that the
            // branch lands behind it. Both arms leave their value in a0.
            uint32_t to_end = cc_emit_jump_forward();
            cc_jump_patch(to_else, 0);
            // Level 1 lets the else arm hold another conditional, so a ? b : c ? d : e groups to
            // the right.
            cc_expr(1);
            cc_jump_patch(to_end, 1);
            s.last_type = 0;
            continue;
        }
        int level = binary_level(op);
        if (level == 0 || level < min_level) return;
        cc_lex_next();
        cc_push();
        // One level higher makes operators group to the left: in 10 - 4 - 3 the right side stops
        // after 4, the loop yields 6 and then 3.
        cc_expr(level + 1);
        cc_pop(R_T0);
        cc_emit_op(op);
        s.last_type = 0;
    }
}

void cc_expr(int min_level) {
    cc_nest_enter();
    cc_unary();
    cc_expr_rest(min_level);
}
