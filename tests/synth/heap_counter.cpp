/*
 * Adds one to a shared atomic before passing each malloc, calloc or realloc on to the real
 * allocator, and routes operator new through std::malloc so C++ allocations are counted too; frees
 * leave the count alone.
 */
#include "heap_counter.h"

#include <cstdlib>
#include <new>

std::atomic<long> heap_calls{0};

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void* __wrap_malloc(size_t n) {
    heap_calls++;
    return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t k) {
    heap_calls++;
    return __real_calloc(n, k);
}
void* __wrap_realloc(void* p, size_t n) {
    heap_calls++;
    return __real_realloc(p, n);
}
}

void* operator new(size_t n) {
    // A zero size is raised to one because malloc(0) may return null, which would be thrown as
    // bad_alloc.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
