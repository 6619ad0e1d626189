// The node pool and the tree: allocation in pool order, release to the free
// list, adding, detaching and destroying subtrees.
#include <cstdlib>
#include <cstring>

#include "scroll.h"
#include "state.h"
#include "text.h"
#include "tween.h"

namespace {

// Nodes come from a pool whose unused entries are chained through next_sibling, the field that
// also links siblings in the tree. surf_node_alloc pops the chain, surf_node_add links a node
// under a container, and surf_node_destroy detaches it, releases its descendants and then the node
// itself. surf_node_free leaves parent and neighbours alone, so a node must be unlinked before it
// is released.
bool is_container(const surf_node* n) { return n->kind == SURF_NODE_GROUP || n->kind == SURF_NODE_SCROLLVIEW; }

// True when a is n or one of n's ancestors.
bool is_self_or_ancestor(const surf_node* a, const surf_node* n) {
    for (; n; n = n->parent)
        if (n == a) return true;
    return false;
}

void forget_in_touch_slots(const surf_node* node) {
    for (surf_touch_slot& s : surf_state.touch_slots) {
        if (s.target == node) s.target = nullptr;
        if (s.candidate == node) s.candidate = nullptr;
    }
}

// Post-order release of everything below n: each child's descendants first,
// then the child itself, children first to last.
void release_below(surf_node* n) {
    surf_node* c = n->first_child;
    n->first_child = n->last_child = nullptr;
    while (c) {
        // surf_node_free reuses next_sibling for the free list, so the next child is read first.
        // Recursion goes as deep as the tree.
        surf_node* next = c->next_sibling;
        release_below(c);
        surf_node_free(c);
        c = next;
    }
}

}  // namespace

surf_node* surf_node_alloc(uint8_t kind) {
    surf_node* node = surf_state.free_list;
    if (!node) return nullptr;
    // The link must be taken before the memset wipes it.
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

// The kind selects the union member, so it must still be the node's real one. Cleared pointers
// keep a second call from freeing a hitbox array twice.
void surf_node_release_buffers(surf_node* node) {
    if (node->kind == SURF_NODE_SPRITE) {
        std::free(node->u.sprite.hitboxes);
        node->u.sprite.hitboxes = nullptr;
        node->u.sprite.hitbox_count = 0;
    } else if (node->kind == SURF_NODE_FILMSTRIP) {
        std::free(node->u.filmstrip.hitboxes);
        node->u.filmstrip.hitboxes = nullptr;
        node->u.filmstrip.hitbox_count = 0;
    }
    surf_text_node_free(node);
}

void surf_node_free(surf_node* node) {
    if (!node) return;
    // The hook runs first, while kind, payload and links are still intact.
    if (surf_node_free_hook && node->kind != SURF_NODE_FREE) surf_node_free_hook(node, surf_node_index(node));

    forget_in_touch_slots(node);
    if (node->kind == SURF_NODE_SCROLLVIEW) surf_fling_remove(node);
    if (node->kind == SURF_NODE_FILMSTRIP) {
        const surf_filmstrip_payload& f = node->u.filmstrip;
        // Only a strip with a non-zero fps that is not paused counts as playing.
        if (f.fps != 0 && !f.paused && surf_state.playing_filmstrips > 0) --surf_state.playing_filmstrips;
    }
    surf_node_release_buffers(node);
    surf_tween_remove(node, -1);

    if (node->flags & SURF_NODE_OWNS) {
        surf_owned** link = &surf_owned_list;
        // link addresses the pointer leading to the current record, so head and inner records
        // unlink alike. With A and B owned by this node and C by another, removing A leaves link
        // on B, removing B leaves it on C, and only then does it advance.
        while (*link) {
            surf_owned* rec = *link;
            if (rec->node == node) {
                *link = rec->next;
                // Owners check this to learn that their node is gone.
                rec->node = nullptr;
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

void surf_node_free_children(surf_node* node) {
    if (node) release_below(node);
}

void surf_node_add(surf_node* parent, surf_node* child) {
    if (!parent || !child || child->parent || !is_container(parent)) return;
    // A free node's next_sibling belongs to the free list; linking it here would cut that list.
    if (child == surf_state.root || child->kind == SURF_NODE_FREE) return;
    // A child that is the parent or above it would close a cycle.
    if (is_self_or_ancestor(child, parent)) return;
    child->prev_sibling = parent->last_child;
    child->next_sibling = nullptr;
    if (parent->last_child)
        parent->last_child->next_sibling = child;
    else
        parent->first_child = child;
    parent->last_child = child;
    child->parent = parent;
    surf_node_redraw(child);
}

void surf_node_detach(surf_node* node) {
    if (!node || !node->parent) return;
    // A touch target anywhere in the subtree is dropped, not just the node itself.
    for (surf_touch_slot& s : surf_state.touch_slots)
        if (s.target && is_self_or_ancestor(node, s.target)) s.target = nullptr;
    // Redraw comes before unlinking, because the node's place on screen depends on its ancestors.
    surf_node_redraw(node);
    surf_node* parent = node->parent;
    if (node->prev_sibling)
        node->prev_sibling->next_sibling = node->next_sibling;
    else
        parent->first_child = node->next_sibling;
    if (node->next_sibling)
        node->next_sibling->prev_sibling = node->prev_sibling;
    else
        parent->last_child = node->prev_sibling;
    node->parent = node->prev_sibling = node->next_sibling = nullptr;
}

void surf_node_destroy(surf_node* node) {
    if (!node || node == surf_state.root || node->kind == SURF_NODE_FREE) return;
    // Detaching needs the sibling links, which surf_node_free overwrites, so it goes first.
    surf_node_detach(node);
    release_below(node);
    surf_node_free(node);
}
