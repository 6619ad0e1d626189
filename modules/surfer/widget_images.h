// The surfer module's 20 built-in widget images: surf_image records over
// constant pixel data generated at build time by tools/widgetgen.
#pragma once

#include "surf_types.h"

// Indexes into surf_py_widget_images, in the generator's order.
enum surf_py_widget_image {
    WIMG_DROPDOWN_ARROW,  // 24 x 8 ARGB, 2 frames of 12 x 8
    WIMG_BUTTON_UP,       // 18 x 18 ARGB
    WIMG_BUTTON_DOWN,
    WIMG_THIN_TRACK_V,    // 8 x 14 ARGB
    WIMG_THIN_TRACK_H,    // 14 x 8 ARGB
    WIMG_THIN_THUMB_V,    // 24 x 14 A8
    WIMG_THIN_THUMB_H,    // 14 x 24 A8
    WIMG_THICK_TRACK_V,   // 48 x 330 ARGB
    WIMG_THICK_TRACK_H,   // 36 x 36 ARGB
    WIMG_THICK_THUMB_V,   // 30 x 56 A8
    WIMG_THICK_THUMB_H,   // 56 x 30 A8
    WIMG_CHECKBOX,        // 56 x 28 ARGB, 2 frames of 28 x 28
    WIMG_DROPDOWN_PANEL,  // 24 x 24 ARGB
    WIMG_RADIO,           // 48 x 24 ARGB, 2 frames of 24 x 24
    WIMG_SCROLL_THUMB_V,  // 6 x 9 ARGB
    WIMG_SCROLL_THUMB_H,  // 9 x 6 ARGB
    WIMG_SCROLL_TRACK_V,  // 6 x 9 ARGB
    WIMG_SCROLL_TRACK_H,  // 9 x 6 ARGB
    WIMG_TABS_FACE,       // 24 x 24 A8
    WIMG_LED_STRIP,       // 96 x 16 A8, 6 frames of 16 x 16
    SURF_PY_WIDGET_IMAGES
};

extern surf_image surf_py_widget_images[SURF_PY_WIDGET_IMAGES];
