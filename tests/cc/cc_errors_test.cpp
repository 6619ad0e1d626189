// Every compile and link message, each triggered by a small source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "cc_internal.h"
#include "cc_test_util.h"

namespace {

// Feeds small sources to the compiler and compares the exact text of the message that comes back.
// message_of() reduces a compile to one string, which lets tables of source and message cover
// failures, sources just within a limit, and line numbers. Two tests go around it: one calls
// cc_compile directly on an exactly sized buffer, the other swaps the allocator hook to make a
// chosen allocation fail. The hook is global state, so that test has to put it back. Sources for
// the size limits are generated by repeat() and numbered().
std::string repeat(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += text;
    return out;
}

// n declarations "prefix<i>suffix".
std::string numbered(const std::string& prefix, const std::string& suffix, int n) {
    // The index keeps the names distinct, so the declarations fill a table instead of naming the
    // same thing again: numbered("int g", ";", 2) gives "int g0;int g1;".
    std::string out;
    for (int i = 0; i < n; i++) out += prefix + std::to_string(i) + suffix;
    return out;
}

// A source and the full message it must give, including the "line N: " prefix where there is one.
struct error_case {
    std::string source;
    std::string message;
};

// Success has its own text in brackets, so a source that compiles by mistake fails the comparison
// visibly instead of matching an empty message.
std::string message_of(const std::string& source) {
    compiled c;
    compile_into(c, source);
    if (c.result == CC_OK) return "(compiled)";
    return c.message;
}

}  // namespace

TEST(CcErrors, EveryMessage) {
    // With its index a name has 59 to 61 characters, still under the limit of 62. So 140 of them
    // run out of space for names well before the limit of 235 globals, and the row gets the
    // message it is after.
    const std::string long_name(58, 'n');
    // A row for a limit must reach that limit before any other. Statements are repeated because
    // each use counts: 513 uses of the same empty string overflow a table that takes 512. In the
    // branch row, 409 statements of 10 bytes are the most a branch can skip, and "x = 1;" pushes
    // it over. Link messages have no line number, as a missing function is known only once the
    // whole source has been read; with h() + g() the one named is h, the first called, although g
    // was declared first.
    const error_case cases[] = {
        // Lexer.
        {"#define X 1\n", "line 1: no preprocessor: use enum { NAME = 1 }; for constants"},
        {"float x;", "line 1: no floats: this compiler is integer only"},
        {"int f(){ double d; }", "line 1: no floats: this compiler is integer only"},
        {"int f(){ return 1.5; }", "line 1: no floats: this compiler is integer only"},
        {"int f(){ while (1) { break; } }", "line 1: 'break' is not supported"},
        {"int f(){ continue; }", "line 1: 'continue' is not supported"},
        {"struct s;", "line 1: 'struct' is not supported"},
        {"int f(){ switch (1) {} }", "line 1: 'switch' is not supported"},
        {"unsigned x;", "line 1: 'unsigned' is not supported"},
        {"int " + std::string(63, 'a') + ";", "line 1: name too long"},
        // Bytes that would not print are described as \xNN.
        {"int\xc2\xa0x;", "line 1: expected a name, got '\\xc2'"},
        {"int f(){ return 1 \x01 2; }", "line 1: expected ';', got '\\x01'"},
        {"int f(){ return (1\x7f; }", "line 1: expected ')', got '\\x7f'"},
        {"int f(){ return \"" + std::string(255, 's') + "\"; }", "line 1: string too long"},
        // Names and tables.
        {"int f(){\n x = 1;\n}", "line 2: undefined variable: x"},
        {"int f(){ return y + 1; }", "line 1: undefined variable: y"},
        {"int f(){ int a[N]; }", "line 1: undefined constant: N"},
        {"int f(){ int v; int a[v]; }", "line 1: undefined constant: v"},
        {"int f(){ int a[-1]; }", "line 1: array size expected"},
        {"int f(){ int a[16777217]; }", "line 1: bad array size"},
        {"enum { N = -1 }; int g[N];", "line 1: bad array size"},
        {"int g[0x7FFFFFFF];", "line 1: bad array size"},
        {"int f(){ int a[499]; }", "line 1: too many locals (a big array wants to be static)"},
        {"int f(){ int a[498]; return 1 + (2 + 3); }", "line 1: expression too deep"},
        {numbered("int " + long_name, ";", 140), "line 1: too many names"},
        {numbered("int g", ";", 236), "line 1: too many globals"},
        {numbered("enum { E", " };", 236), "line 1: too many globals"},
        {"int f(){" + numbered("int v", ";", 236) + "}", "line 1: too many variables"},
        {numbered("int f", "();", 129), "line 1: too many functions"},
        {"int f(){ int x;" + repeat("x = 100000;", 6600) + "}", "line 1: program too big"},
        {"int f(){ char *p;" + repeat("p = \"\";", 513) + "}", "line 1: too many globals, calls and strings"},
        {"int g; int f(){" + repeat("g = 1;", 2401) + "}", "line 1: program too big (patches)"},
        {"int f(){ char *p;" + repeat("p = \"" + std::string(250, 'q') + "\";", 17) + "}", "line 1: too many strings"},
        {"int f(){" + repeat("return 1;", 64) + "}", "line 1: too many returns in one function"},
        // Syntax.
        {"int f(){ return 1 }", "line 1: expected ';', got '}'"},
        {"int f(){ return 1 x; }", "line 1: expected ';', got 'x'"},
        {"int f(", "line 1: not supported here: bad parameter"},
        {"int f(1) {}", "line 1: not supported here: bad parameter"},
        {"int f(int a[3) {}", "line 1: expected ']'"},
        {"int f(){ return; ", "line 1: not supported here: expected an expression"},
        {"int f(){ return 1 ? 2 ? 3 : 4 : 5; }", "line 1: expected ':', got '?'"},
        {"int f(){ int x; x = ; }", "line 1: not supported here: expected an expression"},
        {"int f(){ void x; }", "line 1: not supported here: expected an expression"},
        {"int f(){ enum { A }; }", "line 1: not supported here: expected an expression"},
        {"x = 1;", "line 1: expected a declaration: x"},
        {"42;", "line 1: not supported here: expected a declaration"},
        {"int 5;", "line 1: expected a name, got a number"},
        {"int x, y;", "line 1: expected ';', got ','"},
        {"int f(){ int x; x = (1; }", "line 1: expected ')', got ';'"},
        {"int f(){ return -; }", "line 1: not supported here: expected an expression"},
        {"int f() int", "line 1: expected '{', got a keyword or operator"},
        {"int f() {", "line 1: not supported here: expected an expression"},
        {"int f(){ return g[1]; }", "line 1: undefined variable: g"},
        {"int f(){ int x; return x[1]; }", "line 1: x is not an array or pointer"},
        {"int f(){ int x; x[0] = 1; }", "line 1: x is not an array or pointer"},
        {"int f(){ int x; return &x[0]; }", "line 1: x is not an array or pointer"},
        {"enum { A }; int f(){ A = 1; }", "line 1: cannot assign to A"},
        {"int f(){ int a[2]; a = 0; }", "line 1: cannot assign to a"},
        {"int f(){ int a[2]; a += 1; }", "line 1: cannot assign to a"},
        {"enum { A }; int f(){ return ++A; }", "line 1: cannot assign to A"},
        {"enum { A }; int f(){ return &A; }", "line 1: cannot take the address of a constant"},
        {"int f(){ int i; int j; j = i++; }", "line 1: postfix ++/-- only as a statement; use ++i"},
        {"int f(){ int i; return i-- + 1; }", "line 1: postfix ++/-- only as a statement; use ++i"},
        {"int f(int a, int b, int c, int d, int e, int g, int h) { return 0; }", "line 1: more than 6 parameters"},
        {"int f(int, int, int, int, int, int, int h) { return h; }", "line 1: more than 6 parameters"},
        {"int g(); int f(){ return g(1, 2, 3, 4, 5, 6, 7); }", "line 1: more than 6 arguments"},
        {"int f(){ static x; }", "line 1: static needs int, short or char"},
        {"int f(){ static void x; }", "line 1: static needs int, short or char"},
        {"int f(){ static int x = 1; }", "line 1: a static starts at zero and cannot have an initialiser"},
        {"int g = 1;", "line 1: a global starts at zero and cannot have an initialiser"},
        {"enum { A = B };", "line 1: an enum value must be a number"},
        {"enum { A = -B };", "line 1: an enum value must be a number"},
        {"int f(){ return 1; }\nint f(){ return 2; }", "line 2: function defined twice: f"},
        // Link.
        {"int f(){ return nothing(1); }", "undefined function: nothing"},
        {"int g(); int f(){ return h() + g(); }", "undefined function: h"},
        // Limits of this compiler beyond the encodings.
        {"int f(int a){ int x; if (a) {" + repeat("x = 100000;", 409) + "x = 1; } return x; }",
         "line 1: branch too far (make the function shorter)"},
        // The parser's recursion is bounded by the C stack it may use.
        {"int f(){ return " + std::string(100000, '(') + "1" + std::string(100000, ')') + "; }",
         "line 1: nested too deeply"},
        {"int f(){ return " + repeat("- ", 100000) + "1; }", "line 1: nested too deeply"},
        {"int f(){ " + repeat("{", 100000) + repeat("}", 100000) + " }", "line 1: nested too deeply"},
        {"char a[16777216]; char b[16777216];", "line 1: globals too big: they would reach the stack"},
        {"int f(){ static char a[7268352]; static char b[4]; }", "line 1: globals too big: they would reach the stack"},
    };
    // The source is cut to 120 characters in the failure text, since some rows are about 200,000
    // characters long.
    for (const error_case& c : cases) EXPECT_EQ(message_of(c.source), c.message) << c.source.substr(0, 120);
}

// Sources just inside the limits that the cases above step over.
TEST(CcErrors, LimitsJustInside) {
    // Most rows are one step below a failing row of the test above: 62 characters in a name
    // against 63, 498 array elements against 499, 235 globals against 236, 63 returns against 64.
    // If a limit changes, both tables have to change together. With the 498-element array in
    // place, 1 + 2 still fits, while 1 + (2 + 3) goes one level too deep. The array of 7268352
    // bytes fills the space for globals exactly, as 4 more bytes fail above. The last row also
    // accepts a local array of size 0.
    const std::string inside[] = {
        "int " + std::string(62, 'a') + ";",
        "int f(){ return \"" + std::string(254, 's') + "\"; }",
        "int f(){ int a[498]; return 1 + 2; }",
        numbered("int g", ";", 235),
        "int f(){" + numbered("int v", ";", 235) + "}",
        numbered("int f", "();", 128),
        "int f(){ char *p;" + repeat("p = \"\";", 512) + "}",
        "int g; int f(){" + repeat("g = 1;", 2400) + "}",
        "int f(){" + repeat("return 1;", 63) + "}",
        "int f(int, int, int, int, int, int, ...) { return 0; }",
        "int f(int a, int b, int c, int d, int e, int g) { return 0; }",
        "int g(); int f(){ return g(1, 2, 3, 4, 5, 6); } int g(){ return 0; }",
        "int f(){ return " + std::string(100, '(') + "1" + std::string(100, ')') + "; }",
        "char a[7268352];",
        "enum { N = 3 }; int g[N]; short h[N]; int f(){ int a[N]; char c[0]; return 0; }",
    };
    for (const std::string& src : inside) {
        EXPECT_EQ(message_of(src), "(compiled)") << src.substr(0, 120);
    }
}

TEST(CcErrors, LineNumbers) {
    const error_case cases[] = {
        {"int f(){ return x; }", "line 1: undefined variable: x"},
        {"\n\nint f(){\n  return x;\n}", "line 4: undefined variable: x"},
        {"/* one\ntwo\nthree */ int f(){ return x; }", "line 3: undefined variable: x"},
        {"// comment\nint f(){ return x; }", "line 2: undefined variable: x"},
        {"int f(){ char *s = \"a\nb\"; return x; }", "line 1: undefined variable: x"},
        {"int f(){\r\n return x;\r\n}", "line 2: undefined variable: x"},
    };
    for (const error_case& c : cases) EXPECT_EQ(message_of(c.source), c.message) << c.source;
}

TEST(CcErrors, TrailingQuoteOrBackslashStopsAtTheEnd) {
    // The first five sources end within a token; the lexer must close the token at the end of the
    // text, and the parser then misses the semicolon. The last two end in a comment after a
    // complete function, so they are valid and expect no message.
    const error_case cases[] = {
        {"int f(){ return '", "line 1: expected ';', got end of file"},
        {"int f(){ return '\\", "line 1: expected ';', got end of file"},
        {"int f(){ return \"abc", "line 1: expected ';', got end of file"},
        {"int f(){ return \"abc\\", "line 1: expected ';', got end of file"},
        {"int f(){ return 0x", "line 1: expected ';', got end of file"},
        {"int f(){ return 1; } /* open comment", ""},
        {"int f(){ return 1; } //", ""},
    };
    for (const error_case& k : cases) {
        const std::string& src = k.source;
        // Copy into an exactly sized heap block so a read past the NUL is caught.
        char* text = static_cast<char*>(std::malloc(src.size()));
        // The block gets no terminating NUL, so the length passed to cc_compile is the sole mark
        // of where the text ends.
        std::memcpy(text, src.data(), src.size());
        compiled c;
        // Zeroed first, so a compile that writes no message leaves an empty string, which is what
        // the last two rows compare with.
        char error[CC_ERROR_BYTES] = {};
        // Calls the compiler directly, because the exact buffer handed over is the point of this
        // test.
        c.result = cc_compile(text, src.size(), &c.program, error);
        std::free(text);
        EXPECT_EQ(error, k.message) << src;
    }
}

namespace {
// Number of allocations that may still succeed. It is a global because the allocator hook receives
// nothing but a size.
int allocations_left = 0;
void* failing_calloc(size_t bytes) {
    // With a start value of 2, the first two calls succeed and the third returns null. The counter
    // goes on below zero, so later calls fail too.
    if (allocations_left-- <= 0) return nullptr;
    // Returns zeroed memory, so the allocations that do succeed behave like plain calloc.
    return std::calloc(1, bytes);
}
}  // namespace

TEST(CcErrors, OutOfMemoryIsItsOwnResult) {
    // Kept for the restore at the end: a hook left in place would make compiles in later tests of
    // this process fail. The checks in the loop are EXPECT, which do not return early, so the
    // restore is reached even when one fails.
    void* (*saved)(size_t) = cc_calloc;
    cc_calloc = failing_calloc;
    // allowed is the number of successful allocations before the failure, so the rows fail the
    // first, second, third and fourth in turn. The last two share a message because both belong to
    // the finished program.
    const struct {
        int allowed;
        const char* message;
    } cases[] = {{0, "no memory to compile"},
                 {1, "out of memory"},
                 {2, "no memory for the program"},
                 {3, "no memory for the program"}};
    for (const auto& c : cases) {
        // Reset for each row, as the previous compile has used the counter up.
        allocations_left = c.allowed;
        compiled p;
        compile_into(p, "int f(){ return 1; }");
        EXPECT_EQ(p.result, CC_NO_MEMORY) << c.allowed;
        EXPECT_EQ(p.message, c.message);
        // Even when three allocations succeeded before the failure, no partly built image may be
        // left in the result.
        EXPECT_EQ(p.program.image, nullptr);
    }
    cc_calloc = saved;
    // With the real allocator back, the same source must compile, which shows that the failed
    // attempts left nothing behind that blocks a later one.
    compiled ok;
    compile_into(ok, "int f(){ return 1; }");
    EXPECT_EQ(ok.result, CC_OK);
}
