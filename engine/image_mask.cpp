// The cache of 1-bit hit masks, one entry per image that was asked for one.
#include <cstddef>
#include <cstdlib>

#include "image.h"

namespace {

// Builds a bit mask from an image's alpha on the first request and keeps the result in one growing
// array, searched linearly by image address. An entry either owns a bit buffer or records that
// there is no mask to hand out, so later requests skip the pixel scan. Because the address is the
// only key, a changed or freed image must have its entry dropped, or the old answer would still be
// found.
enum : uint8_t { MASK_PRESENT = 1, MASK_NONE = 2 };

struct mask_entry {
    const surf_image* image;
    uint32_t* bits;
    uint8_t state;
};

struct mask_cache {
    mask_entry* entries;
    int32_t count;
    int32_t capacity;
};

mask_cache cache;

mask_entry* find(const surf_image* img) {
    for (int32_t i = 0; i < cache.count; ++i)
        if (cache.entries[i].image == img) return &cache.entries[i];
    return nullptr;
}

// Rounds up to whole words: width 32 gives 63 / 32 = 1, width 33 gives 64 / 32 = 2.
inline int32_t words_for(int w) { return (w + 31) / 32; }

}  // namespace

const uint32_t* surf_image_mask(const surf_image* img, int32_t* words_per_row) {
    if (!img || !img->pixels || img->w <= 0 || img->h <= 0 || img->opaque) return nullptr;
    if (img->format != SURF_FMT_ARGB8888 && img->format != SURF_FMT_A8) return nullptr;
    const int32_t words = words_for(img->w);
    if (mask_entry* e = find(img)) {
        if (e->state != MASK_PRESENT) return nullptr;
        if (words_per_row) *words_per_row = words;
        return e->bits;
    }
    if (cache.count == cache.capacity) {
        int32_t cap = cache.capacity ? cache.capacity * 2 : 8;
        auto* grown = static_cast<mask_entry*>(std::realloc(cache.entries, size_t(cap) * sizeof(mask_entry)));
        if (!grown) return nullptr;
        cache.entries = grown;
        cache.capacity = cap;
    }
    mask_entry& e = cache.entries[cache.count++];
    // The entry starts as MASK_NONE, so the return for a fully set image below leaves a finished
    // answer in the cache.
    e = mask_entry{img, nullptr, MASK_NONE};
    auto* bits = static_cast<uint32_t*>(std::calloc(size_t(words) * size_t(img->h), sizeof(uint32_t)));
    if (!bits) return nullptr;
    bool all = true;
    const auto* base = static_cast<const uint8_t*>(img->pixels);
    for (int y = 0; y < img->h; ++y) {
        const uint8_t* row = base + ptrdiff_t(y) * img->stride;
        uint32_t* mrow = bits + size_t(y) * size_t(words);
        for (int x = 0; x < img->w; ++x) {
            uint32_t a = img->format == SURF_FMT_A8 ? row[x] : reinterpret_cast<const uint32_t*>(row)[x] >> 24;
            if (a >= 128)
                mrow[x >> 5] |= 1u << (x & 31);
            else
                all = false;
        }
    }
    if (all) {
        // Every pixel counts: the whole rectangle is the hit area.
        std::free(bits);
        return nullptr;
    }
    e.bits = bits;
    e.state = MASK_PRESENT;
    if (words_per_row) *words_per_row = words;
    return bits;
}

// The last entry moves into the freed slot, so order is not kept. Mask pointers handed out earlier
// for this image become invalid here.
void surf_image_mask_drop(const surf_image* img) {
    mask_entry* e = img ? find(img) : nullptr;
    if (!e) return;
    std::free(e->bits);
    *e = cache.entries[--cache.count];
}

void surf_image_changed(const surf_image* img) { surf_image_mask_drop(img); }

void surf_image_masks_free() {
    for (int32_t i = 0; i < cache.count; ++i) std::free(cache.entries[i].bits);
    std::free(cache.entries);
    cache = mask_cache{};
}
