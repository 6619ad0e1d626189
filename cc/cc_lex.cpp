// The lexer: one token of lookahead in cc_s->tok. It stops at the text's NUL
// and never reads past it.
#include <cstdio>
#include <cstring>

#include "cc_internal.h"

namespace {

// Turns source text into tokens, one per call to cc_lex_next, which skips blanks and comments and
// then picks a helper by the first character. The helper fills s.tok and the value that goes with
// it (tok_text and tok_len, tok_num or tok_op) and returns the position after the token, which
// cc_lex_next stores in s.pos. The next call overwrites these fields, so a caller must copy what
// it still needs. Input that is rejected ends in cc_error, which throws.
struct keyword {
    const char* text;
    int token;
};

constexpr keyword keywords[] = {
    {"int", TK_INT},       {"int32_t", TK_INT}, {"char", TK_CHAR},     {"uint8_t", TK_CHAR}, {"short", TK_SHORT},
    {"int16_t", TK_SHORT}, {"void", TK_VOID},   {"return", TK_RETURN}, {"if", TK_IF},        {"else", TK_ELSE},
    {"while", TK_WHILE},   {"for", TK_FOR},     {"static", TK_STATIC}, {"enum", TK_ENUM},
};

constexpr const char* unsupported[] = {"break", "continue", "struct", "switch", "unsigned"};

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// The character an escape stands for; *p is the character after the backslash.
char escape(char c) {
    switch (c) {
        case 'n': return 10;
        case 't': return 9;
        case 'r': return 13;
        case '0': return 0;
        // A backslash, a quote or an unlisted letter stands for itself; \x41 in a string therefore
        // gives the three characters x, 4 and 1.
        default: return c;
    }
}

[[noreturn]] void no_floats() { cc_error("no floats: this compiler is integer only"); }

const char* lex_name(cc_state& s, const char* p) {
    int len = 0;
    while (is_name_start(*p) || is_digit(*p)) {
        if (len == CC_MAX_NAME) {
            s.pos = p;
            cc_error("name too long");
        }
        s.tok_text[len++] = *p++;
    }
    s.tok_text[len] = 0;
    s.tok_len = len;
    s.tok = TK_NAME;
    for (const keyword& k : keywords)
        if (std::strcmp(s.tok_text, k.text) == 0) s.tok = k.token;
    if (s.tok == TK_NAME) {
        if (std::strcmp(s.tok_text, "float") == 0 || std::strcmp(s.tok_text, "double") == 0) no_floats();
        for (const char* word : unsupported)
            if (std::strcmp(s.tok_text, word) == 0) cc_error("'%s' is not supported", word);
    }
    return p;
}

const char* lex_number(cc_state& s, const char* p) {
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        // The leading 0 is not skipped but read as the first digit, so a lone 0 still yields a
        // number; 017 gives 1, then 1 * 8 + 7 = 15.
        base = 8;
    }
    uint64_t value = 0;
    bool saturated = false;
    for (;;) {
        int d = digit_value(*p);
        if (d >= static_cast<int>(base)) break;
        if (!saturated) {
            // Tests value * base + d for overflow without computing it. 18446744073709551615 still
            // fits: before its last digit, value equals (UINT64_MAX - 5) / 10. Once a number is
            // too big, its remaining digits are consumed but no longer counted.
            if (value > (UINT64_MAX - static_cast<unsigned>(d)) / base) {
                saturated = true;
                value = UINT64_MAX;
            } else {
                value = value * base + static_cast<unsigned>(d);
            }
        }
        p++;
    }
    if (*p == '.') no_floats();
    s.tok = TK_NUMBER;
    // Keeps the low 32 bits: 4294967296 becomes 0, while a saturated number becomes 0xFFFFFFFF.
    s.tok_num = static_cast<uint32_t>(value);
    return p;
}

// A character constant: one byte or an escape, the closing quote optional.
const char* lex_char(cc_state& s, const char* p) {
    p++;
    char c = *p;
    if (c == '\\') {
        p++;
        c = escape(*p);
        if (*p) p++;
    } else if (c) {
        p++;
    }
    if (*p == '\'') p++;
    s.tok = TK_NUMBER;
    // Goes through uint8_t so that a byte such as 0xE9 gives 233 even where char is signed.
    s.tok_num = static_cast<uint8_t>(c);
    return p;
}

const char* lex_string(cc_state& s, const char* p) {
    p++;
    int len = 0;
    while (*p && *p != '"') {
        char c;
        if (*p == '\\') {
            p++;
            if (!*p) break;
            c = escape(*p++);
        } else {
            c = *p++;
        }
        if (len == CC_MAX_STRING) {
            s.pos = p;
            cc_error("string too long");
        }
        s.tok_text[len++] = c;
    }
    if (*p == '"') p++;
    s.tok_text[len] = 0;
    // The length is kept apart because \0 can put a zero byte inside the string, where strlen
    // would stop early.
    s.tok_len = len;
    s.tok = TK_STRING;
    return p;
}

const char* lex_operator(cc_state& s, const char* p) {
    // The longest operators are tried first, or <<= would come out as << and =. p[2] is read only
    // after p[1] proved non-zero, which keeps the reads within the text.
    char c = p[0], n = c ? p[1] : 0;
    if (c == '.' && n == '.' && p[2] == '.') {
        s.tok = TK_ELLIPSIS;
        return p + 3;
    }
    if ((c == '<' || c == '>') && n == c && p[2] == '=') {
        s.tok = TK_ASSIGN_OP;
        s.tok_op = c == '<' ? TK_SHL : TK_SHR;
        return p + 3;
    }
    if (n == '=' && c && std::strchr("+-*/%&|^", c)) {
        s.tok = TK_ASSIGN_OP;
        s.tok_op = c;
        return p + 2;
    }
    static constexpr struct {
        char a, b;
        int token;
    } pairs[] = {
        {'!', '=', TK_NE},  {'=', '=', TK_EQ},     {'<', '=', TK_LE},   {'>', '=', TK_GE},  {'<', '<', TK_SHL},
        {'>', '>', TK_SHR}, {'&', '&', TK_ANDAND}, {'|', '|', TK_OROR}, {'+', '+', TK_INC}, {'-', '-', TK_DEC},
    };
    for (const auto& pair : pairs) {
        if (c == pair.a && n == pair.b) {
            s.tok = pair.token;
            return p + 2;
        }
    }
    // A single character is its own token number; the cast keeps bytes from 0x80 up at 128 to 255
    // instead of negative.
    s.tok = static_cast<uint8_t>(c);
    return p + 1;
}

}  // namespace

void cc_lex_next() {
    cc_state& s = *cc_s;
    const char* p = s.pos;
    for (;;) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\r') {
            p++;
        } else if (c == '\n') {
            s.line++;
            p++;
        } else if (c == '/' && p[1] == '/') {
            p += 2;
            while (*p && *p != '\n') p++;
        } else if (c == '/' && p[1] == '*') {
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/')) {
                if (*p == '\n') s.line++;
                p++;
            }
            // An unclosed comment ends on the NUL, where skipping two more characters would leave
            // the text.
            if (*p) p += 2;
        } else if (c == 0) {
            s.tok = TK_END;
            s.pos = p;
            return;
        } else if (c == '#') {
            s.pos = p;
            cc_error("no preprocessor: use enum { NAME = 1 }; for constants");
        } else if (is_name_start(c)) {
            p = lex_name(s, p);
            // const is dropped like blank space: the loop goes on behind it and no token is
            // delivered.
            if (s.tok == TK_NAME && std::strcmp(s.tok_text, "const") == 0) continue;
            break;
        } else if (is_digit(c)) {
            p = lex_number(s, p);
            break;
        } else if (c == '\'') {
            p = lex_char(s, p);
            break;
        } else if (c == '"') {
            p = lex_string(s, p);
            break;
        } else {
            p = lex_operator(s, p);
            break;
        }
    }
    s.pos = p;
}

// The three named kinds are tested first so that the numeric ranges below cannot claim them. Up to
// 255 a token is the character itself: a semicolon prints as ';' and byte 0x80 as '\x80'.
void cc_token_describe(int token, char* out, size_t size) {
    if (token == TK_END)
        std::snprintf(out, size, "end of file");
    else if (token == TK_NAME)
        std::snprintf(out, size, "a name");
    else if (token == TK_NUMBER)
        std::snprintf(out, size, "a number");
    else if (token > 255)
        std::snprintf(out, size, "a keyword or operator");
    else if (token < 0x20 || token >= 0x7f)
        std::snprintf(out, size, "'\\x%02x'", static_cast<unsigned>(token));  // bytes that would not print
    else
        std::snprintf(out, size, "'%c'", static_cast<char>(token));
}
