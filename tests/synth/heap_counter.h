// Counts every heap call of the process it is linked into: malloc, calloc and
// realloc are wrapped at link time, and operator new goes through malloc.
#pragma once

#include <atomic>

extern std::atomic<long> heap_calls;
