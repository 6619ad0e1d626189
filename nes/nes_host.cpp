// The host layer: start, stop and stepping for the module; ROM image, sound
// parameters, hooks, the "velko2/surfer" video driver and the pad for the core.
#include "nes_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nes_apu.h"
#include "nes_input.h"
#include "nes_machine.h"
#include "nes_print.h"
#include "nes_rom.h"
#include "nes_video.h"

// Set once the cartridge is in and cleared by nes_stop; frame steps, audio pulls, soft resets and
// the save at exit do nothing without it.
static int running;
static nes_machine* machine;
static uint8_t* image;
static size_t image_size;
static int sample_rate;
static uint32_t frames;
static uint32_t samples_rendered;
// Set only for the length of one nes_frame_step, so the warm-up frames of nes_poweron are emulated
// but reach no caller's pixels.
static uint16_t* destination;
static int destination_pitch;  // pixels per row
static uint16_t rgb565[256];
static uint32_t emulate_time, blit_time, pull_time;
static nes_clock_fn clock_fn;
static nes_audio_source_fn audio_source;
static nes_bitmap* host_screen;
static nes_input_device pad{NES_INPUT_PAD1, 0};

uint32_t nes_clock_now() { return clock_fn ? clock_fn() : 0; }
void nes_clock_set(nes_clock_fn clock) { clock_fn = clock; }

// --- the video driver ---

static int driver_init(int, int) { return 0; }
static void driver_shutdown() {}
static int driver_set_mode(int, int) { return 0; }
static void driver_set_palette(const int32_t (*rgb)[3]) {
    // Red and blue keep five bits and green six: 255, 128, 0 becomes 31 << 11 | 32 << 5 | 0 =
    // 0xFC00. The table handed in must have 256 rows.
    for (int i = 0; i < 256; ++i)
        rgb565[i] = uint16_t(((rgb[i][0] >> 3) << 11) | ((rgb[i][1] >> 2) << 5) | (rgb[i][2] >> 3));
}
static void driver_clear(uint8_t) {}
static nes_bitmap* driver_lock_write() { return host_screen; }

// Turns palette indices into RGB565 through the table, clipped to 256 x 224 so that a larger
// bitmap cannot run past the rows the caller's buffer holds.
static void driver_custom_blit(nes_bitmap* bitmap, int, nes_rect*) {
    if (!destination || !bitmap) return;
    const uint32_t t0 = nes_clock_now();
    const int rows = bitmap->height < 224 ? bitmap->height : 224;
    const int columns = bitmap->width < 256 ? bitmap->width : 256;
    for (int row = 0; row < rows; ++row) {
        const uint8_t* from = bitmap->line[row];
        uint16_t* to = destination + size_t(row) * size_t(destination_pitch);
        for (int x = 0; x < columns; ++x) to[x] = rgb565[from[x]];
    }
    // A blit that gets this far runs inside nes_frame_step, so its time is counted in emulate_time
    // as well.
    blit_time += nes_clock_now() - t0;
}

static nes_viddriver driver = {
    "velko2/surfer", driver_init,       driver_shutdown, driver_set_mode,    driver_set_palette,
    driver_clear,    driver_lock_write, nullptr,         driver_custom_blit, 0};

// --- services for the core ---

uint8_t* nes_rom_image() { return image; }
size_t nes_rom_size() { return image ? image_size : 0; }

void nes_sound_info(int* rate, int* bits) {
    // A rate of 0 means no sound to nes_audio_pull and nes_samples_per_frame, but the APU is still
    // created, with 22050.
    if (rate) *rate = sample_rate ? sample_rate : 22050;
    if (bits) *bits = 16;
}

void nes_audio_source_set(nes_audio_source_fn source) { audio_source = source; }
void nes_frame_hook() {}
void nes_poweron_hook() {}
int log_init() { return 0; }

void nes_sav_path(char* path, const char* ext) {
    // The dot is looked for after the last slash only, so "a.b/game" with ".sav" becomes
    // "a.b/game.sav" and the directory's dot is left alone.
    char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    char* dot = std::strrchr(base, '.');
    char* end = dot ? dot : path + std::strlen(path);
    // Only what is left of the buffer from end on may be written; snprintf cuts a longer ext and
    // still terminates it.
    const size_t room = size_t(NES_PATH_MAX) - size_t(end - path);
    std::snprintf(end, room, "%s", ext);
}

// A battery cartridge still running when the process ends keeps its RAM.
static void save_at_exit() {
    if (running && machine) rom_battery_save(nes_machine_get()->rom);
}

// --- for the module ---

const char* nes_start(uint8_t* rom_image, size_t size, int rate, int tv) {
    sample_rate = rate > 0 ? rate : 0;
    frames = 0;
    samples_rendered = 0;
    // The old machine goes before the new image is checked, so a refused image leaves nothing
    // running. It must also come before image is set below, since nes_stop clears that.
    if (running) nes_stop();
    if (!rom_image || size < NES_INES_HEADER) return "not a ROM (too short)";
    if (std::memcmp(rom_image, "NES\x1a", 4) != 0) return "not an iNES ROM (bad magic)";
    // Outside input: the header must not announce more than the image holds.
    if (!rom_image_complete(rom_image, size)) return "not a ROM (too short)";
    // nes_create hands the APU a clock chosen by this flag, so the TV system has to be settled
    // first.
    nes_pal_set(rom_tv_is_pal(rom_image, size, tv));
    image = rom_image;
    image_size = size;
    auto fail = [](const char* why) {
        image = nullptr;  // the caller frees it
        image_size = 0;
        return why;
    };
    if (log_init() != 0) return fail("log_init failed");
    if (!host_screen) {
        host_screen = bmp_create(256, 224, 0);
        if (!host_screen) return fail("out of memory (screen)");
    }
    if (vid_init(256, 224, &driver) != 0) return fail("video init failed");
    machine = nes_create();
    if (!machine) return fail("out of memory (nes_create)");
    if (nes_cart_insert("rom.nes", machine) != 0) {
        machine = nullptr;  // the insertion has destroyed it
        return fail("could not load ROM (unsupported mapper?)");
    }
    vid_mode_set(256, 224);
    nes_input_add(&pad);
    running = 1;
    static bool exit_hook = false;
    // Registered once per process; if atexit fails, the flag stays false and the next start tries
    // again.
    if (!exit_hook) exit_hook = std::atexit(save_at_exit) == 0;
    nes_poweron();
    return nullptr;
}

void nes_stop() {
    if (machine) nes_destroy(&machine);
    running = 0;
    machine = nullptr;
    image = nullptr;
    image_size = 0;
    destination = nullptr;
    // The source belongs to the machine just destroyed; the next nes_poweron installs it again.
    audio_source = nullptr;
}

int nes_frame_step(uint16_t* to, int stride) {
    if (!running) return 0;
    destination = to;
    // Bytes to pixels of two bytes each: a stride of 512 is a pitch of 256.
    destination_pitch = stride / 2;
    const uint32_t t0 = nes_clock_now();
    if (to)
        nes_frame_draw();
    else
        nes_frame_skip();
    emulate_time += nes_clock_now() - t0;
    ++frames;
    destination = nullptr;
    return 1;
}

int nes_audio_pull(int16_t* buffer, int count) {
    if (!running || !audio_source || sample_rate == 0 || count <= 0) return 0;
    const uint32_t t0 = nes_clock_now();
    const int got = audio_source(buffer, count);
    pull_time += nes_clock_now() - t0;
    samples_rendered += uint32_t(got);
    return got;
}

// Rounded down: 44100 at NTSC's 60.0988 frames a second is 733.8, given as 733.
int nes_samples_per_frame() { return sample_rate ? int(sample_rate / nes_frame_rate()) : 0; }
double nes_fps() { return nes_frame_rate(); }
int nes_is_pal() { return nes_pal_get(); }
int nes_running() { return running; }
uint32_t nes_frames_get() { return frames; }
uint32_t nes_samples_get() { return samples_rendered; }

// Each call starts a new measuring period: all three sums return to 0, including one whose pointer
// was null and went unread.
void nes_profile_get(uint32_t* emulate, uint32_t* blit, uint32_t* pull) {
    if (emulate) *emulate = emulate_time;
    if (blit) *blit = blit_time;
    if (pull) *pull = pull_time;
    emulate_time = blit_time = pull_time = 0;
}

void nes_pad_set(uint32_t bits) { pad.state = bits & 0xFF; }

void nes_soft_reset() {
    if (running) nes_reset(0);
}

int nes_apu_snapshot(nes_apu_state* state) {
    *state = nes_apu_state{};
    if (!running) return 0;
    nes_apu_state_get(state);
    return state->dmc_active;
}

const uint16_t* nes_rgb565_table() { return rgb565; }
