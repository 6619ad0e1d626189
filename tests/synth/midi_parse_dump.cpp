// Feeds stdin to the MIDI byte parser and prints each message the input hook receives
// as hex bytes, one line each, "S" before SysEx payloads.
#include <cstdio>
#include <vector>

#include "yva.h"
#include "yva_hooks.h"
#include "yva_midi.h"

namespace {
void print(const uint8_t* b, uint16_t n, uint8_t sysex) {
    if (sysex) std::fputs("S", stdout);
    for (uint16_t i = 0; i < n; i++) std::printf("%s%02x", i ? " " : "", b[i]);
    std::fputs("\n", stdout);
}
}  // namespace

int main() {
    yva_config c = yva_default_config();
    c.features = 0;
    c.midi_in_hook = print;
    yva_start(&c);
    yva_midi_sysex_alloc();
    std::vector<uint8_t> in;
    int ch;
    while ((ch = std::getchar()) != EOF) in.push_back((uint8_t)ch);
    yva_midi_parse_bytes(in.data(), in.size());
    yva_midi_sysex_free();
    yva_stop();
    return 0;
}
