"""The synthesizer and the compiler: channel 1's default synth plays an
arpeggio, and a square wave compiled from C by c_cc plays a bass line on a
custom oscillator under it. A label shows each note as it starts.

./run examples/synth.py plays it in a window; with --frames N it runs N
frames and exits (handy headless, with SDL_VIDEODRIVER=dummy).
"""
import c_cc
import c_yva
import surfer

from scene import run_frames

W, H = 480, 272
BASS = """
int square(int *b, int n, int *p) {
    int i; int ph = p[P_PHASE]; int a = p[P_AMP] >> 16;
    for (i = 0; i < n; i++) { b[i] = (ph < 0 ? -0x8000 : 0x8000) * a / 4; ph += p[P_STEP]; }
    return 0;
}
"""
ARPEGGIO = [60, 64, 67, 72, 67, 64]
BASS_NOTES = [36, 36, 41, 43]
BASS_OSC = 1000


def hz(note):
    return 440.0 * 2 ** ((note - 69) / 12)


def main():
    surfer.init(W, H)
    surfer.frame_rate(60)
    screen = surfer.screen()
    screen.add(surfer.rect(0, 0, W, H, surfer.rgb(16, 20, 32)))
    screen.add(surfer.label("c_yva + c_cc", 16, 16, surfer.rgb(255, 200, 80), "ui23"))
    shown = surfer.label("", 16, 80, 0xF79F, "ui48")
    screen.add(shown)

    program = c_cc.compile(BASS)
    c_cc.osc(program, "square", 0)
    c_yva.start()
    step, playing = 0, None
    for frame in run_frames():
        if frame % 12 != 1:
            continue
        if playing is not None:
            c_yva.send_wire("i1n%dl0Z" % playing)
        playing = ARPEGGIO[step % len(ARPEGGIO)]
        c_yva.send_wire("i1n%dl1Z" % playing)
        if step % len(ARPEGGIO) == 0:
            bass = BASS_NOTES[step // len(ARPEGGIO) % len(BASS_NOTES)]
            c_yva.send_wire("v%dw21p0f%.3fl0.6Z" % (BASS_OSC, hz(bass)))
        shown.set_text("note %d" % playing)
        step += 1
    c_yva.send_wire("v%dl0Z" % BASS_OSC)
    if playing is not None:
        c_yva.send_wire("i1n%dl0Z" % playing)
    c_cc.osc(None)
    program.close()


if __name__ == "__main__":
    main()
