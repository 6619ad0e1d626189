// WAV header and frame reader over the read and seek hooks.
#include "yva_wav.h"

#include <cstring>

#include "yva_hooks.h"

namespace {

// Walks the chunks of a RIFF/WAVE file to find its format and sample data, then delivers the
// samples in small pieces, with file access through the configured hooks. The header pass uses a
// Reader that counts its own position from 0, so the handle must stand at the start of the file.
// It leaves the handle at the first frame, and the frame pass reads on from there. The caller
// carries the count of unread data bytes from one frame call to the next.
constexpr uint32_t kMaxRead = 2052;

// The top byte is widened before its shift, because as a plain int a byte of 128 or more shifted
// by 24 would run into the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

struct Reader {
    yva_file_handle h;
    yva_file_read_hook_fn read;
    yva_file_seek_hook_fn seek;
    uint32_t pos;

    // pos moves only after a full read; a short read counts as failure.
    bool get(uint8_t* buf, uint32_t n) {
        if (read(h, buf, n) != n) return false;
        pos += n;
        return true;
    }
    // Skips n bytes: a seek when the hook exists, else reads in pieces of 64 bytes.
    bool skip(uint32_t n) {
        if (seek) {
            // Refuses a chunk size that would carry the 32-bit position past its range and wrap it
            // back into the file.
            if (n > 0xFFFFFFFFu - pos) return false;
            pos += n;
            seek(h, pos);
            return true;
        }
        uint8_t piece[64];
        while (n > 0) {
            uint32_t k = n < 64 ? n : 64;
            if (!get(piece, k)) return false;
            n -= k;
        }
        return true;
    }
};

}  // namespace

bool yva_wav_read_header(yva_file_handle h, yva_wav_info* info) {
    Reader r{h, yva_hook(yva_global.config.file_read_hook), yva_hook(yva_global.config.file_seek_hook), 0};
    if (!h || !r.read) return false;
    uint8_t head[16];
    if (!r.get(head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    bool have_fmt = false, have_data = false;
    uint32_t data_offset = 0, data_bytes = 0;
    while (!(have_fmt && have_data)) {
        if (!r.get(head, 8)) return false;
        const uint32_t size = le32(head + 4);
        // Chunks are padded to an even length: size 5 takes 6 bytes. Size 0xFFFFFFFF would wrap to
        // 0 here, which the next line refuses.
        const uint32_t padded = size + (size & 1);
        if (size & 1 && padded < size) return false;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (size < 16 || !r.get(head, 16)) return false;
            const uint16_t format = le16(head), channels = le16(head + 2), bits = le16(head + 14);
            const uint32_t rate = le32(head + 4);
            if (format != 1 || channels < 1 || channels > 2 || rate == 0 || bits != 16) return false;
            info->channels = (uint8_t)channels;
            info->rate = rate;
            have_fmt = true;
            // The format chunk may be longer than the 16 bytes just read: with size 18, 2 more are
            // skipped.
            if (!r.skip(padded - 16)) return false;
        } else if (std::memcmp(head, "data", 4) == 0) {
            data_offset = r.pos;
            data_bytes = size;
            have_data = true;
            if (have_fmt) break;  // the file is at the first frame
            // Data before the format: remember it and look for the format after it.
            if (!r.seek || !r.skip(padded)) return false;
        } else if (!r.skip(padded)) {
            return false;
        }
    }
    // True only when the data chunk came before the format chunk.
    if (r.pos != data_offset) {
        if (!r.seek) return false;
        r.seek(h, data_offset);
    }
    info->data_bytes = data_bytes;
    info->data_offset = data_offset;
    return true;
}

uint32_t yva_wav_read_frames(yva_file_handle h, int channels, uint32_t* remaining, int16_t* dest, uint32_t max_frames) {
    yva_file_read_hook_fn read = yva_hook(yva_global.config.file_read_hook);
    if (!h || !read || (channels != 1 && channels != 2)) return 0;
    const uint32_t frame = 2u * (uint32_t)channels;
    // Counts whole frames: 10 stereo bytes left give 10 / 4 = 2 frames, and the 2 bytes over make
    // the next call return 0.
    uint32_t want = *remaining / frame;
    if (want > max_frames) want = max_frames;
    if (want > kMaxRead / frame) want = kMaxRead / frame;
    if (want == 0) return 0;
    uint8_t bytes[kMaxRead];
    const uint32_t got = read(h, bytes, want * frame) / frame;
    *remaining -= got * frame;
    for (uint32_t i = 0; i < got * (uint32_t)channels; i++) dest[i] = (int16_t)le16(bytes + 2 * i);
    return got;
}
