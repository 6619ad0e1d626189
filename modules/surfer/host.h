// The host layer: how the surfer module reaches the display, the event pump
// and the operating system. This is the desktop build's, on the SDL backend.
#pragma once

#include <cstdint>

#include "surf_types.h"

struct surf_font;

// Opens the window "Velko 2" with a w x h framebuffer and installs the
// interpreter's KeyboardInterrupt as the window's Ctrl+C hook. The flag is
// not used on the desktop.
const surf_backend* surf_host_display_open(int w, int h, bool flag);
bool surf_host_display_resize(int w, int h);
// Pumps window events; 0 when the window was asked to close.
int surf_host_poll();
// Load of this process in percent since the previous call; count of values.
int surf_host_cpu_load(float* out, int capacity);
bool surf_host_screenshot(const char* path);
// Makes a built-in image or font record ready for the display (at the first
// init); the desktop returns it unchanged.
surf_image* surf_host_asset_prepare(surf_image* img);
surf_font* surf_host_asset_prepare(surf_font* font);
// Makes the framebuffer's first `rows` rows readable (nothing on the desktop).
void surf_host_fb_sync(int rows);
bool surf_host_has_touch();
bool surf_host_touch_info(int* a, int* b);
