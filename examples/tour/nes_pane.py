"""The NES: a ROM named on the command line (a .nes file), or the small one
tour/nes_rom.py makes; its picture is drawn into an image each frame. The
arrows, Z, X and Enter play it through pad 0."""
import sys

import c_nes
import surfer

from tour.nes_rom import rom
from nes import nes_buttons


def build(page, w, h, ctx):
    files = [a for a in sys.argv[1:] if a.lower().endswith(".nes")]
    if files:
        with open(files[0], "rb") as f:
            data = f.read()
    else:
        data = rom()
    frame_img = surfer.image_new(256, 224)
    view = surfer.sprite(frame_img, (w - 256 * 3 // 2) // 2, (h - 336) // 2)
    view.scale = 1.5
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
