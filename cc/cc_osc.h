// Compiled programs on the synthesizer's audio thread: four custom-oscillator slots
// rendered through the engine's custom wave, and one bus effect run from its bus hook.
// Attaching, detaching and the stats run on one controlling thread (the Python
// thread); the renders and the hook run on the audio thread, one at a time.
#pragma once

#include <cstdint>

#include "yva_state.h"

struct cc_code;

constexpr int CC_SLOTS = 4;
constexpr uint32_t CC_AUDIO_STACK_BYTES = 16384;
constexpr uint64_t CC_AUDIO_BUDGET = 20000000;

// The function a slot or the effect runs: a linked image, its decoded code (or null)
// and the image offset of the entry.
struct cc_attach_target {
    uint8_t* image;
    uint32_t image_bytes;
    cc_code* code;
    int32_t entry;
};

enum : int { CC_ATTACH_OK = 0, CC_ATTACH_NO_MEMORY = -2, CC_ATTACH_TAKEN = -3 };

// What osc_stats and effect_stats report. `error` is a fault message of the
// interpreter (static text) or null.
struct cc_run_stats {
    bool active;
    int32_t runs;
    const char* error;
};

// Makes `target` the function of a slot (0-3, detached first by the caller).
// Allocates the oscillator state table on first use and installs the custom-oscillator
// table into the synthesizer. CC_ATTACH_NO_MEMORY when the state table cannot be
// allocated, CC_ATTACH_TAKEN when another table is installed.
int cc_osc_attach(int slot, const cc_attach_target& target);
// Stops the slot and returns once no render can still be using its program.
void cc_osc_detach(int slot);
cc_run_stats cc_osc_stats(int slot);
const uint8_t* cc_osc_image(int slot);

// Makes `target` the effect of one bus (detached first by the caller) and links
// cc_effect_hook into the synthesizer's bus_hook slot when it is not there.
void cc_effect_attach(const cc_attach_target& target, uint16_t bus);
void cc_effect_detach();
cc_run_stats cc_effect_stats();
const uint8_t* cc_effect_image();

// Detaches the effect and every slot that runs this image; afterwards the audio thread
// no longer reads the image or its code.
void cc_synth_release(const uint8_t* image);

// The operations handed to the synthesizer, and two of them for direct use.
extern const yva_custom_osc cc_custom_osc;
int32_t cc_osc_render(int32_t* block, uint16_t osc);
void cc_effect_hook(uint16_t bus, int32_t* block, int count);

// Number of oscillators the state table covers (0 before the first attach).
uint32_t cc_osc_state_count();
