"""Widgets that drive the synthesizer live: the slider sets channel 1's level,
the selector its octave and the knob a transpose in semitones; the buttons
play a chord or stop everything; the dropdown picks the sound, the default
synth or a compiled oscillator or bus effect (see tour/player.py)."""
import surfer

from tour.player import SOUNDS

INK, DIM = 0xF79F, 0x94F5


def caption(page, text, x, y):
    page.add(surfer.label(text, x, y, DIM, "ui12"))


def build(page, w, h, ctx):
    player, log = ctx["player"], ctx["log"]
    page.add(surfer.label("Play with the keyboard (A W S E D F T G Y H U J K) or the keys below",
                          16, 12, INK, "ui16"))

    level = surfer.slider(24, 66, 48, 300)
    level.value = player.level
    level.callback = player.set_level
    page.add(level)
    caption(page, "level", 32, 46)

    octave = surfer.selector(110, 60, 5)
    octave.value = 2
    octave.callback = lambda v: player.set_octave(v - 2)
    page.add(octave)
    caption(page, "octave", 110, 124)

    knob = surfer.knob(230, 50)
    knob.value = 0.5

    def transpose(v):
        player.transpose = round((v - 0.5) * 24)
        log("transpose %+d" % player.transpose)
    knob.callback = transpose
    page.add(knob)
    caption(page, "transpose", 236, 124)

    chord = []

    def press_chord(_):
        chord.extend(player.note_on(k) for k in (0, 4, 7))
        ctx["later"](30, lambda: [player.note_off(n) for n in chord] and chord.clear())
    button = surfer.button(110, 160, 140, 36, "C major chord")
    button.callback = press_chord
    page.add(button)
    stop = surfer.button(110, 210, 140, 36, "All notes off")
    stop.callback = lambda _: player.all_off()
    page.add(stop)

    caption(page, "sound", 360, 50)
    menu = surfer.dropdown(360, 70, 260, SOUNDS)
    menu.callback = player.choose
    page.add(menu)
    ctx["widgets"] = {"level": level, "octave": octave, "knob": knob, "chord": button, "sound": menu}
    return None
