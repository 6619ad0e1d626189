// Sizes, layout, link table and symbols of compiled programs, and the exact
// instructions of the small cases whose code is fixed.
#include <gtest/gtest.h>

#include <vector>

#include "cc_test_util.h"

namespace {

// The code as a list of parcels: 16-bit for compressed forms, else 32-bit.
std::vector<uint32_t> parcels(const cc_program& p) {
    std::vector<uint32_t> out;
    const uint8_t* code = p.image + 4 * p.link_count;
    for (uint32_t at = 0; at < p.code_bytes;) {
        uint32_t half = code[at] | code[at + 1] << 8;
        if ((half & 3) == 3) {
            out.push_back(half | static_cast<uint32_t>(code[at + 2] | code[at + 3] << 8) << 16);
            at += 4;
        } else {
            out.push_back(half);
            at += 2;
        }
    }
    return out;
}

std::vector<uint32_t> code_of(const std::string& source) {
    compiled c;
    compile_into(c, source);
    EXPECT_EQ(c.result, CC_OK) << c.message;
    return c.result == CC_OK ? parcels(c.program) : std::vector<uint32_t>{};
}

bool contains(const std::vector<uint32_t>& code, const std::vector<uint32_t>& run) {
    for (size_t i = 0; i + run.size() <= code.size(); i++)
        if (std::equal(run.begin(), run.end(), code.begin() + static_cast<std::ptrdiff_t>(i))) return true;
    return false;
}

}  // namespace

TEST(CcCompile, ReturnConstant) {
    compiled c;
    compile_into(c, "int f(){return 5;}");
    ASSERT_EQ(c.result, CC_OK) << c.message;
    // addi sp,sp,-16; c.swsp ra; li a0,5; c.lwsp ra; addi sp,sp,16; ret; then
    // the implicit li a0,0 and a second epilogue.
    const std::vector<uint32_t> want = {0xff010113, 0xc006,     0x00500513, 0x4082,     0x01010113,
                                        0x00008067, 0x00000513, 0x4082,     0x01010113, 0x00008067};
    EXPECT_EQ(parcels(c.program), want);
    EXPECT_EQ(c.program.code_bytes, 34u);
    EXPECT_EQ(c.program.link_count, 0u);
    EXPECT_EQ(c.program.strings_offset, 36u);
    EXPECT_EQ(c.program.globals_offset, 36u);
    EXPECT_EQ(c.program.image_bytes, 36u);
    EXPECT_EQ(c.program.globals_bytes, 0u);
    ASSERT_EQ(c.program.symbol_count, 1);
    EXPECT_STREQ(c.program.symbols[0].name, "f");
    EXPECT_EQ(c.program.symbols[0].entry, 0);
}

TEST(CcCompile, EmptySource) {
    for (const char* src : {"", "  // nothing\n", "enum { A, B };"}) {
        compiled c;
        compile_into(c, src);
        ASSERT_EQ(c.result, CC_OK) << c.message;
        EXPECT_EQ(c.program.symbol_count, 0);
        EXPECT_EQ(c.program.image_bytes, 0u);
        EXPECT_NE(c.program.image, nullptr);
    }
}

TEST(CcCompile, SourceEndsAtItsFirstNul) {
    compiled c;
    compile_into(c, std::string("int f(){return 5;}\0 garbage (", 30));
    ASSERT_EQ(c.result, CC_OK) << c.message;
    EXPECT_EQ(c.program.symbol_count, 1);
}

TEST(CcCompile, LayoutOfLinkTableStringsAndGlobals) {
    compiled c;
    compile_into(c,
                 "int g; char h[5]; int f(){ char *s = \"ab\"; char *t = \"ab\"; g = g + h[1]; return 0; }"
                 "int k(){ return f() + g; }");
    ASSERT_EQ(c.result, CC_OK) << c.message;
    const cc_program& p = c.program;
    // Entries in first-use order: two strings, g, h, then f.
    ASSERT_EQ(p.link_count, 5u);
    uint32_t code = 4 * p.link_count;
    EXPECT_EQ(p.strings_offset, (code + p.code_bytes + 3) & ~3u);
    EXPECT_EQ(p.globals_offset, p.strings_offset + 8);  // "ab\0" twice, rounded
    EXPECT_EQ(p.globals_bytes, 12u);                    // 4 + 5 rounded to 8
    EXPECT_EQ(p.image_bytes, p.globals_offset + 12);
    EXPECT_EQ(image_word(p, 0), CC_IMAGE_BASE + p.strings_offset);
    EXPECT_EQ(image_word(p, 4), CC_IMAGE_BASE + p.strings_offset + 3);
    EXPECT_EQ(image_word(p, 8), CC_IMAGE_BASE + p.globals_offset);
    EXPECT_EQ(image_word(p, 12), CC_IMAGE_BASE + p.globals_offset + 4);
    EXPECT_EQ(image_word(p, 16), CC_IMAGE_BASE + code);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.image + p.strings_offset), 2), "ab");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.image + p.strings_offset + 3), 2), "ab");
    for (uint32_t i = p.globals_offset; i < p.image_bytes; i++) EXPECT_EQ(p.image[i], 0) << i;
    ASSERT_EQ(p.symbol_count, 2);
    EXPECT_EQ(p.symbols[0].entry, static_cast<int32_t>(code));
    EXPECT_EQ(cc_entry_find(&p, "k"), p.symbols[1].entry);
    EXPECT_EQ(cc_entry_find(&p, "missing"), -1);
}

TEST(CcCompile, LinkLoadsReachTheirEntries) {
    // Decode each auipc/lw pair and check that it addresses its link word.
    compiled c;
    compile_into(c, "int a; int b; int f(){ a = 1; b = a; return isqrt(b) + irand(); }");
    ASSERT_EQ(c.result, CC_OK) << c.message;
    const cc_program& p = c.program;
    uint32_t code = 4 * p.link_count;
    int pairs = 0;
    for (uint32_t at = 0; at + 8 <= p.code_bytes;) {
        uint32_t w = image_word(p, code + at);
        if ((w & 3) != 3) {
            at += 2;
            continue;
        }
        if ((w & 0x7F) == 0x17) {
            uint32_t next = image_word(p, code + at + 4);
            int32_t lo = static_cast<int32_t>(next) >> 20;
            uint32_t target = code + at + (w & 0xFFFFF000u) + static_cast<uint32_t>(lo);
            EXPECT_LT(target, code);
            EXPECT_EQ(target % 4, 0u);
            pairs++;
        }
        at += 4;
    }
    EXPECT_EQ(pairs, 6);
    // isqrt and irand resolve to their helper addresses.
    EXPECT_EQ(image_word(p, 8), CC_HELPER_BASE + 16);
    EXPECT_EQ(image_word(p, 12), CC_HELPER_BASE + 12);
}

TEST(CcCompile, OwnDefinitionBeatsHelper) {
    compiled c;
    compile_into(c, "int f(){ return isin(3); } int isin(int a){ return a; }");
    ASSERT_EQ(c.result, CC_OK) << c.message;
    ASSERT_EQ(c.program.link_count, 1u);
    EXPECT_EQ(image_word(c.program, 0), CC_IMAGE_BASE + static_cast<uint32_t>(c.program.symbols[1].entry));
    EXPECT_STREQ(c.program.symbols[1].name, "isin");
}

TEST(CcCompile, SymbolsInFirstMentionOrder) {
    compiled c;
    compile_into(c, "int c(); int a(){ return b() + c(); } int b(){ return 1; } int c(){ return 2; } int d();");
    ASSERT_EQ(c.result, CC_OK) << c.message;
    ASSERT_EQ(c.program.symbol_count, 3);
    EXPECT_STREQ(c.program.symbols[0].name, "c");
    EXPECT_STREQ(c.program.symbols[1].name, "a");
    EXPECT_STREQ(c.program.symbols[2].name, "b");
}

TEST(CcCompile, Constants) {
    struct {
        const char* value;
        std::vector<uint32_t> code;
    } cases[] = {
        {"2047", {0x7ff00513}},
        {"-2048", {0x80000513}},  // enum value: one addi
        {"2048", {0x00001537, 0x80050513}},
        {"0x7FFFFFFF", {0x80000537, 0xfff50513}},
        {"4096", {0x00001537, 0x00050513}},  // two instructions even with a zero low part
    };
    for (const auto& k : cases) {
        std::string src = std::string("enum { V = ") + k.value + " }; int f(){ return V; }";
        std::vector<uint32_t> code = code_of(src);
        EXPECT_TRUE(contains(code, k.code)) << k.value;
    }
}

TEST(CcCompile, CompressedFramesBelow256) {
    // Locals at frame offsets 252 and 256: c.swsp for the first, sw for the second.
    std::vector<uint32_t> code = code_of("int f(){ int pad[62]; int x = 1; int y = 2; return x + y; }");
    EXPECT_TRUE(contains(code, {0x00100513, 0xdfaa}));      // li a0,1; c.swsp a0,252(sp)
    EXPECT_TRUE(contains(code, {0x00200513, 0x10a12023}));  // li a0,2; sw a0,256(sp)
    EXPECT_TRUE(contains(code, {0x557e}));                  // c.lwsp a0,252(sp)
    EXPECT_TRUE(contains(code, {0x10012503}));              // lw a0,256(sp)
}

TEST(CcCompile, ParametersKeepTheirRegisters) {
    // b is the second argument (a1) even though the first parameter has no name.
    std::vector<uint32_t> code = code_of("int g(int, int b){ return b; }");
    const std::vector<uint32_t> entry = {0xff010113, 0xc006, 0xc22e};  // addi; c.swsp ra; c.swsp a1,4(sp)
    ASSERT_GE(code.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(code.begin(), code.begin() + 3), entry);
}

TEST(CcCompile, FrameSizes) {
    struct {
        const char* source;
        uint32_t entry;  // the addi sp,sp,-F
    } cases[] = {
        {"int f(int a, int b, int c){ return 0; }", 0xff010113},         // 16 bytes
        {"int f(int a, int b, int c, int d){ return 0; }", 0xfe010113},  // 20 -> 32
        {"int f(){ int x = 1 + 2; return x; }", 0xff010113},             // ra, x, one temporary
        {"int f(){ int a[498]; return 1 + 2; }", 0x83010113},            // 2,000
    };
    for (const auto& k : cases) {
        std::vector<uint32_t> code = code_of(k.source);
        ASSERT_FALSE(code.empty()) << k.source;
        EXPECT_EQ(code[0], k.entry) << k.source;
    }
}

TEST(CcCompile, CharStoresTruncate) {
    // A char local is stored with sb and loaded with lbu; a cast converts nothing.
    std::vector<uint32_t> code = code_of("int f(){ char c = 300; return (char)c; }");
    EXPECT_TRUE(contains(code, {0x12c00513, 0x00a10223}));  // li a0,300; sb a0,4(sp)
    EXPECT_TRUE(contains(code, {0x00414503}));              // lbu a0,4(sp)
}

TEST(CcCompile, PreludeNamesTheParameterBlock) {
    // P_STATE is 24 and P_BUS 19; the caller's first line is line 1.
    std::vector<uint32_t> code = code_of("int f(int *p){ return p[P_STATE] + P_BUS + P_OSC; }");
    EXPECT_TRUE(contains(code, {0x01800513}));  // li a0,24
    EXPECT_TRUE(contains(code, {0x01300513}));  // li a0,19
    compiled c;
    compile_into(c, "int P_OSC;");
    EXPECT_EQ(c.result, CC_OK);  // a later declaration shadows the constant
}
