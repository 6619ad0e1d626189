// The video layer: screen bitmap, blits into it and hand-over to the driver.
#include "nes_video.h"

#include <algorithm>
#include <cstdlib>

#include "nes_print.h"

// Stays null until vid_init succeeds, and vid_flush and vid_palette_set do nothing meanwhile.
static nes_viddriver* driver;
static nes_bitmap* screen;
static nes_bitmap* driver_bitmap;  // what the driver's lock_write returned

int vid_init(int width, int height, nes_viddriver* d) {
    if (!d || !d->init || d->init(width, height) != 0) {
        driver = nullptr;
        nes_log("video initialization failed for %s at %dx%d\n", d ? d->name : "(none)", width, height);
        return -1;
    }
    driver = d;
    driver_bitmap = d->lock_write ? d->lock_write() : nullptr;
    if (d->clear)
        d->clear(NES_CLEAR_INDEX);
    else
        bmp_clear(driver_bitmap, NES_CLEAR_INDEX);
    if (d->free_write) d->free_write(-1, nullptr);
    nes_log("video driver: %s at %dx%d\n", d->name, width, height);
    nes_log("vid_init done\n");
    return 0;
}

int vid_mode_set(int width, int height) {
    // The old bitmap goes away here, so a pointer obtained earlier from vid_screen must be fetched
    // again.
    bmp_destroy(&screen);
    screen = bmp_create(width, height, 0);
    if (!screen) std::abort();
    bmp_clear(screen, NES_CLEAR_INDEX);
    return 0;
}

nes_bitmap* vid_screen() { return screen; }

// Copies a rectangle of rows between bitmaps, clipped to both.
static void copy_rect(nes_bitmap* to, const nes_bitmap* from, int sx, int sy, int dx, int dy, int w, int h) {
    if (!to || !from) return;
    // A negative start moves the other side by the same amount and shrinks the size: sx = -8, dx =
    // 0, w = 256 becomes sx = 0, dx = 8, w = 248. The next three lines do likewise.
    if (sx < 0) dx -= sx, w += sx, sx = 0;
    if (sy < 0) dy -= sy, h += sy, sy = 0;
    if (dx < 0) sx -= dx, w += dx, dx = 0;
    if (dy < 0) sy -= dy, h += dy, dy = 0;
    // Both starts are non-negative by now, so only the far edges remain to be limited.
    w = std::min({w, from->width - sx, to->width - dx});
    h = std::min({h, from->height - sy, to->height - dy});
    if (w <= 0 || h <= 0) return;
    for (int i = 0; i < h; ++i) bmp_copy_words(to->line[dy + i] + dx, from->line[sy + i] + sx, w);
}

void vid_blit(const nes_bitmap* source, int source_x, int source_y, int dest_x, int dest_y, int width, int height) {
    copy_rect(screen, source, source_x, source_y, dest_x, dest_y, width, height);
}

void vid_flush() {
    if (!driver || !screen) return;
    if (driver->invalidate == 1) driver->invalidate = 0;
    nes_rect ignored{0, 0, 0, 0};
    if (driver->custom_blit) {
        // The driver gets the whole screen bitmap, so neither locking nor centring applies.
        driver->custom_blit(screen, -1, &ignored);
        return;
    }
    nes_bitmap* target = driver->lock_write ? driver->lock_write() : nullptr;
    // Without a target the frame is dropped, and free_write is not called.
    if (!target) return;
    // Centred: the larger of the two is entered at half the difference.
    int sx = 0, sy = 0, dx = 0, dy = 0;
    // A 240-row target and a 224-row screen give dy = 8; with the sizes swapped, sy = 8 skips the
    // top rows instead.
    if (target->height > screen->height)
        dy = (target->height - screen->height) / 2;
    else
        sy = (screen->height - target->height) / 2;
    if (target->width > screen->width)
        dx = (target->width - screen->width) / 2;
    else
        sx = (screen->width - target->width) / 2;
    // Passes the full screen size and leaves the trimming to copy_rect: a 272-pixel row entered at
    // sx = 8 is cut to a target width of 256.
    copy_rect(target, screen, sx, sy, dx, dy, screen->width, screen->height);
    if (driver->free_write) driver->free_write(-1, &ignored);
}

void vid_palette_set(const int32_t (*rgb)[3]) {
    // The palette is not stored, so one set before vid_init is lost.
    if (driver && driver->set_palette) driver->set_palette(rgb);
}
