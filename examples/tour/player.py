"""What plays the notes: channel 1's default synth, or a compiled oscillator
chosen from the sound menu, with a compiled bus effect as one more choice.
Every change is told to the log (a function taking one line of text)."""
import c_cc
import c_yva

# The computer keyboard as a piano: the home row is white keys from C, the row
# above holds the black keys.
PIANO_KEYS = {k: i for i, k in enumerate("awsedftgyhujkolp;'")}

SOURCE = """
int saw(int *b, int n, int *p) {
    int i; int ph = p[P_PHASE]; int a = p[P_AMP] >> 16;
    for (i = 0; i < n; i++) { b[i] = ((ph >> 8) - 0x800000) / 256 * a; ph += p[P_STEP]; }
    return 0;
}
int square(int *b, int n, int *p) {
    int i; int ph = p[P_PHASE]; int a = p[P_AMP] >> 16;
    for (i = 0; i < n; i++) { b[i] = (ph < 0 ? -0x8000 : 0x8000) * a / 2; ph += p[P_STEP]; }
    return 0;
}
int crush(int *b, int n, int ch) {
    int i; for (i = 0; i < n * 2; i++) b[i] = b[i] & ~0x3FFFF;
    return 0;
}
"""

SOUNDS = ["Channel 1 synth", "Compiled saw", "Compiled square", "Synth + compiled crusher"]
FIRST_OSC = 960  # the compiled voices' oscillators, clear of the synths' own


class Player:
    def __init__(self, log):
        self.log = log
        c_yva.start()
        self.program = c_cc.compile(SOURCE)
        self.sound = 0
        self.octave = 0
        self.transpose = 0
        self.level = 0.8
        self.playing = {}  # note -> oscillator (or None for the synth)
        self.next_osc = 0

    def choose(self, index):
        for note in list(self.playing):
            self.note_off(note)
        self.sound = index
        c_cc.osc(None)
        c_cc.effect(None)
        if index in (1, 2):
            c_cc.osc(self.program, ("saw", "square")[index - 1], 0)
        elif index == 3:
            c_cc.effect(self.program, "crush", 0)
        self.log("sound: " + SOUNDS[index])

    def set_level(self, level):
        self.level = level
        c_yva.send_wire("i1iV%.3fZ" % (level * 2))
        self.log("level %.2f" % level)

    def set_octave(self, octave):
        self.octave = octave
        self.log("octave %+d" % octave)

    def note_on(self, key_index):
        """Starts the note of a piano key (0 = C4 before the octave shift); returns the note."""
        note = 60 + key_index + 12 * self.octave + self.transpose
        if note in self.playing:
            return note
        if self.sound in (1, 2):
            osc = FIRST_OSC + self.next_osc
            self.next_osc = (self.next_osc + 1) % 16
            hz = 440.0 * 2 ** ((note - 69) / 12)
            c_yva.send_wire("v%dw21p0f%.3fl%.3fZ" % (osc, hz, self.level))
        else:
            osc = None
            c_yva.send_wire("i1n%dl1Z" % note)
        self.playing[note] = osc
        self.log("note on %d" % note)
        return note

    def note_off(self, note):
        osc = self.playing.pop(note, -1)
        if osc == -1:
            return
        if osc is None:
            c_yva.send_wire("i1n%dl0Z" % note)
        else:
            c_yva.send_wire("v%dl0Z" % osc)
        self.log("note off %d" % note)

    def all_off(self):
        for note in list(self.playing):
            self.note_off(note)
