// A MIDI backend of pipes for tests: named ports per direction; opening one makes a
// pipe whose other end the test writes (input) or reads (output).
#pragma once

#include <string>
#include <vector>

#include "yva_midi_ports.h"

struct FakeMidiPort {
    int card, device, subdevice;
    std::string name;
};

namespace fake_midi {
const yva_midi_ops* ops();
// Ports listed per direction; "virtual" opens always unless refused.
void set_ports(int direction, std::vector<FakeMidiPort> ports);
void refuse_virtual(bool refuse);
// The device strings opened so far, in order, with "in:" or "out:" before each.
std::vector<std::string> opened();
void clear_opened();
// Writes bytes into the open input of that device string; false when it is not open.
bool send(const std::string& device, const std::vector<uint8_t>& bytes);
// Reads what the output of that device received (non-blocking).
std::vector<uint8_t> received(const std::string& device);
bool is_open(const std::string& device, bool input);
}  // namespace fake_midi
