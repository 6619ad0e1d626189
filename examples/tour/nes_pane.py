"""The NES: a ROM named on the command line (a .nes file), or the small one
tour/nes_rom.py makes; its picture is drawn into an image each frame. The
arrows, Z, X and Enter play it through pad 0."""
import sys

import c_nes
import surfer

from tour.nes_rom import rom
from nes import nes_buttons


SCALE = 1.5


def view_box(w, h):
    """Where the picture sits in a pane of w x h: x, y, width, height."""
    vw, vh = int(256 * SCALE), int(224 * SCALE)
    return (w - vw) // 2, (h - vh) // 2, vw, vh


def build(page, w, h, ctx):
    files = [a for a in sys.argv[1:] if a.lower().endswith(".nes")]
    if files:
        with open(files[0], "rb") as f:
            data = f.read()
    else:
        data = rom()
    frame_img = surfer.image_new(256, 224)
    x, y, _, _ = view_box(w, h)
    view = surfer.sprite(frame_img, x, y)
    view.scale = SCALE
    page.add(view)
    page.add(surfer.label(files[0] if files else "a ROM made by tour/nes_rom.py", 16, 12, 0x94F5, "ui12"))
    pad = surfer.pad(0)
    running = []

    def step(frame):
        if not running:
            c_nes.start(data, False)
            running.append(True)
            ctx["log"]("NES started")
        c_nes.pad(nes_buttons(pad, surfer.keys_held(), False))
        c_nes.frame(frame_img)
        view.damage()
    return step
