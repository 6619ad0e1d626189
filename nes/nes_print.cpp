/*
 * Sends formatted text to an installed hook or, while none is set, to standard output; both
 * printing functions go through print_v, so one hook receives everything they print.
 */
#include "nes_print.h"

#include <cstdio>

static nes_vprintf_fn print_hook = nullptr;

void nes_print_hook_set(nes_vprintf_fn fn) { print_hook = fn; }

static void print_v(const char* format, va_list args) {
    if (print_hook)
        print_hook(format, args);
    else
        std::vprintf(format, args);
}

void nes_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print_v(format, args);
    va_end(args);
}

void nes_message(int level, const char* format, ...) {
    (void)level;
    va_list args;
    va_start(args, format);
    print_v(format, args);
    va_end(args);
    nes_printf("\n");
}

void nes_log(const char*, ...) {}
