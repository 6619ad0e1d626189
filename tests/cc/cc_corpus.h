// A corpus of programs that together use every construct of the language.
// Each defines `int run(int k)`, called for k = 0 .. runs-1 in one process.
// They are also valid C with the same meaning (given unsigned char and
// wrapping arithmetic), so gcc can build them for a differential check:
// no side effects inside && and ||, no pointer arithmetic on word pointers,
// no casts that would truncate, every local initialised before use.
#pragma once

// Supplies small test programs as text, with the number of calls to make and, where needed, the
// results to expect. The differential test compiles an entry, calls run(k) for rising k and
// compares the printed results; the encoding test compiles the same text and looks at its
// instructions alone. Calls within one entry are not independent: globals and statics keep their
// values from one k to the next, so results depend on the calls being made in order from 0. A new
// row in the table reaches both tests with no other change.
struct corpus_program {
    // Labels test failures and forms file names such as loops.c and loops.gcc in the differential
    // test. Those paths go into a command line without quotes, so a name needs to be plain
    // letters, digits or underscores.
    const char* name;
    const char* source;
    // Number of calls, with k from 0 to runs - 1. Raising it needs a look at the source: "globals"
    // writes bytes[k] into 13 elements, so it can take 13 runs at most. Where expected is set,
    // that array must hold at least this many values, because it is read by k with no length
    // check.
    int runs;
    // Results of run(0) .. run(runs-1) for programs that are not standard C
    // (gcc cannot build them); null for the others.
    const int* expected = nullptr;
};

// Body locals stay in scope after a loop and must keep their own slots.
inline const int loop_locals_expected[] = {9009005, 14009005, 21008005, 30012008, 41010007};

// Some rows rest on RISC-V results. In "arithmetic" k = 3 makes b zero, where div gives -1 and rem
// gives the dividend. In "increments" c wraps from 255 to 0 and d = 300 is stored as 44.
// "loop_locals_stay_apart" reads t and u outside their blocks, hence its own results: for k = 0, n
// grows 1, 4, 9 while t ends as 5 + 4 = 9, then u = 9 and n = 9 - 4 = 5, giving 9009005. Its loops
// both run at least once, so t and u are set by then.
inline const corpus_program cc_corpus[] = {
    {"arithmetic", R"(
int run(int k) {
    int a = k * 7919 - 40000;
    int b = k - 3;
    int r = a + b;
    r = r ^ (a * b);
    r = r + a / (b | 1) + a % 7 - (a & 255) + (a | b) - (b << 3) + (a >> 2);
    r = r + (-a) + (~b) + !k;
    r = r + a / b + a % b;
    r = r + (k << k) + (a >> (k + 28));
    return r;
}
)",
     9},
    {"constants", R"(
enum { SMALL = 2047, NEG = -2048, BIG = 2048, HUGE = 0x7FFFFFFF, LOW = -2049 };
enum colour { RED, GREEN = 10, BLUE, };
/* block comment
   over lines */ // and a line comment
int run(int k) {
    const int five = 5;
    int32_t w = five; uint8_t b = 250 + k; int16_t hs[2];
    hs[0] = -3; hs[1] = w;
    int r = w + b + hs[0] + hs[1] + '\r';
    r = r + SMALL + NEG + BIG + HUGE + LOW + RED + GREEN + BLUE;
    r = r + 0x12345678 + 0777 + 'A' + '\n' + '\\' + '\'' + '\0' + 123456789;
    r = r + 0xFFFFF800 + 0x800 + 0xFFF + 0x1000 + 4294967295 + k;
    return r - P_STATE + P_BUS;
}
)",
     2},
    {"comparisons", R"(
int run(int k) {
    int a = k - 4;
    int b = 2 - k;
    int r = (a < b) + 2 * (a > b) + 4 * (a <= b) + 8 * (a >= b);
    r = r + 16 * (a == b) + 32 * (a != b) + 64 * (a && b) + 128 * (a || b);
    r = r + 256 * (k && 0) + 512 * (0 || k) + 1024 * !a;
    r = r + 4096 * (a < -2147483647) + 8192 * (-1 < 1);
    return r;
}
)",
     9},
    {"conditional", R"(
int pick(int k) { return k < 3 ? 100 : k < 6 ? 200 : k == 7 ? 300 : 400; }
int run(int k) {
    int m = (k & 1 ? (k & 2 ? 1 : 2) : 3);
    return pick(k) + m + (k ? k * 2 : -1);
}
)",
     9},
    {"loops", R"(
int run(int k) {
    int total = 0;
    int i = 0;
    while (i < k) {
        int j;
        for (j = 0; j < i; j++) total = total + j * i;
        i++;
    }
    for (i = 0; ; i = i + 1) {
        if (i * i > k * 10) return total * 1000 + i;
    }
    return -1;
}
)",
     8},
    {"loop_locals_stay_apart", R"(
int run(int k) {
    int i;
    int n = 0;
    for (i = 0; i < k + 3; i = i + 1) {
        int t;
        t = 5 + n;
        n = n + (i * 2 + 1);
    }
    while (n > k + 5) {
        int u = n;
        n = n - (u - k) / 2;
    }
    return t * 1000000 + u * 1000 + n;
}
)",
     5, loop_locals_expected},
    {"if_else", R"(
int classify(int v) {
    if (v < 0) return -1;
    else if (v == 0) return 0;
    else if (v < 10) { if (v & 1) return 1; else return 2; }
    if (v > 100) ;
    else { return 3; }
    return 4;
}
int run(int k) { return classify(k * 13 - 20); }
)",
     12},
    {"local_arrays", R"(
int run(int k) {
    int w[10];
    char c[12];
    short s[6];
    int i;
    for (i = 0; i < 10; i++) w[i] = i * k - 20;
    for (i = 0; i < 12; i++) c[i] = i * 50 + k;
    for (i = 0; i < 6; i++) s[i] = i * 20000 - k;
    w[3] += 7; w[4] -= c[2]; w[5] *= 3; w[6] /= 2; w[7] %= 5;
    w[8] <<= 2; w[9] >>= 1; w[0] &= 6; w[1] |= 9; w[2] ^= 255;
    c[0]++; c[1]--; s[0]--; s[5]++; s[2] += 30000; w[1]++;
    int r = 0;
    for (i = 0; i < 10; i++) r = r * 3 + w[i];
    for (i = 0; i < 12; i++) r = r * 5 + c[i];
    for (i = 0; i < 6; i++) r = r * 7 + s[i];
    return r;
}
)",
     4},
    {"globals", R"(
int counter;
char bytes[13];
short halves[5];
int words[7];
int *wp;
char *cp;
int bump() { counter++; counter += 2; return counter; }
int run(int k) {
    static int calls;
    static char last[4];
    calls = calls + 1;
    bytes[k] = 200 + k;
    halves[k % 5] = -1000 * k;
    words[k % 7] += k;
    wp = words;
    cp = bytes;
    last[k % 4] = k;
    int r = bump() + calls * 100 + bytes[k] + halves[k % 5] + wp[k % 7] + cp[k];
    return r + last[0] + last[1] * 3;
}
)",
     6},
    {"pointers", R"(
int sum(int *p, int n) { int s = 0; int i; for (i = 0; i < n; i++) s = s + p[i]; return s; }
void fill(char *dst, int n, int v) { int i; for (i = 0; i < n; i++) dst[i] = v + i; }
int run(int k) {
    int a[6];
    char b[8];
    short h[4];
    int x = k;
    int *p = &x;
    *p = *p + 10;
    *p += 5;
    *p <<= 1;
    int *q = &a[2];
    a[0] = 1; a[1] = 2; a[2] = 3; a[3] = 4; a[4] = 5; a[5] = 6;
    *q = 30;
    q[1] = 40;
    fill(b, 8, k * 30);
    char *c = b;
    char *c2 = c + 3;
    *c2 = 99;
    *c2 -= 1;
    short *hp = &h[0];
    h[0] = 0; h[1] = -5; h[2] = 7; h[3] = 32767;
    hp[1] += 2;
    int *raw = (int *)b;
    char *back = (char *)a;
    int gap = (int)c2 - (int)c;
    return gap + x * 1000 + sum(a, 6) + c[1] + b[3] + hp[1] + h[3] + (raw[1] & 0xFF) + back[8];
}
)",
     4},
    {"strings", R"(
int length(char *s) { int n = 0; while (s[n]) n++; return n; }
int run(int k) {
    char *s = "hello, world\n";
    char *t = "tab\there \"q\" \\";
    char *u = "hello, world\n";
    return length(s) * 1000 + s[k] * 10 + length(t) + t[k] + *u;
}
)",
     5},
    {"calls", R"(
int six(int a, int b, int c, int d, int e, int f);
int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
static int twice(int x) { return x + x; }
int noret(int x) { x = x + 1; return x; }
int ignore(int, int b) { return b * 2; }
int run(int k) {
    int r = six(k, k + 1, k + 2, k + 3, k + 4, k + 5);
    noret(r);
    return twice(r) * 100 + fib(k + 5) + ignore(7, k) + six(1, 2, 3, 4, 5, fib(3));
}
int six(int a, int b, int c, int d, int e, int f) { return a + b * 2 + c * 3 + d * 4 + e * 5 + f * 6; }
)",
     6},
    {"increments", R"(
int g;
int run(int k) {
    int x = k;
    int y = ++x;
    int z = --x;
    z = z + --x;
    x++;
    x--;
    x++;
    g++;
    int w = ++g;
    char c = 255;
    c++;
    char d = 300;
    return x * 10000 + y * 1000 + z * 100 + w * 10 + c + d;
}
)",
     4},
    {"helpers", R"(
int run(int k) {
    int a = k * 9000 - 20000;
    int r = isin(a) + icos(a) * 3 + isin(16384) + icos(0);
    r = r + fxmul(a, 0x12345, 16) + fxmul(0x10000, 0x10000, 16) + fxmul(a, a, 40);
    r = r + isqrt(k * 1000003) + isqrt(-5) + isqrt(0) + isqrt(2147483647);
    r = r + (irand() & 0xFFFF);
    return r;
}
)",
     6},
    {"frames", R"(
int big(int k) {
    int pad[70];
    int far = k * 3;
    int i;
    for (i = 0; i < 70; i++) pad[i] = i + far;
    int after = pad[69] + far;
    return after + pad[k];
}
int run(int k) {
    int r = big(k);
    return r + (((((k + 1) * 2 + 3) * 4 + 5) * 6 + 7) * 8 + ((k ^ 3) & ((k | 4) - 1)));
}
)",
     4},
    {"division_edges", R"(
int run(int k) {
    int zero = k - k;
    int min = -2147483647 - 1;
    int m1 = -1;
    int r = (k + 7) / zero + (k + 7) % zero;
    r = r + min / m1 + min % m1;
    r = r + (-7 - k) / 2 + (-7 - k) % 2 + (-7 >> 1);
    return r;
}
)",
     3},
};
