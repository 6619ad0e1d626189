// Headless NES runner: loads an iNES image through the host layer, runs N frames
// and writes the frames (NES colour indices of the 256 x 224 visible picture, one
// byte per pixel, frame after frame), the last frame as a PNG, the 2 KB RAM, the
// 8 KB work RAM and the sound (44100 Hz mono WAV) to files.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "nes_host.h"
#include "nes_machine.h"
#include "nes_print.h"
#include "nes_rom.h"

static void usage() {
    std::fprintf(stderr,
                 "usage: nes_run ROM [-n FRAMES] [--frames FILE] [--every K] [--png FILE]\n"
                 "               [--ram FILE] [--wram FILE] [--wav FILE] [--pad BITS] [--pal | --ntsc]\n");
    std::exit(2);
}

// Size 0 with null data creates or empties the file and counts as success. The file is closed even
// after a short write, and a failing close also gives false, since buffered bytes may only reach
// the disk then.
static bool write_file(const std::string& path, const uint8_t* data, size_t size, const char* mode = "wb") {
    std::FILE* fp = std::fopen(path.c_str(), mode);
    if (!fp) return false;
    bool ok = std::fwrite(data, 1, size, fp) == size;
    return std::fclose(fp) == 0 && ok;
}

// The core's console lines go to standard error, keeping standard output for the result.
static int to_stderr(const char* format, va_list args) { return std::vfprintf(stderr, format, args); }

static bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;) out.insert(out.end(), buf, buf + n);
    std::fclose(fp);
    return true;
}

// 16-bit mono PCM in a RIFF WAVE file.
static bool write_wav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate) {
    const uint32_t bytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out;
    // Both number helpers emit the low byte first, as RIFF requires, whatever the byte order of
    // the host.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data header make 36, plus the samples.
    u32(36 + bytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    // Bytes per second, then bytes per sample frame: at 44100 Hz with one 2-byte channel these are
    // 88200 and 2.
    u32(rate * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(bytes);
    for (int16_t v : samples) u16(uint16_t(v));
    return write_file(path, out.data(), out.size());
}

// RGB565 to 8-bit channels by bit replication.
static bool write_png(const std::string& path, const uint16_t* pixels, int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const unsigned p = pixels[i], r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        // Refilling the low bits from the high ones maps both ends exactly: 0 stays 0 and 31
        // becomes 248 | 7 = 255. A middle value of 16 gives 128 | 4 = 132.
        rgb[3 * i] = uint8_t((r << 3) | (r >> 2));
        rgb[3 * i + 1] = uint8_t((g << 2) | (g >> 4));
        rgb[3 * i + 2] = uint8_t((b << 3) | (b >> 2));
    }
    return stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

int main(int argc, char** argv) {
    std::string rom, frames_path, ram_path, wram_path, png_path, wav_path;
    long frames = 60, every = 1;
    unsigned pad = 0;
    int tv = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and advances i, so the loop doesn't read it again as an option.
        // Usage exits when there is none.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        // Base 0 in the number options accepts decimal, 0x hex and leading-0 octal, so --pad 0x10
        // equals --pad 16.
        if (a == "-n")
            frames = std::strtol(value().c_str(), nullptr, 0);
        else if (a == "--frames")
            frames_path = value();
        else if (a == "--every")
            every = std::strtol(value().c_str(), nullptr, 0);
        else if (a == "--ram")
            ram_path = value();
        else if (a == "--wram")
            wram_path = value();
        else if (a == "--pad")
            pad = unsigned(std::strtoul(value().c_str(), nullptr, 0));
        else if (a == "--png")
            png_path = value();
        else if (a == "--wav")
            wav_path = value();
        else if (a == "--pal")
            tv = 2;
        else if (a == "--ntsc")
            tv = 1;
        else if (!a.empty() && a[0] == '-')
            usage();
        else if (rom.empty())
            rom = a;
        else
            usage();
    }
    // Zero frames is allowed and still writes the requested files. A step below 1 is refused
    // because f % every needs a nonzero divisor.
    if (rom.empty() || frames < 0 || every < 1) usage();

    // Set before nes_start so that lines printed through the hook during start-up also stay out of
    // standard output.
    nes_print_hook_set(to_stderr);
    static std::vector<uint8_t> image;
    if (!read_file(rom, image)) {
        std::fprintf(stderr, "nes_run: cannot read %s\n", rom.c_str());
        return 1;
    }
    // Rate 0 stands for no sound wanted: the frame loop then never pulls samples.
    const int rate = wav_path.empty() ? 0 : 44100;
    // The result is null on success, otherwise the text of the reason.
    if (const char* why = nes_start(image.data(), image.size(), rate, tv)) {
        std::fprintf(stderr, "nes_run: %s: %s\n", rom.c_str(), why);
        return 1;
    }
    nes_pad_set(pad);

    // Empties the file first, because the frame loop appends; frames of an earlier run would
    // otherwise stay in front. It also reports an unwritable path before any frame is run.
    if (!frames_path.empty() && !write_file(frames_path, nullptr, 0)) {
        std::fprintf(stderr, "nes_run: cannot write %s\n", frames_path.c_str());
        return 1;
    }
    nes_machine* live = nes_machine_get();
    static uint8_t picture[256 * 224];
    static uint16_t screen[256 * 224];
    uint32_t crc = 0;
    std::vector<int16_t> sound;
    static int16_t pulled[4096];
    for (long f = 1; f <= frames; ++f) {
        nes_frame_step(screen, 512);
        // Pulls until nothing is left, since one frame may need more than one buffer, and appends
        // in order.
        if (rate)
            for (int n; (n = nes_audio_pull(pulled, 4096)) > 0;) sound.insert(sound.end(), pulled, pulled + n);
        for (int y = 0; y < 224; ++y)
            for (int x = 0; x < 256; ++x) picture[y * 256 + x] = live->frame->line[y + 8][x] & 0x3F;
        // Overwritten on each pass, so the value printed at the end belongs to the last frame, or
        // is 0 when no frame ran.
        crc = rom_crc32(picture, sizeof picture) ^ 0xFFFFFFFFu;
        // Frames count from 1, so --every 60 writes frames 60, 120 and so on, and not the first.
        if (!frames_path.empty() && f % every == 0 && !write_file(frames_path, picture, sizeof picture, "ab")) {
            std::fprintf(stderr, "nes_run: cannot write %s\n", frames_path.c_str());
            return 1;
        }
    }
    if (!ram_path.empty() && !write_file(ram_path, live->cpu->pages[0], 0x800)) {
        std::fprintf(stderr, "nes_run: cannot write %s\n", ram_path.c_str());
        return 1;
    }
    // The PNG comes from the RGB565 screen, not from the colour indices; being static, the screen
    // is all black if no frame ran.
    if (!png_path.empty() && !write_png(png_path, screen, 256, 224)) {
        std::fprintf(stderr, "nes_run: cannot write %s\n", png_path.c_str());
        return 1;
    }
    if (!wav_path.empty() && !write_wav(wav_path, sound, uint32_t(rate))) {
        std::fprintf(stderr, "nes_run: cannot write %s\n", wav_path.c_str());
        return 1;
    }
    if (!wram_path.empty() && !write_file(wram_path, live->rom->work_ram, NES_WORK_RAM_SIZE)) {
        std::fprintf(stderr, "nes_run: cannot write %s\n", wram_path.c_str());
        return 1;
    }
    // The cycle count, like the memory behind live above, is read before nes_stop ends the
    // machine.
    std::printf("frames %ld cycles %u last-frame-crc %08X\n", frames, nes_cpu_cycles(0), crc);
    nes_stop();
    return 0;
}
