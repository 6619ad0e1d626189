// libFuzzer target: the glTF loader and the rasteriser on arbitrary bytes,
// under AddressSanitizer and UBSan. Only the loader, rasteriser and image
// sources are linked, so the engine's state record is defined here, with a
// backend that only allocates: all that images need.
#include <cstdlib>

#include "gltf_fuzz_one.h"
#include "state.h"

namespace {

void* alloc(uint32_t bytes) {
    void* p = nullptr;
    return posix_memalign(&p, 64, (bytes + 63) & ~63u) == 0 ? p : nullptr;
}
void release(void* p) { std::free(p); }
void fill(surf_rect, uint16_t) {}
void blit(const surf_image*, surf_rect, surf_rect) {}
void blit_alpha(const surf_image*, surf_rect, surf_rect, uint8_t) {}
void blit_transform(const surf_image*, surf_rect, surf_rect, surf_rect, uint8_t, uint8_t, uint8_t) {}
void present(const surf_rect*, int) {}
bool touch_pop(surf_touch_event*) { return false; }

const surf_backend memory_backend = {
    fill,    blit,    blit_alpha, blit_transform, present, nullptr, nullptr, touch_pop, nullptr, alloc,
    nullptr, release, nullptr,    nullptr,        nullptr, nullptr, nullptr, nullptr,   nullptr,
};

}  // namespace

surf_engine_state surf_state;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    surf_state.backend = &memory_backend;
    gltf_fuzz_one(data, size);
    return 0;
}
