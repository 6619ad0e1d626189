"""The tour: one pane per part of the system, chosen with the tabs (or the
digit keys). The computer keyboard and the piano keys at the bottom play
channel 1's default synth on every pane; the log beside them is a text grid
that prints what happens. Each pane is a small module in examples/tour/.

./run shows it until the window is closed. Options: a .nes file for the NES
pane; --pane NAME to start on a pane; --frames N to stop after N frames;
--shot PATH to write the last frame as a PNG.
"""
import sys

import surfer

from scene import run_frames
from tour import analysis_pane, effects_pane, mesh_pane, nes_pane, sound_pane, text_pane
from tour.log import Log
from tour.piano import Piano
from tour.player import Player

W, H = 1024, 600
TAB_H, PANES_H = 32, 424
PANES = [("Text", text_pane), ("Sound", sound_pane), ("Effects", effects_pane), ("Mesh", mesh_pane),
         ("Analysis", analysis_pane), ("NES", nes_pane)]


class Tour:
    """The panes under their tabs, the piano and the log; step() runs one frame's work."""

    def __init__(self, pane="text"):
        surfer.init(W, H)
        surfer.frame_rate(60)
        surfer.pad_keys(0)
        screen = surfer.screen()
        screen.add(surfer.rect(0, 0, W, H, surfer.rgb(12, 16, 24)))
        self.log = Log(screen, 624, PANES_H + 8, 39, 10)
        self.player = Player(self.log.print)
        self.timers = []  # [frames left, action]
        self.ctx = {"player": self.player, "log": self.log.print,
                    "later": lambda n, f: self.timers.append([n, f])}
        self.tabs = surfer.tabs(0, 0, W, PANES_H, [name for name, _ in PANES], TAB_H)
        self.steps = [pane_module.build(self.tabs.page(i), W, PANES_H - TAB_H, self.ctx)
                      for i, (_, pane_module) in enumerate(PANES)]
        self.tabs.value = [name.lower() for name, _ in PANES].index(pane.lower())
        self.tabs.callback = lambda i: self.log.print("pane: " + PANES[i][0])
        screen.add(self.tabs)
        self.piano = Piano(screen, 8, PANES_H + 8, 608, H - PANES_H - 16, self.player)
        self.log.print("Tour: type A W S E D F to play")

    def step(self, frame):
        typed = []
        for code, text, _, _ in surfer.keys():
            if code == surfer.KEY_TEXT and text.isdigit() and 1 <= int(text) <= len(PANES):
                self.tabs.value = int(text) - 1
            elif code == surfer.KEY_TEXT:
                typed.append(text.lower())
        self.piano.step(typed)
        for timer in list(self.timers):
            timer[0] -= 1
            if timer[0] <= 0:
                self.timers.remove(timer)
                timer[1]()
        step = self.steps[self.tabs.value]
        if step:
            step(frame)


def main():
    pane = sys.argv[sys.argv.index("--pane") + 1] if "--pane" in sys.argv else "text"
    tour = Tour(pane)
    for frame in run_frames():
        tour.step(frame)
    tour.player.all_off()


if __name__ == "__main__":
    main()
