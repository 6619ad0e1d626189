// Event handlers shared by the backend's event pump files.
#pragma once

#include <SDL2/SDL.h>

void surf_sdl_on_key_down(const SDL_KeyboardEvent& ev);
void surf_sdl_on_text(const SDL_TextInputEvent& ev);
// Marker of the synthetic motion event that measures SDL's mouse scaling.
constexpr Uint32 surf_sdl_probe_marker = 24241;
