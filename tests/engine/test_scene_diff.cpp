// Randomised differential check of damage tracking: a scene changed step by
// step with frames in between must end up, byte for byte, as the same scene
// built from scratch on a fresh engine and drawn in one full frame.
#include <random>

#include "scene_fixture.h"

namespace {

using SurfSceneDiff = SceneTest;

// The copied node keeps its old parent and sibling pointers, which must not be followed once the
// engine is gone; children holds the tree instead. The image pointers stay usable because the
// images outlive the engine.
struct Recorded {
    surf_node node;  // a copy of the fields
    std::vector<Recorded> children;
};

Recorded record(const surf_node* n) {
    Recorded r{*n, {}};
    // Siblings are walked from the bottom up. surf_node_add puts a node on top, so adding the
    // copies back in this order restores the drawing order.
    for (const surf_node* c = n->first_child; c; c = c->next_sibling) r.children.push_back(record(c));
    return r;
}

// Builds the node again through the constructors and setters.
surf_node* rebuild(const Recorded& r) {
    const surf_node& n = r.node;
    surf_node* out = nullptr;
    switch (n.kind) {
        case SURF_NODE_GROUP:
            out = surf_group_create(n.x, n.y);
            // For a group, w and h hold the clip size, and a zero among them leaves the clip off
            // here too.
            surf_node_set_clip(out, n.w, n.h);
            break;
        case SURF_NODE_RECT: out = surf_rect_create(n.x, n.y, n.w, n.h, n.u.rect.colour); break;
        case SURF_NODE_SPRITE: {
            const surf_sprite_payload& s = n.u.sprite;
            out = surf_sprite_create(s.image, n.x, n.y);
            surf_node_set_src(out, s.src);
            surf_node_set_transform(out, s.transform.scale, s.transform.turns, s.transform.mirror);
            break;
        }
        case SURF_NODE_FILMSTRIP: {
            const surf_filmstrip_payload& f = n.u.filmstrip;
            out = surf_filmstrip_create(f.image, f.frame_w, f.frame_h, n.x, n.y);
            out->u.filmstrip.frame = f.frame;
            surf_node_set_transform(out, f.transform.scale, f.transform.turns, f.transform.mirror);
            break;
        }
        case SURF_NODE_NINEPATCH: {
            const surf_ninepatch_payload& p = n.u.ninepatch;
            out = surf_ninepatch_create(p.image, n.x, n.y, n.w, n.h, p.left, p.top, p.right, p.bottom);
            break;
        }
        case SURF_NODE_LAYER:
            out = surf_layer_create(n.u.layer.image, n.x, n.y, n.w);
            surf_node_set_offset(out, n.u.layer.offset);
            break;
    }
    // This is an EXPECT because ASSERT returns without a value and cannot be used in this
    // function. A null result handed to surf_node_add by the caller is refused there.
    EXPECT_NE(out, nullptr) << int(n.kind);
    if (!out) return nullptr;
    surf_node_set_opacity(out, n.opacity);
    surf_node_set_hidden(out, n.flags & SURF_NODE_HIDDEN);
    for (const Recorded& c : r.children) surf_node_add(out, rebuild(c));
    return out;
}

class Scene {
public:
    Scene(SceneTest& t, uint32_t seed) : rng(seed) {
        images = {
            t.rgb565(24, 16, [](int x, int y) { return uint16_t(x * 2113 + y * 977); }),
            t.argb(16, 16,
                   [](int x, int y) {
                       return uint32_t((x * 16 + y * 7) & 255) << 24 | uint32_t(x * 0x0F0E0D + y * 0x030507);
                   }),
            t.argb(12, 20, [](int x, int y) { return 0xFF000000u | uint32_t(x * 0x150A05 ^ y * 0x0B1107); }),
        };
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // Destroying a group frees its descendants too, and live may hold them. They have to go before
    // the next create, which could take a freed slot again and make a stale pointer look alive.
    void prune() {
        std::erase_if(live, [](surf_node* n) { return n->kind == SURF_NODE_FREE; });
    }
    surf_node* any() { return live.empty() ? nullptr : live[pick(int(live.size()))]; }
    // The screen is in the list from the start, so there is a result even when live has no group.
    // The result may be the node being added or one below it; surf_node_add refuses those.
    surf_node* group() {
        std::vector<surf_node*> gs{surf_screen()};
        for (surf_node* n : live)
            if (n->kind == SURF_NODE_GROUP) gs.push_back(n);
        return gs[pick(int(gs.size()))];
    }
    surf_image* image() { return images[pick(int(images.size()))]; }

    void create() {
        // The positions reach past the 96 x 64 screen on all sides, so clipping is exercised as
        // well.
        const int x = range(-20, 100), y = range(-20, 70);
        surf_node* n = nullptr;
        switch (pick(7)) {
            case 0:
            case 1: n = surf_rect_create(x, y, range(1, 40), range(1, 30), uint16_t(rng())); break;
            case 2:
                n = surf_group_create(x, y);
                if (pick(2)) surf_node_set_clip(n, range(5, 50), range(5, 40));
                break;
            case 3: n = surf_sprite_create(image(), x, y); break;
            case 4: n = surf_filmstrip_create(image(), 4, 4, x, y); break;
            case 5:
                // Two facing insets add up to at most 4 + 4 = 8, under the smallest image side of
                // 12, so they fit whichever image is drawn.
                n = surf_ninepatch_create(image(), x, y, range(0, 50), range(0, 40), pick(5), pick(5), pick(5),
                                          pick(5));
                break;
            case 6: n = surf_layer_create(image(), x, y, range(1, 80)); break;
        }
        if (!n) return;
        // n is already in live when group() runs, so a new group can draw itself as the parent.
        // That add is refused, and n stays detached unless a later step attaches it.
        live.push_back(n);
        surf_node_add(group(), n);
    }

    void step() {
        surf_node* n = any();
        if (!n) return create();
        switch (pick(13)) {
            case 0:
            case 1:
            case 12: create(); break;
            case 2: surf_node_set_pos(n, n->x + range(-12, 12), n->y + range(-12, 12)); break;
            case 3: surf_node_set_pos(n, range(-20, 100), range(-20, 70)); break;
            case 4: surf_node_set_hidden(n, pick(3) == 0); break;
            case 5:
                surf_node_set_color(n, uint16_t(rng()));
                surf_rect_set_size(n, range(0, 40), range(0, 30));
                break;
            case 6:  // to the top of some group, else of the screen
                // The first add is refused if the group drawn is n or lies below it, and the
                // second then puts n on the screen. If the first worked, n has a parent and the
                // second is refused.
                surf_node_detach(n);
                surf_node_add(group(), n);
                surf_node_add(surf_screen(), n);
                break;
            case 7:
                if (pick(3) == 0) {
                    surf_node_destroy(n);
                    prune();
                }
                break;
            case 8: surf_node_set_opacity(n, pick(3) == 0 ? 255 : range(0, 255)); break;
            case 9: {
                static const int32_t scales[] = {65536, 32768, 98304, 131072, 20000};
                surf_node_set_transform(n, scales[pick(5)], pick(4), pick(4));
                if (n->kind == SURF_NODE_FILMSTRIP) {
                    // The frame is written without a setter, so nothing records the change and the
                    // damage has to be asked for by hand.
                    n->u.filmstrip.frame = int16_t(pick(n->u.filmstrip.frame_count));
                    surf_node_damage(n);
                }
                break;
            }
            case 10:
                if (n->kind == SURF_NODE_SPRITE) {
                    const surf_image* img = n->u.sprite.image;
                    const int w = range(1, img->w), h = range(1, img->h);
                    // The corner is drawn so that corner plus size stays inside the image: with w
                    // = 10 of 24, x runs from 0 to 14.
                    surf_node_set_src(
                        n, {int16_t(pick(img->w - w + 1)), int16_t(pick(img->h - h + 1)), int16_t(w), int16_t(h)});
                }
                surf_node_set_offset(n, int32_t(rng()));
                surf_ninepatch_set_size(n, range(0, 50), range(0, 40));
                break;
            case 11: surf_node_set_clip(n, range(-5, 50), range(-5, 40)); break;
        }
    }

    std::mt19937 rng;
    std::vector<surf_image*> images;
    std::vector<surf_node*> live;
};

TEST_F(SurfSceneDiff, IncrementalFramesEqualAFreshFullFrame) {
    constexpr int W = 96, H = 64;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        surf_deinit();
        start(W, H);
        Scene scene(*this, seed);
        for (int i = 0; i < 40; ++i) scene.create();
        frame();
        for (int i = 0; i < 400; ++i) {
            scene.step();
            // Drawing after about one step in four lets damage from several changes pile up in one
            // frame. The frame() after the loop draws what is still pending.
            if (scene.pick(4) == 0) frame();
        }
        frame();
        const std::vector<uint16_t> incremental = fake.pixels;
        // Recorded before the shutdown, which takes the nodes away. The root itself is not
        // rebuilt, as start() supplies a new one; its children are.
        const Recorded tree = record(surf_screen());

        // Images outlive the engine; the scene does not.
        surf_deinit();
        start(W, H);
        for (const Recorded& c : tree.children) surf_node_add(surf_screen(), rebuild(c));
        frame();
        ASSERT_EQ(fake.pixels, incremental) << "seed " << seed;
        // The next seed makes its own images, so these are freed and their pointers dropped from
        // the fixture's list.
        for (surf_image* img : images) surf_image_free(img);
        images.clear();
    }
}

}  // namespace
