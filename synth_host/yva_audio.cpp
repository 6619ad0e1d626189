// Audio host over SDL2's audio subsystem. The display shares SDL, so this file only
// ever initialises the audio subsystem and never quits SDL.
#include "yva_audio.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "yva_control.h"
#include "yva_render.h"
#include "yva_state.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kPeriod = 64;
constexpr int kBlockValues = 2 * YVA_BLOCK;
constexpr uint32_t kCaptureFrames = 4096;  // power of two

// Every open, close and reopen of the devices holds this, so no two threads ever
// close the same device or open over one another.
std::mutex device_m;
SDL_AudioDeviceID playback = 0;
SDL_AudioDeviceID capture = 0;

// Output ring: the writer starts one block ahead of the reader.
int16_t ring[YVA_OUT_RING];
uint16_t write_pos = kBlockValues;
uint16_t read_pos = 0;
uint16_t gather_pos = 0;
const int16_t* last_block = nullptr;
std::atomic<yva_block_render_fn> render_fn{yva_render_block};

// Capture frames travel from the capture thread to the playback callback through a
// single-producer single-consumer ring.
int16_t capture_ring[2 * kCaptureFrames];
std::atomic<uint32_t> capture_head{0};  // frames written
std::atomic<uint32_t> capture_tail{0};  // frames read
std::atomic<bool> capturing{false};

// Keep-alive thread: sleeps while live audio runs.
std::mutex keep_alive_m;
std::condition_variable keep_alive_cv;
std::thread keep_alive;
std::atomic<bool> live{false};

// Ends the process at once: the failing thread may hold the device and restart
// locks that the other threads and the exit handlers would wait for.
[[noreturn]] void fatal(const char* message) {
    std::puts(message);
    std::fflush(stdout);
    std::_Exit(1);
}

bool audio_subsystem() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        // SIGINT and SIGTERM stay with the interpreter: SDL's handlers would only
        // post a quit event that nobody reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    });
    return ready;
}

void capture_callback(void*, Uint8* stream, int len) {
    const int16_t* in = (const int16_t*)stream;
    const uint32_t frames = (uint32_t)len / (kChannels * sizeof(int16_t));
    uint32_t head = capture_head.load(std::memory_order_relaxed);
    const uint32_t tail = capture_tail.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < frames && head - tail < kCaptureFrames; i++, head++) {
        const uint32_t k = head & (kCaptureFrames - 1);
        capture_ring[2 * k] = in[2 * i];
        capture_ring[2 * k + 1] = in[2 * i + 1];
    }
    capture_head.store(head, std::memory_order_release);
}

// Takes up to n captured frames into dst, zero-filling what is missing.
void take_captured(int16_t* dst, int n) {
    uint32_t tail = capture_tail.load(std::memory_order_relaxed);
    const uint32_t head = capture_head.load(std::memory_order_acquire);
    int i = 0;
    for (; i < n && tail != head; i++, tail++) {
        const uint32_t k = tail & (kCaptureFrames - 1);
        dst[2 * i] = capture_ring[2 * k];
        dst[2 * i + 1] = capture_ring[2 * k + 1];
    }
    capture_tail.store(tail, std::memory_order_release);
    std::memset(dst + 2 * i, 0, (size_t)(n - i) * 2 * sizeof(int16_t));
}

void playback_callback(void*, Uint8* stream, int len) {
    yva_tl_audio_thread = true;
    int16_t* out = (int16_t*)stream;
    int frames = len / (int)(kChannels * sizeof(int16_t));
    if (!capturing.load(std::memory_order_acquire)) {
        yva_audio_callback(out, nullptr, frames);
        return;
    }
    int16_t in[2 * 256];
    while (frames > 0) {
        const int n = frames < 256 ? frames : 256;
        take_captured(in, n);
        yva_audio_callback(out, in, n);
        out += 2 * n;
        frames -= n;
    }
}

SDL_AudioDeviceID open_device(int index, int is_capture, SDL_AudioCallback callback) {
    SDL_AudioSpec want{}, have{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = kChannels;
    want.samples = kPeriod;
    want.callback = callback;
    const char* name = index >= 0 ? SDL_GetAudioDeviceName(index, is_capture) : nullptr;
    return SDL_OpenAudioDevice(name, is_capture, &want, &have, 0);
}

void keep_alive_loop() {
    std::unique_lock<std::mutex> lock(keep_alive_m);
    while (live.load()) keep_alive_cv.wait_for(lock, std::chrono::seconds(1));
}

void stop_keep_alive() {
    {
        std::lock_guard<std::mutex> lock(keep_alive_m);
        live.store(false);
    }
    keep_alive_cv.notify_all();
    if (keep_alive.joinable() && keep_alive.get_id() != std::this_thread::get_id()) keep_alive.join();
}

// Cuts a name to at most size - 1 bytes without splitting a UTF-8 sequence.
int copy_name(const char* name, char* buf, int size) {
    int n = (int)std::strlen(name);
    if (n > size - 1) {
        n = size - 1;
        while (n > 0 && ((unsigned char)name[n] & 0xC0) == 0x80) n--;  // name[n] starts the cut-off part
    }
    std::memcpy(buf, name, (size_t)n);
    buf[n] = 0;
    return n;
}

}  // namespace

void yva_audio_install() { yva_set_live_audio_ops(yva_live_start, yva_live_stop); }

void yva_audio_set_render(yva_block_render_fn fn) { render_fn.store(fn ? fn : yva_render_block); }

uint16_t yva_audio_read_pos() { return read_pos; }
uint16_t yva_audio_write_pos() { return write_pos; }
uint16_t yva_audio_gather_pos() { return gather_pos; }

void yva_audio_callback(int16_t* out, const int16_t* in, int frames) {
    int16_t* audio_in = yva_global.audio_in;
    for (int i = 0; i < frames; i++) {
        if (audio_in) {
            audio_in[gather_pos] = in ? in[2 * i] : 0;
            audio_in[gather_pos + 1] = in ? in[2 * i + 1] : 0;
        }
        gather_pos += 2;
        if (gather_pos >= kBlockValues) {
            const int16_t* block = render_fn.load(std::memory_order_relaxed)();
            gather_pos = 0;
            last_block = block;
            for (int k = 0; k < kBlockValues; k++) {
                ring[write_pos] = block ? block[k] : 0;  // a failed start renders silence
                write_pos = (uint16_t)((write_pos + 1) & (YVA_OUT_RING - 1));
            }
        }
        out[2 * i] = ring[read_pos];
        out[2 * i + 1] = ring[read_pos + 1];
        read_pos = (uint16_t)((read_pos + 2) & (YVA_OUT_RING - 1));
    }
}

namespace {

void open_locked() {
    if (!audio_subsystem()) fatal("Failed to setup context for device list.");
    const bool input = yva_global.config.features & YVA_FEATURE_AUDIO_IN;
    // A driver that cannot list its devices answers -1; only its default device exists.
    int playback_count = SDL_GetNumAudioDevices(0);
    int capture_count = input ? SDL_GetNumAudioDevices(1) : 0;
    if ((playback_count < 0 || capture_count < 0) && !SDL_WasInit(SDL_INIT_AUDIO)) fatal("Failed to get device list.");
    if (playback_count < 0) playback_count = 0;
    if (capture_count < 0) capture_count = 0;
    const int play_index = yva_global.config.playback_device;
    const int capture_index = yva_global.config.capture_device;
    if (play_index >= playback_count || (input && capture_index >= capture_count)) fatal("invalid device");

    playback = open_device(play_index, 0, playback_callback);
    if (!playback) fatal("Failed to open playback device.");
    if (input) {
        capture = open_device(capture_index, 1, capture_callback);
        if (!capture) {
            SDL_CloseAudioDevice(playback);
            playback = 0;
            fatal("Failed to open playback device.");
        }
    }
    std::memset(ring, 0, sizeof ring);
    capture_head.store(0);
    capture_tail.store(0);
    capturing.store(capture != 0, std::memory_order_release);
    if (capture) SDL_PauseAudioDevice(capture, 0);
    SDL_PauseAudioDevice(playback, 0);
}

void close_locked() {
    // Closing waits for a callback in progress; the engine is idle afterwards.
    if (capture) SDL_CloseAudioDevice(capture);
    if (playback) SDL_CloseAudioDevice(playback);
    capture = playback = 0;
    capturing.store(false);
}

}  // namespace

void yva_audio_open() {
    std::lock_guard<std::mutex> lock(device_m);
    open_locked();
}

void yva_audio_close() {
    std::lock_guard<std::mutex> lock(device_m);
    close_locked();
}

void yva_audio_restart(bool input, int8_t playback_device, int8_t capture_device) {
    // Held as a restart of the engine holds it: the two never overlap, and the
    // configuration a restart copies is never changed underneath it.
    yva_message_lock_exclusive();
    {
        std::lock_guard<std::mutex> lock(device_m);
        const bool reopen = yva_global.running && yva_global.live_audio;
        if (reopen) {
            yva_set_live_running(false);
            close_locked();
        }
        // The render reads the configuration: it changes only while the device is closed.
        yva_config& c = yva_global.config;
        c.features = (uint16_t)(input ? c.features | YVA_FEATURE_AUDIO_IN : c.features & ~YVA_FEATURE_AUDIO_IN);
        c.playback_device = playback_device;
        c.capture_device = capture_device;
        if (reopen) {
            open_locked();
            yva_set_live_running(true);
        }
    }
    yva_message_unlock_exclusive();
}

void yva_live_start() {
    yva_audio_open();
    yva_global.live_audio = 1;
    yva_set_live_running(true);
    if (!live.exchange(true)) {
        if (keep_alive.joinable()) keep_alive.join();
        keep_alive = std::thread(keep_alive_loop);
    }
}

void yva_live_stop() {
    yva_set_live_running(false);
    yva_global.live_audio = 0;
    stop_keep_alive();
    yva_audio_close();
}

int yva_audio_device_count(int direction) {
    if (!audio_subsystem()) return 0;
    int n = SDL_GetNumAudioDevices(direction ? 1 : 0);
    return n < 0 ? 0 : n;
}

int yva_audio_device_name(int direction, int index, char* buf, int size) {
    if (size <= 0 || !buf) return 0;
    buf[0] = 0;
    if (index < 0 || index >= yva_audio_device_count(direction)) return 0;
    const char* name = SDL_GetAudioDeviceName(index, direction ? 1 : 0);
    return name ? copy_name(name, buf, size) : 0;
}
