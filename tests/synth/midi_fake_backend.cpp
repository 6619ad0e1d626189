// The pipe backend of the MIDI tests.
#include "midi_fake_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace fake_midi {
namespace {

// Holds both ends of one pipe, and input decides who uses which. For an input, send writes
// write_fd and read_port takes the bytes from read_fd; for an output, write_port fills write_fd
// and received drains read_fd.
struct Handle {
    std::string device;
    bool input;
    int read_fd, write_fd;
};

// Guards the variables below. listed, make and find do not take it themselves, so their callers
// must hold it already; locking it again there would deadlock.
std::mutex lock;
// Index 0 lists the inputs and index 1 the outputs, as open_port looks them up.
std::vector<FakeMidiPort> ports[2];
std::vector<Handle*> handles;
std::vector<std::string> opened_list;
bool virtual_refused = false;

void enumerate(int direction, yva_midi_port_fn fn, void* ctx) {
    std::vector<FakeMidiPort> list;
    {
        // The list is copied under the lock and walked after its release, so fn can call back into
        // functions that take the lock.
        std::lock_guard<std::mutex> g(lock);
        list = ports[direction];
    }
    for (const auto& p : list)
        if (!fn(p.card, p.device, p.subdevice, p.name.c_str(), ctx)) return;
}

// A port matches by its full "hw:card,device,subdevice" string: card 1, device 0, subdevice 2 is
// found only as "hw:1,0,2".
bool listed(const std::string& device, int direction) {
    for (const auto& p : ports[direction])
        if ("hw:" + std::to_string(p.card) + "," + std::to_string(p.device) + "," + std::to_string(p.subdevice) ==
            device)
            return true;
    return false;
}

Handle* make(const std::string& device, bool input) {
    int fds[2];
    // Non-blocking ends let received stop at an empty pipe; a blocking read would hang there while
    // holding the lock.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return nullptr;
    Handle* h = new Handle{device, input, fds[0], fds[1]};
    handles.push_back(h);
    opened_list.push_back((input ? "in:" : "out:") + device);
    return h;
}

int open_port(void** in, void** out, const char* device, bool) {
    std::lock_guard<std::mutex> g(lock);
    const std::string d = device;
    const bool is_virtual = d == "virtual";
    if (is_virtual && virtual_refused) return -ENOENT;
    // Both directions are checked before either pipe is made, so a refused open leaves no handle
    // behind and no entry in opened_list.
    if (!is_virtual && ((in && !listed(d, 0)) || (out && !listed(d, 1)))) return -ENODEV;
    if (in) *in = make(d, true);
    if (out) *out = make(d, false);
    return 0;
}

void close_port(void* p) {
    std::lock_guard<std::mutex> g(lock);
    Handle* h = (Handle*)p;
    // Taken off the list before the delete, so find cannot return a freed handle.
    for (size_t i = 0; i < handles.size(); i++)
        if (handles[i] == h) handles.erase(handles.begin() + (long)i);
    ::close(h->read_fd);
    ::close(h->write_fd);
    delete h;
}

int poll_descriptors(void* in, struct pollfd* fds, int max) {
    if (max < 1) return 0;
    fds[0] = {((Handle*)in)->read_fd, POLLIN, 0};
    return 1;
}

bool readable(void*, struct pollfd* fds, int count) { return count > 0 && (fds[0].revents & POLLIN); }

long read_port(void* in, uint8_t* buffer, size_t size) { return ::read(((Handle*)in)->read_fd, buffer, size); }

long write_port(void* out, const uint8_t* bytes, size_t length) {
    return ::write(((Handle*)out)->write_fd, bytes, length);
}

// Takes the negative codes open_port returns, such as -ENODEV, and flips the sign for strerror.
const char* error_text(int e) { return std::strerror(-e); }

// Filled by position, so the order here must follow the members of yva_midi_ops.
const yva_midi_ops table = {enumerate, open_port, close_port, poll_descriptors,
                            readable,  read_port, write_port, error_text};

Handle* find(const std::string& device, bool input) {
    // If a device is open twice in the same direction, the handle opened first is the one found.
    for (Handle* h : handles)
        if (h->device == device && h->input == input) return h;
    return nullptr;
}

}  // namespace

const yva_midi_ops* ops() { return &table; }

void set_ports(int direction, std::vector<FakeMidiPort> list) {
    std::lock_guard<std::mutex> g(lock);
    ports[direction] = std::move(list);
}

void refuse_virtual(bool refuse) {
    std::lock_guard<std::mutex> g(lock);
    virtual_refused = refuse;
}

std::vector<std::string> opened() {
    std::lock_guard<std::mutex> g(lock);
    return opened_list;
}

void clear_opened() {
    std::lock_guard<std::mutex> g(lock);
    opened_list.clear();
}

bool send(const std::string& device, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(lock);
    Handle* h = find(device, true);
    // A partial write counts as failure, as does a full pipe, where the non-blocking write returns
    // -1.
    return h && ::write(h->write_fd, bytes.data(), bytes.size()) == (long)bytes.size();
}

std::vector<uint8_t> received(const std::string& device) {
    std::lock_guard<std::mutex> g(lock);
    std::vector<uint8_t> out;
    Handle* h = find(device, false);
    if (!h) return out;
    uint8_t buf[512];
    long n;
    while ((n = ::read(h->read_fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
}

bool is_open(const std::string& device, bool input) {
    std::lock_guard<std::mutex> g(lock);
    return find(device, input) != nullptr;
}

}  // namespace fake_midi
