// Hook slots are read on the audio and MIDI threads while other threads install
// hooks: every access after start goes through these atomic loads and stores.
#pragma once

#include <atomic>

template <typename T>
inline T yva_hook(T& slot) {
    return std::atomic_ref<T>(slot).load(std::memory_order_acquire);
}

template <typename T>
inline void yva_set_hook(T& slot, T fn) {
    std::atomic_ref<T>(slot).store(fn, std::memory_order_release);
}
