// User-space hardware instruction counts for benchmarks, where the kernel
// grants the counter (perf_event_paranoid); 0 when it does not.
#pragma once

#include <cstdint>

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

// The counter's descriptor; -1 when the kernel refuses it.
inline int instruction_counter() {
    static int fd = [] {
        perf_event_attr a{};
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof a;
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        return static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
    }();
    return fd;
}

inline uint64_t instructions() {
    uint64_t v = 0;
    const int fd = instruction_counter();
    if (fd < 0 || read(fd, &v, sizeof v) != sizeof v) return 0;
    return v;
}
