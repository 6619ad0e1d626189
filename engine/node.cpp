// The node pool: allocation in pool order and release to the free list.
#include <cstring>

#include "state.h"

surf_node* surf_node_alloc(uint8_t kind) {
    surf_node* node = surf_state.free_list;
    if (!node) return nullptr;
    surf_state.free_list = node->next_sibling;
    std::memset(static_cast<void*>(node), 0, sizeof *node);
    node->kind = kind;
    node->opacity = 255;
    return node;
}

int32_t surf_node_index(const surf_node* node) {
    if (!node || !surf_state.backend || !surf_state.pool) return -1;
    const surf_node* pool = surf_state.pool;
    if (node < pool || node >= pool + surf_state.pool_capacity) return -1;
    return static_cast<int32_t>(node - pool);
}

void surf_node_free(surf_node* node) {
    if (!node) return;
    if (surf_node_free_hook && node->kind != SURF_NODE_FREE)
        surf_node_free_hook(node, surf_node_index(node));

    if (node->flags & SURF_NODE_OWNS) {
        surf_owned** link = &surf_owned_list;
        while (*link) {
            surf_owned* rec = *link;
            if (rec->node == node) {
                *link = rec->next;
                rec->next = surf_pending_list;
                surf_pending_list = rec;
            } else {
                link = &rec->next;
            }
        }
        node->flags = 0;
    }

    node->kind = SURF_NODE_FREE;
    node->next_sibling = surf_state.free_list;
    surf_state.free_list = node;
}
