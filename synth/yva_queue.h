// The change queue: the pool of delta entries, the time-sorted main queue (and other
// lists of the same entries), and the split of events into changes.
#pragma once

#include <cstdint>

#include "yva_delta.h"
#include "yva_event.h"

// A list of changes other than the main queue (a memory patch's list).
struct yva_delta_list {
    delta* head;
    delta* tail;
    uint32_t count;
};

// Frees every pool block and adds one fresh block (engine init); frees all at stop.
void yva_delta_pool_reset();
void yva_delta_pool_free();
// Adds one block of entries to the free list; false when none can be had. Takes no
// lock: callers hold the engine mutex or run while the engine is idle.
bool deltas_add_pool_block();

// Queues one change (value, parameter, time, osc of entry) into the list, after every
// entry whose time is not later; list nullptr = the main queue.
void yva_queue_insert(const delta& entry, yva_delta_list* list);
// Applies every change of the main queue that is due now, in time order.
void yva_apply_due_deltas();
// Returns every entry of the main queue to the pool.
void yva_clear_queue();

// Splits an event into changes; offset and count place it in a voice (0, 0 = plain).
void yva_event_to_deltas(const yva_event* e, uint16_t offset, unsigned count, yva_delta_list* list);

// Returns every entry of a list to the pool and empties it.
void yva_list_free(yva_delta_list* list);

// Pool figures for the dump and tests.
uint32_t yva_delta_free_count();
int yva_delta_block_count();
// Copies up to max entries from the head of the main queue (under the engine mutex);
// returns how many, and the queue length in *length.
int yva_queue_snapshot(delta* out, int max, uint32_t* length);
