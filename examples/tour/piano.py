"""Two octaves of piano keys the mouse (or a finger) plays, and the computer
keyboard as a piano: a typed key starts its note, which lasts while the key is
held (and at least a few frames, so a key typed without a held state, as from
a script, is still heard)."""
import surfer

from tour.player import PIANO_KEYS

WHITE = [0, 2, 4, 5, 7, 9, 11]
BLACK = [1, 3, -1, 6, 8, 10, -1]
MIN_FRAMES = 30


class Piano:
    def __init__(self, parent, x, y, w, h, player):
        self.player = player
        self.typed = {}  # key text -> (note, frame it started)
        self.frame = 0
        group = surfer.group(x, y)
        kw = w // 14
        blacks = []
        for octave in range(2):
            for i in range(7):
                left = (octave * 7 + i) * kw
                group.add(self._key(left, 0, kw - 2, h, 0xFFFF, octave * 12 + WHITE[i]))
                if BLACK[i] >= 0:
                    blacks.append((left + kw * 2 // 3, octave * 12 + BLACK[i]))
        for left, semitone in blacks:  # added last, so drawn and hit on top
            group.add(self._key(left, 0, kw * 2 // 3, h * 3 // 5, surfer.rgb(30, 30, 36), semitone))
        parent.add(group)

    def _key(self, x, y, w, h, colour, semitone):
        key = surfer.rect(x, y, w, h, colour)
        sounding = []

        def on_touch(kind, tx, ty):
            if kind == surfer.TOUCH_DOWN and not sounding:
                key.set_color(surfer.rgb(255, 200, 80))
                sounding.append(self.player.note_on(semitone))
            elif kind == surfer.TOUCH_UP and sounding:
                key.set_color(colour)
                self.player.note_off(sounding.pop())
        key.on_touch = on_touch
        return key

    def step(self, typed_texts):
        """Called once a frame with the texts typed since the last frame."""
        self.frame += 1
        for text in typed_texts:
            if text in PIANO_KEYS and text not in self.typed:
                self.typed[text] = (self.player.note_on(PIANO_KEYS[text]), self.frame)
        held = {text for code, text in surfer.keys_held() if code == surfer.KEY_TEXT}
        for text, (note, start) in list(self.typed.items()):
            if text not in held and self.frame - start >= MIN_FRAMES:
                del self.typed[text]
                self.player.note_off(note)
