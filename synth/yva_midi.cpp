// MIDI byte protocol: parser, message handling, SysEx, clock and output.
#include "yva_midi.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "yva_control.h"
#include "yva_event.h"
#include "yva_hooks.h"
#include "yva_mappings.h"
#include "yva_sequencer.h"
#include "yva_state.h"
#include "yva_synths.h"
#include "yva_wire.h"

namespace {

// Parser state: one MIDI input for the engine, fed by the MIDI thread only.
struct Parser {
    // Zero after a reset. Data bytes that arrive before a status byte then match neither message
    // length in the parser and are dropped.
    uint8_t running_status;
    uint8_t data[2];
    // Set while a message with two data bytes has its first one in data[0] and waits for the
    // second.
    uint8_t second_due;
    uint8_t in_sysex;
    // Counts the payload bytes stored so far; the framing F0 and F7 are not among them.
    uint16_t sysex_length;
};
Parser parser;
// Null means there is nowhere to collect, so payload bytes are skipped and the end of the frame
// does nothing.
std::atomic<uint8_t*> sysex_buffer{nullptr};

std::atomic<uint8_t> clock_mode{YVA_CLOCK_OFF};
std::atomic<uint8_t> clock_toggle{0};

std::atomic<const yva_midi_host_ops*> host{nullptr};

// Single producer (the audio thread), single consumer (the MIDI thread).
struct OutRing {
    uint8_t bytes[YVA_MIDI_OUT_RING];
    // head and tail run freely and are reduced modulo the ring size only when indexing. Because
    // 4096 divides 2^32, head - tail stays the fill count even after the counters wrap.
    std::atomic<uint32_t> head{0};  // written by the producer
    std::atomic<uint32_t> tail{0};  // written by the consumer
};
OutRing out_ring;

// A depth per thread rather than a flag, so an inner mark that ends does not clear an outer one.
thread_local int tl_from_midi = 0;

struct FromMidi {
    FromMidi() { tl_from_midi++; }
    ~FromMidi() { tl_from_midi--; }
};

// Stores the whole message or nothing, so the port never gets a cut-off message from here. With
// head at 4094, three bytes land in slots 4094, 4095 and 0. The release store of head comes after
// the copy, so the consumer sees the new count only once the bytes are in place.
bool ring_push(const uint8_t* bytes, uint16_t count) {
    const uint32_t head = out_ring.head.load(std::memory_order_relaxed);
    const uint32_t tail = out_ring.tail.load(std::memory_order_acquire);
    if (YVA_MIDI_OUT_RING - (head - tail) < count) return false;
    for (uint16_t i = 0; i < count; i++) out_ring.bytes[(head + i) % YVA_MIDI_OUT_RING] = bytes[i];
    out_ring.head.store(head + count, std::memory_order_release);
    return true;
}

void send_byte(uint8_t b) { yva_midi_send(&b, 1); }

// Patch 130 gives bank 1, while patch 300 would give bank 2 and is mapped to bank 0.
int16_t clamp_bank(int patch) {
    int bank = patch / 128;
    return (int16_t)(bank == 2 ? 0 : bank);
}

// The channel number doubles as the synth number. Pedal, all-notes-off, program change and pitch
// bend become one event; whatever the kind, the message then also goes to the mappings.
void channel_message(const uint8_t* bytes, uint16_t length, int channel) {
    const uint8_t kind = bytes[0] & 0xF0;
    const uint8_t d0 = length > 1 ? bytes[1] : 0, d1 = length > 2 ? bytes[2] : 0;
    yva_event e;
    yva_reset_event(&e);
    e.synth = (uint8_t)channel;
    e.note_source_channel = (uint8_t)channel;
    bool send = false;
    if (kind == 0xB0 && length > 2) {
        if (d0 == 64) {
            e.pedal = d1;
            send = true;
        } else if (d0 == 123) {
            e.midi_note = 0;
            e.velocity = 0;
            send = true;
        } else if (d0 == 0) {
            // The lock stays held from the lookup of the synth until its bank is set. No event is
            // queued for a bank select.
            std::lock_guard<std::recursive_mutex> one_sender(yva_synths_mutex());
            if (yva_synth_quiet(channel)) set_bank_number(channel, d1);
        }
    } else if (kind == 0xC0 && length > 1) {
        int bank = -1;
        std::lock_guard<std::recursive_mutex> one_sender(yva_synths_mutex());
        if (instrument* s = yva_synth_quiet(channel)) {
            bank = s->bank;
            // A negative bank means none was chosen, so the bank of the current patch is kept:
            // with patch 135 loaded, program 5 becomes 5 + 128 = 133. Patch number 0xFFFF counts
            // as bank 0.
            if (bank < 0) bank = s->patch_number == 0xFFFF ? 0 : clamp_bank(s->patch_number);
        }
        if (bank < 0) bank = 0;
        e.patch_number = (uint16_t)(d0 + 128 * bank);
        send = true;
    } else if (kind == 0xE0 && length > 2) {
        // The two 7-bit halves form 0..16383 with the centre at 8192. Full deflection down is
        // -8192 / 49152 = -1/6 octave, which is two semitones.
        e.pitch_bend = (float)((int)(d0 | d1 << 7) - 8192) / 49152.0f;
        send = true;
    }
    if (send) add_event(&e);
    const uint8_t data[2] = {d0, d1};
    // The built-in event is added first, so mapped events follow it. The count covers the data
    // bytes really received, as d0 and d1 are 0 when absent.
    yva_mapping_dispatch(kind, channel, data, length > 2 ? 2 : length - 1, YVA_UNSET_U32, nullptr, nullptr);
}

}  // namespace

bool yva_from_midi() { return tl_from_midi > 0; }
void yva_midi_mark_begin() { tl_from_midi++; }
void yva_midi_mark_end() { tl_from_midi--; }

void yva_midi_play_wire(const char* text) {
    FromMidi mark;
    yva_add_message_plain(text);
}

void yva_midi_parser_reset() { parser = Parser{}; }

bool yva_midi_sysex_alloc() {
    if (sysex_buffer.load()) return true;
    uint8_t* b = (uint8_t*)std::calloc(YVA_SYSEX_BUFFER, 1);
    sysex_buffer.store(b);
    return b != nullptr;
}

// The exchange takes the pointer out before freeing, so a second call frees null, which is
// harmless. Leaving SysEx state keeps later bytes from being taken for payload.
void yva_midi_sysex_free() {
    std::free(sysex_buffer.exchange(nullptr));
    parser.in_sysex = 0;
    parser.sysex_length = 0;
}

bool yva_midi_sysex_allocated() { return sysex_buffer.load() != nullptr; }

// All progress lives in the parser, so a message may be split at any byte over several calls.
void yva_midi_parse_bytes(const uint8_t* bytes, size_t count) {
    Parser& p = parser;
    for (size_t i = 0; i < count; i++) {
        const uint8_t b = bytes[i];
        // Real-time bytes may fall anywhere, inside a SysEx too (MIDI 1.0): handled at once.
        if (b == 0xF8) {
            if (clock_mode.load(std::memory_order_relaxed) == YVA_CLOCK_FOLLOW) yva_sequencer_clock();
            continue;
        }
        // These one-byte messages leave the running status and a half-received message untouched.
        if (b >= 0xF9) {
            yva_midi_message(&b, 1, 0);
            continue;
        }
        if (p.in_sysex) {
            if (b == 0xF7) {
                p.in_sysex = 0;
                yva_sysex_received();
                continue;
            }
            uint8_t* buf = sysex_buffer.load(std::memory_order_relaxed);
            // The limit stores at most 16383 bytes and keeps the last one for the terminating NUL.
            // Excess bytes are dropped, and the frame is still handled with what fitted.
            if (buf && p.sysex_length <= YVA_SYSEX_BUFFER - 2) buf[p.sysex_length++] = b;
            continue;
        }
        if (b >= 0x80) {
            // A new status discards a waiting first data byte, which would otherwise be paired
            // with data of the new message.
            p.running_status = b;
            p.second_due = 0;
            p.sysex_length = 0;
            if (b >= 0xF4 && b <= 0xF6)
                yva_midi_message(&b, 1, 0);
            else if (b == 0xF0)
                p.in_sysex = 1;
            continue;
        }
        const uint8_t s = p.running_status;
        const bool two = (s >= 0x80 && s <= 0xBF) || (s >= 0xE0 && s <= 0xEF) || s == 0xF2;
        const bool one = (s >= 0xC0 && s <= 0xDF) || s == 0xF1 || s == 0xF3;
        if (two) {
            if (!p.second_due) {
                p.data[0] = b;
                p.second_due = 1;
            } else {
                // Clearing the flag but keeping the status implements running status: 90 3C 64 40
                // 64 yields two note-on messages.
                p.second_due = 0;
                const uint8_t m[3] = {s, p.data[0], b};
                yva_midi_message(m, 3, 0);
            }
        } else if (one) {
            const uint8_t m[2] = {s, b};
            yva_midi_message(m, 2, 0);
        }
    }
}

// With sysex nonzero the bytes are a bare payload whose first byte is no status, so the status
// handling is skipped. The input hook gets the message in either case, even for an inactive
// channel.
void yva_midi_message(const uint8_t* bytes, uint16_t length, uint8_t sysex) {
    if (!bytes || length == 0) return;
    const uint8_t s = bytes[0];
    if (!sysex) {
        if (s == 0xFA || s == 0xFC) {
            if (clock_mode.load(std::memory_order_relaxed) == YVA_CLOCK_FOLLOW) {
                if (s == 0xFA)
                    yva_sequencer_start();
                else
                    yva_sequencer_stop();
            }
        } else if (s >= 0x80 && s < 0xF0) {
            const int channel = (s & 0x0F) + 1;
            if (yva_channel_active(channel)) channel_message(bytes, length, channel);
        }
    }
    if (auto hook = yva_hook(yva_global.config.midi_in_hook)) hook(bytes, length, sysex);
}

void yva_sysex_received() {
    uint8_t* buf = sysex_buffer.load(std::memory_order_relaxed);
    const uint16_t n = parser.sysex_length;
    // The length is cleared before any return, so no path leaves old bytes to be counted in the
    // next frame.
    parser.sysex_length = 0;
    if (!buf || n < 4) return;
    if (buf[0] != 0x00 || buf[1] != 0x03 || buf[2] != 0x45) {
        yva_midi_message(buf, n, 1);
        return;
    }
    // The payload is read as a C string from here on, so it needs an end.
    buf[n < YVA_SYSEX_BUFFER ? n : YVA_SYSEX_BUFFER - 1] = 0;
    const char* text = (const char*)buf + 3;
    if (text[0] == 'z' && text[1] == 'B') {
        const char d = text[2];
        // "zB3" passes 3; a missing or non-digit character passes 0.
        const uint8_t digit = d >= '0' && d <= '9' ? (uint8_t)(d - '0') : 0;
        if (auto hook = yva_hook(yva_global.config.sysex_hook)) hook(digit);
    } else if (text[0] == 'z' && text[1] == 'I') {
        static const uint8_t ok[] = {0xF0, 0x00, 0x03, 0x45, 0x4F, 0x4B, 0xF7};
        yva_midi_send(ok, sizeof ok);
    } else {
        yva_midi_play_wire(text);
    }
}

// The output hook runs on the calling thread, even with no host set.
void yva_midi_send(const uint8_t* bytes, uint16_t count) {
    if (!bytes || count == 0) return;
    if (auto hook = yva_hook(yva_global.config.midi_out_hook)) hook(bytes, count);
    const yva_midi_host_ops* h = host.load(std::memory_order_acquire);
    if (!h) return;
    if (yva_tl_audio_thread) {
        // The wake follows a successful store only; a dropped message wakes nobody.
        if (ring_push(bytes, count) && h->wake) h->wake();
    } else if (h->write) {
        h->write(bytes, count);
    }
}

// May stop in the middle of a message when the buffer is small; the rest comes first in the next
// call. The release store of tail hands the slots back only after they were copied out.
size_t yva_midi_out_drain(uint8_t* buffer, size_t size) {
    const uint32_t tail = out_ring.tail.load(std::memory_order_relaxed);
    const uint32_t head = out_ring.head.load(std::memory_order_acquire);
    size_t n = head - tail;
    if (n > size) n = size;
    for (size_t i = 0; i < n; i++) buffer[i] = out_ring.bytes[(tail + i) % YVA_MIDI_OUT_RING];
    out_ring.tail.store(tail + (uint32_t)n, std::memory_order_release);
    return n;
}

void yva_midi_set_clock_mode(int mode) {
    const uint8_t m = mode == 0 || mode == 1 ? (uint8_t)mode : (uint8_t)YVA_CLOCK_SEND;
    clock_mode.store(m);
    if (m != YVA_CLOCK_FOLLOW) yva_sequencer_retime_running();
}

int yva_midi_clock_mode() { return clock_mode.load(); }

void yva_midi_clock_step() {
    if (clock_mode.load(std::memory_order_relaxed) != YVA_CLOCK_SEND) return;
    // The toggle lets every second step send a clock byte, so the clock runs at half the step
    // rate.
    if (clock_toggle.load(std::memory_order_relaxed) == 0) send_byte(0xF8);
    clock_toggle.store(clock_toggle.load(std::memory_order_relaxed) ^ 1, std::memory_order_relaxed);
}

void yva_midi_clock_start() {
    if (clock_mode.load() != YVA_CLOCK_SEND) return;
    // Resetting the toggle makes the first step after a start send its clock byte.
    clock_toggle.store(0);
    send_byte(0xFA);
}

void yva_midi_clock_stop() {
    if (clock_mode.load() == YVA_CLOCK_SEND) send_byte(0xFC);
}

void yva_midi_debug_channels() {
    std::fprintf(stderr, "Active MIDI channels:");
    for (int c = 1; c <= 16; c++) {
        if (yva_channel_active(c))
            std::fprintf(stderr, " %2d", c);
        else
            std::fprintf(stderr, " --");
    }
    std::fprintf(stderr, "\n");
}

void yva_set_midi_host(const yva_midi_host_ops* ops) { host.store(ops, std::memory_order_release); }

void yva_midi_host_start() {
    const yva_midi_host_ops* h = host.load(std::memory_order_acquire);
    if (h && h->start) h->start();
}

void yva_midi_host_stop() {
    const yva_midi_host_ops* h = host.load(std::memory_order_acquire);
    if (h && h->stop) h->stop();
}
