// Headless NES runner: loads an image, runs N frames and writes the frames (NES
// colour indices of the 256 x 224 visible picture, one byte per pixel, frame after
// frame), the 2 KB RAM and the 8 KB work RAM to files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nes_input.h"
#include "nes_machine.h"
#include "nrom_image.h"

static void usage() {
    std::fprintf(stderr,
                 "usage: nes_run ROM [-n FRAMES] [--frames FILE] [--every K] [--ram FILE]\n"
                 "               [--wram FILE] [--pad BITS] [--pal]\n");
    std::exit(2);
}

static bool write_file(const std::string& path, const uint8_t* data, size_t size, const char* mode = "wb") {
    std::FILE* fp = std::fopen(path.c_str(), mode);
    if (!fp) return false;
    bool ok = std::fwrite(data, 1, size, fp) == size;
    return std::fclose(fp) == 0 && ok;
}

static uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

int main(int argc, char** argv) {
    std::string rom, frames_path, ram_path, wram_path;
    long frames = 60, every = 1;
    unsigned pad = 0;
    int pal = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "-n") frames = std::strtol(value().c_str(), nullptr, 0);
        else if (a == "--frames") frames_path = value();
        else if (a == "--every") every = std::strtol(value().c_str(), nullptr, 0);
        else if (a == "--ram") ram_path = value();
        else if (a == "--wram") wram_path = value();
        else if (a == "--pad") pad = unsigned(std::strtoul(value().c_str(), nullptr, 0));
        else if (a == "--pal") pal = 1;
        else if (!a.empty() && a[0] == '-') usage();
        else if (rom.empty()) rom = a;
        else usage();
    }
    if (rom.empty() || frames < 0 || every < 1) usage();

    static nrom_image img;
    if (!nrom_load(rom, img)) {
        std::fprintf(stderr, "nes_run: %s is not an NROM image this runner can load\n", rom.c_str());
        return 1;
    }
    nes_pal_set(pal);
    nes_machine* m = nrom_insert(img);
    if (!m) {
        std::fprintf(stderr, "nes_run: out of memory\n");
        return 1;
    }
    static nes_input_device pad_device{NES_INPUT_PAD1, 0};
    nes_input_add(&pad_device);
    nes_reset(1);
    nes_poweron();
    pad_device.state = pad & 0xFF;

    if (!frames_path.empty() && !write_file(frames_path, nullptr, 0)) {
        std::fprintf(stderr, "nes_run: cannot write %s\n", frames_path.c_str());
        return 1;
    }
    nes_machine* live = nes_machine_get();
    static uint8_t picture[256 * 224];
    uint32_t crc = 0;
    for (long f = 1; f <= frames; ++f) {
        nes_frame_draw();
        for (int y = 0; y < 224; ++y)
            for (int x = 0; x < 256; ++x) picture[y * 256 + x] = live->frame->line[y + 8][x] & 0x3F;
        crc = crc32(picture, sizeof picture) ^ 0xFFFFFFFFu;
        if (!frames_path.empty() && f % every == 0 && !write_file(frames_path, picture, sizeof picture, "ab")) {
            std::fprintf(stderr, "nes_run: cannot write %s\n", frames_path.c_str());
            return 1;
        }
    }
    if (!ram_path.empty() && !write_file(ram_path, live->cpu->pages[0], 0x800)) {
        std::fprintf(stderr, "nes_run: cannot write %s\n", ram_path.c_str());
        return 1;
    }
    if (!wram_path.empty() && !write_file(wram_path, img.work_ram.data(), img.work_ram.size())) {
        std::fprintf(stderr, "nes_run: cannot write %s\n", wram_path.c_str());
        return 1;
    }
    std::printf("frames %ld cycles %u last-frame-crc %08X\n", frames, nes_cpu_cycles(0), crc);
    nes_destroy(&m);
    return 0;
}
