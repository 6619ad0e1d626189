// Console output of the interpreter: engine messages that the platform prints to
// its standard output. Plain C++ declarations so engines can take them as hooks.
#pragma once

#include <cstdarg>

int port_vprintf(const char* fmt, va_list args);
int port_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
