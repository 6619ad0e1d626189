// Console output of the NES core. The host installs the interpreter's vprintf;
// until then the text goes to standard output.
#pragma once

#include <cstdarg>

using nes_vprintf_fn = int (*)(const char* format, va_list args);

void nes_print_hook_set(nes_vprintf_fn fn);  // NULL restores standard output
void nes_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A message line: the text followed by a newline; the level is ignored.
void nes_message(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The debug log: discards what it is given.
void nes_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
