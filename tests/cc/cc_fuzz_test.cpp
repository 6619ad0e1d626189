// Bounded fuzzing: random token soups and mutated corpus programs must
// compile or fail with a well-formed message, never crash (run under ASan).
#include <gtest/gtest.h>

#include <random>

#include "cc_corpus.h"
#include "cc_test_util.h"

namespace {

// Feeds the compiler thousands of mostly broken programs, made either by stringing random entries
// of this list together or by damaging programs of the corpus. Each one goes to check(), which
// accepts success within size bounds or an error message of a known shape. The seeds are fixed, so
// a failing program comes back on the next run. The list mixes whole tokens with lone quotes,
// comment openers and raw bytes, so unfinished text is tried too.
const char* const vocabulary[] = {
    "int",     "char",       "short", "void", "static", "enum",  "return",  "if",   "else",  "while",   "for", "const",
    "int32_t", "x",          "y",     "p",    "a",      "f",     "g",       "isin", "irand", "P_STATE", "0",   "1",
    "2048",    "0x7FFFFFFF", "077",   "'a'",  "'\\n'",  "\"s\"", "\"\\t\"", "(",    ")",     "{",       "}",   "[",
    "]",       ";",          ",",     "=",    "+=",     "<<=",   "==",      "!=",   "<",     ">",       "<=",  ">=",
    "<<",      ">>",         "+",     "-",    "*",      "/",     "%",       "&",    "|",     "^",       "~",   "!",
    "&&",      "||",         "?",     ":",    "++",     "--",    "...",     ".",    "#",     "'",       "\"",  "\\",
    "/*",      "*/",         "//",    "\n",   "1.5",    "break", "\x01",    "\xff",
};

// The ASSERT macros return from this function only, so callers look at HasFatalFailure()
// themselves to stop.
void check(const std::string& source) {
    compiled c;
    compile_into(c, source);
    if (c.result == CC_OK) {
        EXPECT_LE(c.program.code_bytes, 65536u);
        EXPECT_GE(c.program.image_bytes, 4 * c.program.link_count + c.program.code_bytes);
        return;
    }
    ASSERT_EQ(c.result, CC_ERROR) << source;
    ASSERT_FALSE(c.message.empty()) << source;
    ASSERT_LT(c.message.size(), CC_ERROR_BYTES);
    bool well_formed = c.message.rfind("line ", 0) == 0 || c.message.rfind("undefined function: ", 0) == 0;
    ASSERT_TRUE(well_formed) << c.message;
}

}  // namespace

TEST(CcFuzz, TokenSoups) {
    std::mt19937 rng(12345);
    const size_t words = sizeof vocabulary / sizeof vocabulary[0];
    for (int round = 0; round < 6000; round++) {
        std::string src;
        // A length of 0 is possible, so the empty program is tried as well.
        int length = static_cast<int>(rng() % 60);
        for (int i = 0; i < length; i++) {
            src += vocabulary[rng() % words];
            // Leaves out the space about one time in three, so neighbours merge into new tokens:
            // "<" then "=" reads as "<=", and "int" then "x" as "intx".
            if (rng() % 3) src += ' ';
        }
        check(src);
        // The same soup inside a function body reaches the statement parser.
        check("int f(int x, char *p){ int a[4]; " + src + " }");
        if (HasFatalFailure()) return;
    }
}

TEST(CcFuzz, MutatedCorpus) {
    std::mt19937 rng(67890);
    const size_t words = sizeof vocabulary / sizeof vocabulary[0];
    for (int round = 0; round < 1000; round++) {
        for (const corpus_program& p : cc_corpus) {
            std::string src = p.source;
            int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits && !src.empty(); e++) {
                size_t at = rng() % src.size();
                switch (rng() % 5) {
                    case 0: src[at] = static_cast<char>(rng() % 256); break;
                    case 1: src.erase(at, 1 + rng() % 8); break;
                    case 2: src.insert(at, vocabulary[rng() % words]); break;
                    // Cutting at 0 empties the program; the loop condition then ends the edits
                    // before rng() % src.size() could divide by zero.
                    case 3: src.resize(at); break;
                    default: src.insert(at, src.substr(rng() % src.size(), rng() % 40)); break;
                }
            }
            check(src);
            if (HasFatalFailure()) return;
        }
    }
}
