/*
 * Receives bulk data as base64 text and sends engine state or files out as base64 in SysEx frames.
 * One transfer runs at a time, its state kept in yva_global and in the variables below. A start
 * that goes ahead closes the previous transfer and sets up the new one; yva_transfer_takes then
 * hands incoming text to yva_transfer_data, which decodes and stores it and completes the transfer
 * at the announced length. end_transfer returns the state to idle and, for a receive cut short,
 * counts the text still to be swallowed. The sending side gathers bytes in a dump_stream and
 * frames them chunk by chunk.
 */
#include "yva_transfer.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yva_midi.h"
#include "yva_pcm.h"
#include "yva_render.h"
#include "yva_sequencer.h"
#include "yva_serialize.h"
#include "yva_state.h"
#include "yva_synths.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A wire text holds at most 4095 characters, which decode to at most 3071 bytes.
constexpr size_t kDecodeRoom = 3072;
// 768 is a multiple of 3, so a full chunk becomes exactly 1024 characters without padding, and the
// texts of successive chunks can be joined and decoded as one.
constexpr size_t kChunkRaw = 768;
constexpr size_t kChunkText = 1024;

int8_t value_of(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return (int8_t)(c - 'A');
    if (c >= 'a' && c <= 'z') return (int8_t)(c - 'a' + 26);
    if (c >= '0' && c <= '9') return (int8_t)(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

uint8_t* decode_buffer = nullptr;
char temp_path[140];
// Base64 characters still announced by a transfer that ended before its length.
uint64_t discard_chars = 0;
// The sample a memory receive fills, linked only when complete.
yva_pcm_pending* pending_sample = nullptr;
int pending_preset = -1;
// The preset whose sample a capture fills.
int capture_preset = -1;

// Each started group of 3 bytes becomes 4 characters, so 10 bytes announce 16. The 64-bit type
// keeps lengths near the 32-bit limit from wrapping.
uint64_t announced_chars(uint64_t bytes) { return (bytes + 2) / 3 * 4; }

void free_decode() {
    std::free(decode_buffer);
    decode_buffer = nullptr;
}

// Ends a file receive that did not complete: the temporary file goes, the destination
// stays as it was.
void abandon_file() {
    if (yva_global.transfer_source && yva_global.config.file_close_hook)
        yva_global.config.file_close_hook((yva_file_handle)yva_global.transfer_source);
    yva_global.transfer_source = 0;
    if (temp_path[0]) std::remove(temp_path);
    temp_path[0] = 0;
    yva_global.transfer_name[0] = 0;
}

// Frees the decode buffer, an unfinished sample and the temporary file; the receive buffer is only
// let go of. Pass early as true when the sender may still be sending: with 10 bytes announced and
// 6 received, 16 - 8 leaves 8 characters to discard. That count must come before the lengths are
// zeroed.
void end_transfer(bool early) {
    if (early && (yva_global.transfer_mode == YVA_TRANSFER_MEMORY || yva_global.transfer_mode == YVA_TRANSFER_FILE)) {
        const uint64_t expected = announced_chars(yva_global.transfer_capacity);
        const uint64_t seen = announced_chars(yva_global.transfer_length);
        discard_chars = expected > seen ? expected - seen : 0;
    }
    if (yva_global.transfer_mode == YVA_TRANSFER_FILE) abandon_file();
    if (pending_sample) yva_pcm_discard_sample(pending_sample);
    pending_sample = nullptr;
    pending_preset = -1;
    capture_preset = -1;
    yva_global.transfer_mode = YVA_TRANSFER_IDLE;
    yva_global.transfer_buffer = nullptr;
    yva_global.transfer_capacity = yva_global.transfer_length = 0;
    yva_global.transfer_source = 0;
    free_decode();
}

bool all_base64(const char* text) {
    if (!*text) return false;
    for (const char* p = text; *p; p++)
        if (value_of((unsigned char)*p) < 0 && *p != '=') return false;
    return true;
}

// The outgoing stream of SysEx chunks.
struct dump_stream {
    uint8_t raw[kChunkRaw];
    size_t fill;
    uint8_t frame[5 + kChunkText + 1];
    uint32_t chunks;
    uint32_t total;
};

// Sends the gathered bytes as one frame: four head bytes, the kind, the text and 0xF7, so n
// characters make n + 6 bytes. An empty fill still sends a frame, with no text in it.
void send_chunk(dump_stream& s, char kind) {
    static const uint8_t head[4] = {0xF0, 0x00, 0x03, 0x45};
    std::memcpy(s.frame, head, 4);
    s.frame[4] = (uint8_t)kind;
    char text[kChunkText + 1];
    const size_t n = yva_base64_encode(s.raw, s.fill, text);
    std::memcpy(s.frame + 5, text, n);
    s.frame[5 + n] = 0xF7;
    yva_midi_send(s.frame, (uint16_t)(n + 6));
    s.chunks++;
    s.total += (uint32_t)s.fill;
    s.fill = 0;
}

void stream_append(dump_stream& s, const uint8_t* bytes, size_t count) {
    while (count) {
        // A full buffer goes out only when more bytes follow, so the last chunk is left for
        // stream_finish to mark: 768 bytes give a single '0' chunk, 1536 give 'C' and then 'E'.
        if (s.fill == kChunkRaw) send_chunk(s, 'C');
        const size_t n = count < kChunkRaw - s.fill ? count : kChunkRaw - s.fill;
        std::memcpy(s.raw + s.fill, bytes, n);
        s.fill += n;
        bytes += n;
        count -= n;
    }
}

void stream_line(dump_stream& s, const char* text) {
    stream_append(s, (const uint8_t*)text, std::strlen(text));
    stream_append(s, (const uint8_t*)"\n", 1);
}

void stream_finish(dump_stream& s) { send_chunk(s, s.chunks ? 'E' : '0'); }

}  // namespace

size_t yva_base64_encode(const uint8_t* bytes, size_t count, char* out) {
    size_t n = 0;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = (uint32_t)bytes[i] << 16 | (uint32_t)bytes[i + 1] << 8 | bytes[i + 2];
        out[n++] = kAlphabet[v >> 18 & 63];
        out[n++] = kAlphabet[v >> 12 & 63];
        out[n++] = kAlphabet[v >> 6 & 63];
        out[n++] = kAlphabet[v & 63];
    }
    // One or two leftover bytes are filled up with zero bits and '=': the single byte 0xFF gives
    // the values 63 and 48, so "/w==".
    if (i < count) {
        const bool two = count - i == 2;
        const uint32_t v = (uint32_t)bytes[i] << 16 | (two ? (uint32_t)bytes[i + 1] << 8 : 0);
        out[n++] = kAlphabet[v >> 18 & 63];
        out[n++] = kAlphabet[v >> 12 & 63];
        out[n++] = two ? kAlphabet[v >> 6 & 63] : '=';
        out[n++] = '=';
    }
    out[n] = 0;
    return n;
}

size_t yva_base64_decode(const char* text, size_t length, uint8_t* out, size_t room) {
    size_t n = 0;
    uint32_t acc = 0;
    int have = 0;
    for (size_t i = 0; i < length; i++) {
        const int8_t v = value_of((unsigned char)text[i]);
        if (v < 0) break;  // '=' or any other character ends the text
        acc = acc << 6 | (uint32_t)v;
        if (++have == 4) {
            for (int k = 2; k >= 0 && n < room; k--) out[n++] = (uint8_t)(acc >> (8 * k));
            acc = 0;
            have = 0;
        }
    }
    // Two leftover characters hold 12 bits, the top 8 of them data: "/w" gives 4080, and 4080 >> 4
    // is 255. Three hold 18 bits, which is two bytes and 2 spare bits.
    if (have == 2 && n < room) out[n++] = (uint8_t)(acc >> 4);
    if (have == 3) {
        if (n < room) out[n++] = (uint8_t)(acc >> 10);
        if (n < room) out[n++] = (uint8_t)(acc >> 2);
    }
    return n;
}

// The buffer must outlive the transfer or be withdrawn with yva_transfer_forget. False means that
// the decode buffer could not be allocated, and the previous transfer has ended by then. A
// capacity of 0 ends at once and still returns true.
bool yva_transfer_start_memory(uint8_t* buffer, uint32_t capacity) {
    end_transfer(false);  // a new start closes the previous transfer
    discard_chars = 0;
    decode_buffer = (uint8_t*)std::malloc(kDecodeRoom);
    if (!decode_buffer) return false;
    yva_global.transfer_buffer = buffer;
    yva_global.transfer_capacity = capacity;
    yva_global.transfer_length = 0;
    yva_global.transfer_name[0] = 0;
    yva_global.transfer_mode = YVA_TRANSFER_MEMORY;
    if (capacity == 0) end_transfer(false);
    return true;
}

void yva_transfer_start_sample(int preset, uint32_t frames, uint32_t rate, float note, uint32_t loop_start,
                               uint32_t loop_end) {
    if (frames == 0) {
        yva_pcm_remove(preset);
        return;
    }
    yva_run_block_start_steps();
    int16_t* data = nullptr;
    yva_pcm_pending* n = yva_pcm_prepare_sample(preset, frames, rate, 1, loop_start, loop_end, note, &data);
    if (!n) return;
    if (!yva_transfer_start_memory((uint8_t*)data, frames * 2)) {
        yva_pcm_discard_sample(n);
        return;
    }
    // Set only after yva_transfer_start_memory, whose end_transfer discards whatever
    // pending_sample holds; set earlier, the new sample would be thrown away.
    pending_sample = n;
    pending_preset = preset;
}

void yva_transfer_start_capture(int preset, uint32_t frames, uint32_t rate, float note, uint32_t loop_start,
                                uint32_t loop_end) {
    end_transfer(false);
    if (frames == 0 || frames > UINT32_MAX / 4) return;
    // The sample is linked at once, silent until the audio thread has copied each block in.
    int16_t* data = yva_pcm_new_sample(preset, frames, rate, 2, loop_start, loop_end, note);
    if (!data) return;
    capture_preset = preset;
    yva_global.transfer_buffer = (uint8_t*)data;
    yva_global.transfer_capacity = frames * 4;
    yva_global.transfer_length = 0;
    yva_global.transfer_source = yva_global.config.features & YVA_FEATURE_AUDIO_IN ? 2 : 1;
    // The mode is stored last, with release order, so a thread that loads it with acquire and sees
    // a capture also sees the buffer, capacity and source written above.
    std::atomic_ref<uint8_t>(yva_global.transfer_mode).store(YVA_TRANSFER_CAPTURE, std::memory_order_release);
}

void yva_transfer_preset_replaced(int preset) {
    // A receive may still have chunks on the way, so it ends early and they are discarded; a
    // capture has no incoming text to swallow.
    if (pending_sample && preset == pending_preset) end_transfer(true);
    if (yva_global.transfer_mode == YVA_TRANSFER_CAPTURE && preset == capture_preset) end_transfer(false);
}

void yva_transfer_start_file(const char* path, uint32_t length) {
    if (!path[0]) return;
    const yva_config& c = yva_global.config;
    // Tested before end_transfer, so a request refused here leaves a running transfer alone.
    if (!c.file_open_hook || !c.file_write_hook || !c.file_close_hook) {
        std::fprintf(stderr, "file transfer hooks not enabled on platform\n");
        return;
    }
    end_transfer(false);
    discard_chars = 0;
    std::snprintf(temp_path, sizeof temp_path, "%.126s.part", path);
    const yva_file_handle h = c.file_open_hook(temp_path, "wb");
    if (!h) {
        std::fprintf(stderr, "could not open file for transfer: %s\n", path);
        temp_path[0] = 0;
        // The sender may go on sending although the open failed, so its whole text is marked for
        // discarding instead of being parsed as commands.
        discard_chars = announced_chars(length);
        return;
    }
    decode_buffer = (uint8_t*)std::malloc(kDecodeRoom);
    yva_global.transfer_source = h;
    std::snprintf(yva_global.transfer_name, sizeof yva_global.transfer_name, "%.126s", path);
    yva_global.transfer_capacity = length;
    yva_global.transfer_length = 0;
    yva_global.transfer_mode = YVA_TRANSFER_FILE;
    // Tested after the fields are filled in, so that end_transfer can close the handle, remove the
    // temporary file and count all of the announced text.
    if (!decode_buffer) {
        std::fprintf(stderr, "could not open file for transfer: %s\n", path);
        end_transfer(true);
        return;
    }
    if (length == 0) yva_transfer_data("", 0);
}

void yva_transfer_cancel() { end_transfer(false); }

// Each call is decoded by itself and no bits carry over to the next, so every chunk but the last
// must hold whole groups of 4 characters to keep the bytes contiguous.
void yva_transfer_data(const char* text, size_t length) {
    const uint8_t mode = yva_global.transfer_mode;
    if ((mode != YVA_TRANSFER_MEMORY && mode != YVA_TRANSFER_FILE) || !decode_buffer) return;
    const uint32_t left = yva_global.transfer_capacity - yva_global.transfer_length;
    size_t n = yva_base64_decode(text, length, decode_buffer, kDecodeRoom);
    if (n > left) n = left;  // no byte past the announced length
    if (mode == YVA_TRANSFER_FILE) {
        const uint32_t written = n ? yva_global.config.file_write_hook((yva_file_handle)yva_global.transfer_source,
                                                                       decode_buffer, (uint32_t)n)
                                   : 0;
        yva_global.transfer_length += written;
        if (written < n) {
            std::fprintf(stderr, "file transfer: short write to %s, transfer ended\n", yva_global.transfer_name);
            end_transfer(true);
            return;
        }
    } else {
        std::memcpy(yva_global.transfer_buffer + yva_global.transfer_length, decode_buffer, n);
        yva_global.transfer_length += (uint32_t)n;
    }
    if (yva_global.transfer_length < yva_global.transfer_capacity) return;
    if (mode == YVA_TRANSFER_FILE) {
        char name[sizeof yva_global.transfer_name];
        std::memcpy(name, yva_global.transfer_name, sizeof name);
        // The file is closed before it is renamed. The handle and temp_path are then cleared
        // because end_transfer still sees file mode and runs abandon_file, which would otherwise
        // close the handle again and remove temp_path.
        yva_global.config.file_close_hook((yva_file_handle)yva_global.transfer_source);
        yva_global.transfer_source = 0;
        const bool moved = std::rename(temp_path, name) == 0;
        if (!moved) {
            std::fprintf(stderr, "file transfer: could not move the file into place: %s\n", name);
            std::remove(temp_path);
        }
        temp_path[0] = 0;
        yva_global.transfer_name[0] = 0;
        end_transfer(false);
        yva_sequencer_start();
        if (moved && yva_global.config.transfer_done_hook) yva_global.config.transfer_done_hook(name);
        return;
    }
    // Taken out of pending_sample first, since end_transfer would discard the finished sample.
    // Linking happens with the state already idle, so a yva_transfer_preset_replaced for the same
    // preset finds nothing to end.
    yva_pcm_pending* done = pending_sample;
    pending_sample = nullptr;
    end_transfer(false);
    if (done) yva_pcm_link_sample(done);
}

bool yva_transfer_takes(const char* text) {
    const uint8_t mode = yva_global.transfer_mode;
    if (mode == YVA_TRANSFER_MEMORY || mode == YVA_TRANSFER_FILE) {
        yva_transfer_data(text, std::strlen(text));
        return true;
    }
    // While characters are owed, text made up of base64 characters alone is dropped; the first
    // text with any other character clears the count and goes to the parser.
    if (discard_chars && all_base64(text)) {
        const size_t n = std::strlen(text);
        discard_chars = n < discard_chars ? discard_chars - n : 0;
        return true;
    }
    discard_chars = 0;
    return false;
}

void yva_transfer_forget(const uint8_t* buffer, size_t size) {
    const uint8_t* b = yva_global.transfer_buffer;
    const uint8_t mode = yva_global.transfer_mode;
    if ((mode == YVA_TRANSFER_MEMORY || mode == YVA_TRANSFER_CAPTURE) && b && b >= buffer && b < buffer + size)
        end_transfer(mode == YVA_TRANSFER_MEMORY);
}

void yva_state_dump() {
    if (!yva_global.config.dump_enable) return;
    yva_sequencer_stop();
    static dump_stream s;
    s.fill = 0;
    s.chunks = s.total = 0;
    char text[YVA_COMMAND_TEXT];
    char line[YVA_COMMAND_TEXT + 16];
    for (int n = 0; n < (int)yva_global.config.max_synths; n++) {
        const instrument* synth = yva_synth_quiet(n);
        if (!synth || !synth->num_voices) continue;
        std::snprintf(line, sizeof line, "i%dic255Z", n);
        stream_line(s, line);
        // One synth's commands may take several texts. The returned cursor says where to go on and
        // 0 means done; a step that gives empty text sends no line.
        for (int cursor = 0;;) {
            cursor = yva_yield_synth_commands(n, text, sizeof text, true, cursor);
            if (text[0]) {
                std::snprintf(line, sizeof line, "i%d%s", n, text);
                stream_line(s, line);
            }
            if (cursor == 0) break;
        }
    }
    for (int bus = 0;;) {
        const int next = yva_yield_bus_commands(text, sizeof text, bus);
        if (text[0]) stream_line(s, text);
        if (next == 0) break;
        bus = next;
    }
    stream_finish(s);
    yva_sequencer_start();
}

// Each way out after the sequencer is stopped starts it again, failures included, and a new return
// must do the same.
void yva_file_send(const char* path) {
    if (!yva_global.config.dump_enable) return;
    yva_sequencer_stop();
    const yva_config& c = yva_global.config;
    if (!c.file_open_hook || !c.file_read_hook || !c.file_close_hook) {
        std::fprintf(stderr, "zD: file I/O hooks unavailable\n");
        yva_sequencer_start();
        return;
    }
    const yva_file_handle h = c.file_open_hook(path, "r");
    if (!h) {
        std::fprintf(stderr, "zD: could not open '%s'\n", path);
        yva_sequencer_start();
        return;
    }
    static dump_stream s;
    s.fill = 0;
    s.chunks = s.total = 0;
    uint8_t piece[kChunkRaw];
    for (uint32_t n; (n = c.file_read_hook(h, piece, sizeof piece)) > 0;) stream_append(s, piece, n);
    stream_finish(s);
    c.file_close_hook(h);
    yva_sequencer_start();
}
