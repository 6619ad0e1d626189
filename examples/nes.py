"""Runs an iNES ROM in the window: ./run examples/nes.py game.nes (without a
ROM, the small one examples/tour/nes_rom.py makes).

The console's picture is drawn into an RGB565 image each frame and shown
twice its size by a sprite. Pad 0 plays: the arrows, Z (A), X (B), Enter
(Start) and Right Shift (Select), or a game controller. With --frames N it
runs N frames and exits.
"""
import ctypes
import sys

import c_nes
import surfer

# The console's button byte.
NES_A, NES_B, NES_SELECT, NES_START = 1, 2, 4, 8
NES_UP, NES_DOWN, NES_LEFT, NES_RIGHT = 16, 32, 64, 128

PAD_TO_NES = (
    (surfer.BTN_A, NES_A), (surfer.BTN_B, NES_B),
    (surfer.BTN_SELECT, NES_SELECT), (surfer.BTN_START, NES_START),
)
DPAD_TO_NES = (
    (surfer.DPAD_UP, NES_UP), (surfer.DPAD_DOWN, NES_DOWN),
    (surfer.DPAD_LEFT, NES_LEFT), (surfer.DPAD_RIGHT, NES_RIGHT),
)


def right_shift_reader():
    """Right Shift alone is no key event or held key, so it is read from SDL's
    keyboard state; without SDL it never counts."""
    try:
        sdl = ctypes.CDLL("libSDL2-2.0.so.0")
    except OSError:
        return lambda: False
    sdl.SDL_GetKeyboardState.restype = ctypes.POINTER(ctypes.c_uint8)
    rshift = 229  # SDL_SCANCODE_RSHIFT
    return lambda: bool(sdl.SDL_GetKeyboardState(None)[rshift])


def nes_buttons(pad, held, rshift_down):
    """The button byte from pad 0 (keyboard mapping and game controller), the
    held Enter key and Right Shift."""
    bits = 0
    for src, dst in PAD_TO_NES:
        if pad.buttons & src:
            bits |= dst
    for src, dst in DPAD_TO_NES:
        if pad.dpad & src:
            bits |= dst
    if any(code == surfer.KEY_ENTER for code, _ in held):
        bits |= NES_START
    if rshift_down:
        bits |= NES_SELECT
    return bits


def main():
    args = [a for a in sys.argv[1:]]
    limit = None
    if "--frames" in args:
        i = args.index("--frames")
        limit = int(args[i + 1])
        del args[i:i + 2]
    shot = None
    if "--shot" in args:
        i = args.index("--shot")
        shot = args[i + 1]
        del args[i:i + 2]
    if args:
        with open(args[0], "rb") as f:
            rom = f.read()
    else:
        from tour.nes_rom import rom as made_rom
        rom = made_rom()
        args = ["a ROM made by tour/nes_rom.py"]

    surfer.init()
    surfer.frame_rate(60)  # frames at the display's pace even without vsync
    screen = surfer.screen()
    frame_img = surfer.image_new(256, 224)
    view = surfer.sprite(frame_img, (1024 - 512) // 2, (600 - 448) // 2)
    view.scale = 2
    screen.add(view)

    surfer.pad_keys(0)
    pad = surfer.pad(0)
    rshift = right_shift_reader()
    c_nes.start(rom, False)
    print("%s: %.2f frames per second" % (args[0], c_nes.fps()))
    frames = 0
    while surfer.tick():
        surfer.keys()  # typed keys are not needed: drop them
        c_nes.pad(nes_buttons(pad, surfer.keys_held(), rshift()))
        c_nes.frame(frame_img)
        view.damage()  # the picture changed behind the sprite's back
        frames += 1
        if limit is not None and frames >= limit:
            break
    if shot:
        with open(shot, "wb") as f:
            f.write(surfer.write_png(surfer.fb_image()))
    c_nes.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
