// Shared fixture of the scene and compositor tests: an engine on the fake
// backend, images filled by a function of the pixel position, and a hook that
// records freed pool indexes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "fake_backend.h"
#include "image.h"
#include "state.h"

inline std::vector<int32_t> freed_indexes;
inline void record_freed(surf_node*, int32_t index) { freed_indexes.push_back(index); }

class SceneTest : public ::testing::Test {
public:
    static constexpr uint16_t bg = 0x10A3;
    void SetUp() override { start(64, 48); }
    void TearDown() override {
        for (surf_image* img : images) surf_image_free(img);
        images.clear();
        surf_deinit();
        surf_set_node_free_hook(nullptr);
    }
    void start(int w, int h, int capacity = 256) {
        be = fake_backend_open(w, h);
        const surf_config cfg{capacity, bg};
        ASSERT_TRUE(surf_init(be, w, h, &cfg));
        freed_indexes.clear();
        surf_set_node_free_hook(record_freed);
    }
    // Runs a frame and forgets what the fake recorded before it.
    void frame() {
        fake.log.clear();
        surf_tick();
    }
    std::vector<surf_rect> damage() const {
        return {surf_state.damage.rects, surf_state.damage.rects + surf_state.damage.count};
    }
    void clear_damage() { surf_damage_reset(&surf_state.damage, surf_state.damage.screen); }

    // An RGB565 image whose pixel (x, y) is f(x, y).
    surf_image* rgb565(int w, int h, const std::function<uint16_t(int, int)>& f) {
        surf_image* img = surf_image_create(w, h, SURF_FMT_RGB565);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(img->pixels) + y * img->stride)[x] = f(x, y);
        images.push_back(img);
        return img;
    }
    // An ARGB8888 image whose pixel (x, y) is f(x, y); the opaque flag follows the alpha.
    surf_image* argb(int w, int h, const std::function<uint32_t(int, int)>& f) {
        surf_image* img = surf_image_create(w, h, SURF_FMT_ARGB8888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(img->pixels) + y * img->stride)[x] = f(x, y);
        surf_image_flush(img);
        images.push_back(img);
        return img;
    }
    surf_node* add_rect(surf_node* parent, int x, int y, int w, int h, uint16_t c) {
        surf_node* n = surf_rect_create(x, y, w, h, c);
        surf_node_add(parent, n);
        return n;
    }

    const surf_backend* be = nullptr;
    std::vector<surf_image*> images;
};
