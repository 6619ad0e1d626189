// MIDI ports by display name, the MIDI thread, and output writes.
#include "yva_midi_ports.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "yva_hooks.h"
#include "yva_midi.h"
#include "yva_state.h"

namespace {

constexpr size_t kNameSize = 128;
constexpr int kMaxDescriptors = 16;
// Upper bound on one wait. Selecting a port sets the reopen flag without waking the thread, so the
// change is picked up when the wait ends.
constexpr int kPollMs = 100;
constexpr size_t kReadSize = 1024;

std::atomic<const yva_midi_ops*> backend{nullptr};

// The MIDI mutex guards the selection, the reopen request and the open handles.
std::mutex midi_mutex;
// Ports are remembered by name, so a selection survives a change in the device order; an empty
// name means none selected.
char selection[2][kNameSize];
bool reopen = true;
void* port_in = nullptr;
void* port_out = nullptr;

std::mutex lifecycle;  // start and stop
std::atomic<bool> stop_request{false};
std::atomic<int> wake_fd{-1};

void wake_thread();

// A process that exits with MIDI running (exit() from a failed audio start, say) ends
// the thread first.
struct MidiThread {
    std::thread thread;
    ~MidiThread() {
        // Destroying a std::thread that is still joinable would terminate the process, so it is
        // joined here, or detached when exit() runs on the MIDI thread itself.
        if (!thread.joinable()) return;
        stop_request.store(true);
        wake_thread();
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
};
MidiThread midi;

const yva_midi_ops* ops() { return backend.load(std::memory_order_acquire); }

// Context shared by the three enumeration callbacks, zeroed before each walk. count goes up with
// each port passed, and a callback returns 0 to end the walk.
struct Find {
    int index;  // the port wanted, counted down
    const char* name;
    char* out;
    size_t size;
    int count;
    int found;
    char device[32];
};

int count_port(int, int, int, const char*, void* ctx) {
    ((Find*)ctx)->count++;
    return 1;
}

int name_of_port(int card, int device, int subdevice, const char* name, void* ctx) {
    Find* f = (Find*)ctx;
    // Compares before counting, so index 2 lets two ports pass and takes the third.
    if (f->count++ != f->index) return 1;
    std::snprintf(f->out, f->size, "%s", name);
    std::snprintf(f->device, sizeof f->device, "hw:%d,%d,%d", card, device, subdevice);
    f->found = 1;
    return 0;
}

int port_by_name(int card, int device, int subdevice, const char* name, void* ctx) {
    Find* f = (Find*)ctx;
    // With duplicate names the first port wins, and its index is the number of ports passed before
    // it.
    if (std::strcmp(name, f->name) != 0) {
        f->count++;
        return 1;
    }
    f->found = 1;
    f->index = f->count;
    std::snprintf(f->device, sizeof f->device, "hw:%d,%d,%d", card, device, subdevice);
    return 0;
}

// The device string of the port named `name`, or false when none has that name.
bool resolve(int direction, const char* name, char* device, size_t size) {
    if (!name[0] || !ops()) return false;
    Find f{};
    f.name = name;
    ops()->enumerate(direction, port_by_name, &f);
    if (f.found) std::snprintf(device, size, "%s", f.device);
    return f.found != 0;
}

void close_ports() {
    if (port_in) ops()->close(port_in);
    // One handle may serve both directions and must not be closed twice.
    if (port_out && port_out != port_in) ops()->close(port_out);
    port_in = port_out = nullptr;
}

// Under the MIDI mutex: opens what the selection names, or the virtual port.
void open_ports() {
    const yva_midi_ops* o = ops();
    close_ports();
    char in_dev[32], out_dev[32];
    const bool in_ok = resolve(YVA_MIDI_IN, selection[YVA_MIDI_IN], in_dev, sizeof in_dev);
    const bool out_ok = resolve(YVA_MIDI_OUT, selection[YVA_MIDI_OUT], out_dev, sizeof out_dev);
    // Once either name resolves, the two sides are opened separately and an unresolved side
    // becomes a virtual port. A failure on one side leaves the other usable.
    if (in_ok || out_ok) {
        const char* in_name = in_ok ? in_dev : "virtual";
        int err = o->open(&port_in, nullptr, in_name, true);
        if (err < 0) {
            std::fprintf(stderr, "yva: could not open MIDI in (%s): %s\n", in_name, o->strerror(err));
            port_in = nullptr;
        }
        const char* out_name = out_ok ? out_dev : "virtual";
        err = o->open(nullptr, &port_out, out_name, false);
        if (err < 0) {
            std::fprintf(stderr, "yva: could not open MIDI out (%s): %s\n", out_name, o->strerror(err));
            port_out = nullptr;
        }
        return;
    }
    // With neither name resolved, a single open call creates both directions of one virtual port.
    const int err = o->open(&port_in, &port_out, "virtual", true);
    if (err < 0) {
        std::fprintf(stderr, "yva: could not open the virtual MIDI port: %s\n", o->strerror(err));
        port_in = port_out = nullptr;
    }
}

void port_write(const uint8_t* bytes, uint16_t length) {
    // Holding the mutex keeps the thread from closing the port in the middle of a write. Without
    // an open port the bytes are dropped.
    std::lock_guard<std::mutex> lock(midi_mutex);
    if (port_out && ops()) ops()->write(port_out, bytes, length);
}

// Bytes the audio thread left in the engine's ring go to the output port.
void drain_out() {
    uint8_t buf[256];
    size_t n;
    while ((n = yva_midi_out_drain(buf, sizeof buf)) > 0) port_write(buf, (uint16_t)n);
}

void clear_wake(int fd) {
    uint64_t v;
    // One read resets the eventfd counter however many wakes have piled up, so they cost a single
    // pass of the loop.
    if (fd >= 0) (void)!::read(fd, &v, sizeof v);
}

void midi_loop() {
    const int wake = wake_fd.load();
    while (!stop_request.load()) {
        void* in;
        {
            // Ports are opened and closed only on this thread, which is why the copied handle
            // stays valid outside the lock for the rest of the pass.
            std::lock_guard<std::mutex> lock(midi_mutex);
            if (reopen) {
                reopen = false;
                open_ports();
            }
            in = port_in;
        }
        // Runs on each pass, timeouts included, so queued output leaves even if no wake arrives.
        drain_out();
        struct pollfd fds[kMaxDescriptors + 1];
        fds[0] = {wake, POLLIN, 0};
        // Slot 0 belongs to the wake descriptor and the input's follow it; without an input the
        // thread waits on the wake alone.
        const int n = in ? ops()->poll_descriptors(in, fds + 1, kMaxDescriptors) : 0;
        const int count = n > 0 ? n : 0;
        for (int i = 1; i <= count; i++) fds[i].revents = 0;
        fds[0].revents = 0;
        const int r = ::poll(fds, (nfds_t)(count + 1), kPollMs);
        // Covers both a timeout and an interrupted poll; the loop then checks the stop and reopen
        // flags again.
        if (r <= 0) continue;
        if (fds[0].revents & POLLIN) clear_wake(wake);
        if (count == 0 || !ops()->readable(in, fds + 1, count)) continue;
        uint8_t buf[kReadSize];
        long got = 0;
        {
            std::lock_guard<std::mutex> lock(midi_mutex);
            if (port_in == in) got = ops()->read(in, buf, sizeof buf);
        }
        // Parsing happens after the lock is released, because code reached from a message may
        // write MIDI, and port_write takes the same non-recursive mutex.
        if (got > 0) yva_midi_parse_bytes(buf, (size_t)got);
    }
    // Sends what is still queued before the output port closes.
    drain_out();
    std::lock_guard<std::mutex> lock(midi_mutex);
    close_ports();
}

void wake_thread() {
    // Takes no lock, so a caller never waits for a port being opened or written; with no
    // descriptor it does nothing.
    const int fd = wake_fd.load(std::memory_order_relaxed);
    if (fd < 0) return;
    const uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
}

const yva_midi_host_ops host_ops = {yva_midi_start, yva_midi_stop, port_write, wake_thread};

}  // namespace

void yva_midi_install(const yva_midi_ops* o) {
    backend.store(o, std::memory_order_release);
    yva_set_midi_host(&host_ops);
}

void yva_midi_display_name(char* out, size_t size, const char* card, const char* device, const char* subdevice,
                           int subdevices) {
    const char* dev = device && device[0] ? device : "MIDI";
    // The subdevice is added only when there is more than one: "Card: Device (Sub)", otherwise
    // "Card: Device".
    if (subdevices > 1 && subdevice && subdevice[0])
        std::snprintf(out, size, "%s: %s (%s)", card, dev, subdevice);
    else
        std::snprintf(out, size, "%s: %s", card, dev);
}

int yva_midi_port_count(int direction) {
    if (direction < 0 || direction > 1 || !ops()) return 0;
    Find f{};
    ops()->enumerate(direction, count_port, &f);
    return f.count;
}

size_t yva_midi_port_name(int direction, int index, char* buffer, size_t size) {
    if (size) buffer[0] = 0;
    if (direction < 0 || direction > 1 || index < 0 || !ops() || size == 0) return 0;
    Find f{};
    f.index = index;
    f.out = buffer;
    f.size = size;
    ops()->enumerate(direction, name_of_port, &f);
    return f.found ? std::strlen(buffer) : 0;
}

// Returns -1 when nothing is selected or the direction is invalid, and -2 when the selected name
// is not among the current ports.
int yva_midi_port_index(int direction) {
    if (direction < 0 || direction > 1) return -1;
    char name[kNameSize];
    {
        std::lock_guard<std::mutex> lock(midi_mutex);
        // Works on a copy, so the mutex is not held while the devices are enumerated.
        std::memcpy(name, selection[direction], kNameSize);
    }
    if (!name[0]) return -1;
    if (!ops()) return -2;
    Find f{};
    f.name = name;
    ops()->enumerate(direction, port_by_name, &f);
    return f.found ? f.index : -2;
}

void yva_midi_select_port(int direction, int index) {
    if (direction < 0 || direction > 1) return;
    char name[kNameSize] = {0};
    // A negative or unknown index leaves the name empty, which clears the selection.
    if (index >= 0) yva_midi_port_name(direction, index, name, sizeof name);
    std::lock_guard<std::mutex> lock(midi_mutex);
    std::memcpy(selection[direction], name, kNameSize);
    reopen = true;
}

void yva_midi_write(const uint8_t* bytes, uint16_t length) {
    if (!bytes || length == 0) return;
    if (auto hook = yva_hook(yva_global.config.midi_out_hook)) hook(bytes, length);
    port_write(bytes, length);
}

void yva_midi_start() {
    std::lock_guard<std::mutex> guard(lifecycle);
    // The allocated sysex buffer doubles as the started flag: a second start returns here, and a
    // failed allocation leaves MIDI stopped.
    if (yva_midi_sysex_allocated() || !ops()) return;
    if (!yva_midi_sysex_alloc()) return;
    {
        std::lock_guard<std::mutex> lock(midi_mutex);
        reopen = true;
    }
    yva_midi_parser_reset();
    // The descriptor, the cleared stop flag and the reset parser must be in place before the
    // thread starts, as it reads the descriptor only once.
    wake_fd.store(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    stop_request.store(false);
    midi.thread = std::thread(midi_loop);
}

void yva_midi_stop() {
    std::lock_guard<std::mutex> guard(lifecycle);
    if (!yva_midi_sysex_allocated()) return;
    // The flag is set before the wake so that the woken thread sees it. midi_mutex is not held
    // during the join, because the thread needs it to close its ports.
    stop_request.store(true);
    wake_thread();
    if (midi.thread.joinable()) {
        if (midi.thread.get_id() == std::this_thread::get_id())
            midi.thread.detach();  // the engine stops from a message of its own thread
        else
            midi.thread.join();
    }
    // Closed only after the join, while no poll uses it any longer; later wakes find -1 and do
    // nothing.
    const int fd = wake_fd.exchange(-1);
    if (fd >= 0) ::close(fd);
    yva_midi_sysex_free();
    stop_request.store(false);
}

bool yva_midi_started() { return yva_midi_sysex_allocated(); }
