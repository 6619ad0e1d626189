// Compiler state, error reporting and the name, variable, function and link tables.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cc_internal.h"
#include "cc_unwind.h"

// Holds the single current compilation in cc_s and fills its fixed-size tables. Names go into one
// character pool, and variables and functions refer to them by offset; the functions that add an
// entry check the limit before they write. A failure goes through cc_error, which leaves its
// message in the state and throws, so the state must exist before errors are reported or tables
// used.
cc_state* cc_s = nullptr;

namespace {
void* default_calloc(size_t bytes) { return std::calloc(1, bytes); }
}  // namespace

// A replacement must return zeroed memory that std::free accepts, since users of it rely on both.
void* (*cc_calloc)(size_t bytes) = default_calloc;

void cc_state_free() {
    std::free(cc_s);
    cc_s = nullptr;
}

void cc_error(const char* format, ...) {
    char* out = cc_s->error;
    int n = std::snprintf(out, CC_ERROR_BYTES, "line %d: ", cc_s->line);
    va_list args;
    va_start(args, format);
    std::vsnprintf(out + n, CC_ERROR_BYTES - static_cast<size_t>(n), format, args);
    va_end(args);
    throw cc_unwind{};
}

void cc_error_token(const char* what) {
    if (cc_s->tok == TK_NAME) cc_error("%s: %s", what, cc_s->tok_text);
    cc_error("not supported here: %s", what);
}

void cc_expect(int token) {
    cc_state& s = *cc_s;
    if (s.tok == token) {
        cc_lex_next();
        return;
    }
    char want[32], got[32];
    cc_token_describe(token, want, sizeof want);
    if (s.tok == TK_NAME) cc_error("expected %s, got '%s'", want, s.tok_text);
    cc_token_describe(s.tok, got, sizeof got);
    cc_error("expected %s, got %s", want, got);
}

void cc_nest_enter() {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    // The stack grows downward, so this difference is the number of bytes used since stack_top was
    // taken; it bounds recursion by real frame sizes, not by a count of levels.
    if (cc_s->stack_top - here > CC_STACK_BUDGET) cc_error("nested too deeply");
}

uint32_t cc_name_add(const char* name) {
    cc_state& s = *cc_s;
    size_t len = std::strlen(name) + 1;
    if (s.names_len + len > CC_NAMES_CAP) cc_error("too many names");
    uint32_t offset = s.names_len;
    std::memcpy(s.names + offset, name, len);
    s.names_len += static_cast<uint32_t>(len);
    return offset;
}

const char* cc_name(uint32_t offset) { return cc_s->names + offset; }

int cc_var_find(const char* name) {
    cc_state& s = *cc_s;
    // Searches newest first, so a later variable hides an earlier one of the same name.
    for (int i = s.var_count - 1; i >= 0; i--)
        if (std::strcmp(s.names + s.vars[i].name, name) == 0) return i;
    return -1;
}

int cc_var_add(const char* name, int32_t value, uint8_t flags) {
    cc_state& s = *cc_s;
    if (s.var_count >= CC_MAX_VARS) cc_error("too many variables");
    uint32_t offset = cc_name_add(name);
    cc_var& v = s.vars[s.var_count];
    v.name = offset;
    v.value = value;
    v.flags = flags;
    return s.var_count++;
}

int cc_global_add(const char* name, int32_t value, uint8_t flags) {
    cc_state& s = *cc_s;
    if (s.global_count >= CC_MAX_GLOBALS) cc_error("too many globals");
    // A global also takes a slot in vars, so it counts against both limits, and the index returned
    // is one into vars.
    int index = cc_var_add(name, value, flags);
    s.global_count++;
    return index;
}

int cc_func_find_or_add(const char* name) {
    cc_state& s = *cc_s;
    for (int i = 0; i < s.func_count; i++)
        if (std::strcmp(s.names + s.funcs[i].name, name) == 0) return i;
    if (s.func_count >= CC_MAX_FUNCS) cc_error("too many functions");
    uint32_t offset = cc_name_add(name);
    // The -1 marks a function without a body; if it is still there at link time, cc_link looks for
    // a helper of that name.
    s.funcs[s.func_count] = {offset, -1};
    return s.func_count++;
}

int cc_link_add(int32_t value, uint8_t kind) {
    cc_state& s = *cc_s;
    // Equal entries share one slot, so repeated calls to a function need a single address. The
    // kind is compared too, because a string at offset 8 and a global at offset 8 are different
    // things.
    for (int i = 0; i < s.link_count; i++)
        if (s.links[i].value == value && s.links[i].kind == kind) return i;
    if (s.link_count >= CC_MAX_LINKS) cc_error("too many globals, calls and strings");
    s.links[s.link_count] = {value, kind};
    return s.link_count++;
}
