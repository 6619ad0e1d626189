/*
 * Forwards the events of custom-wave oscillators to the installed table of function pointers. Each
 * forwarder loads the pointer once into a local, then tests both the table and the entry it needs,
 * so a table may leave entries null. Init, deinit, note-on, render and the modulation value also
 * need the feature bit; note-off and the modulation trigger go through without it.
 */
#include "yva_custom.h"

#include <atomic>

namespace {

bool custom_enabled() { return (yva_global.config.features & YVA_FEATURE_CUSTOM) != 0; }

// The table when the feature bit is set, else nullptr.
const yva_custom_osc* enabled_table() { return custom_enabled() ? yva_custom_table() : nullptr; }

}  // namespace

void yva_set_custom_osc(const yva_custom_osc* table) {
    std::atomic_ref<const yva_custom_osc*>(yva_global.custom_osc).store(table, std::memory_order_seq_cst);
}

const yva_custom_osc* yva_custom_table() {
    // Pairs with the store in yva_set_custom_osc: a thread that sees the pointer also sees the
    // table contents written before it.
    return std::atomic_ref<const yva_custom_osc*>(yva_global.custom_osc).load(std::memory_order_acquire);
}

void yva_custom_init() {
    if (const yva_custom_osc* t = enabled_table(); t && t->init) t->init();
}

void yva_custom_deinit() {
    if (const yva_custom_osc* t = enabled_table(); t && t->deinit) t->deinit();
}

void yva_custom_note_on(int slot, float hz) {
    if (const yva_custom_osc* t = enabled_table(); t && t->note_on) t->note_on((uint16_t)slot, hz);
}

void yva_custom_note_off(int slot) {
    if (const yva_custom_osc* t = yva_custom_table(); t && t->note_off) t->note_off((uint16_t)slot);
}

void yva_custom_mod_trigger(int slot) {
    if (const yva_custom_osc* t = yva_custom_table(); t && t->mod_trigger) t->mod_trigger((uint16_t)slot);
}

int32_t yva_custom_render(int32_t* block, int slot) {
    const yva_custom_osc* t = enabled_table();
    return t && t->render ? t->render(block, (uint16_t)slot) : 0;
}

int32_t yva_custom_mod_value(int slot) {
    const yva_custom_osc* t = enabled_table();
    return t && t->mod_value ? t->mod_value((uint16_t)slot) : 0;
}
