"""Text in the built-in fonts: the ui sizes, a wrapped and centred paragraph,
pixel and PC fonts, and the emoji."""
import surfer

INK, ACCENT = 0xF79F, surfer.rgb(255, 200, 80)
SAMPLE = "Velko 2 text 0123"


def build(page, w, h, ctx):
    y = 12
    for name in ("ui12", "ui16", "ui23", "ui36", "kpixel32", "apricot8x10", "mono16"):
        page.add(surfer.label(name, 16, y, ACCENT, "ui12"))
        page.add(surfer.label(SAMPLE, 130, y, INK, name))
        y += max(surfer.font(name).cell_h, 14) + 10
    box = surfer.rect(620, 12, 380, 150, surfer.rgb(24, 32, 44))
    page.add(box)
    body = surfer.label("Labels wrap at spaces, align left, centre or right, and cost "
                        "nothing to draw again until they change.", 630, 20, INK, "ui16")
    body.set_wrap(360)
    body.set_align(surfer.ALIGN_CENTER)
    page.add(body)
    page.add(surfer.label("\U0001F600 \U0001F3B9 \U0001F3AE \u2764", 630, 190, INK, "ui36"))
    clock = surfer.label("frame 0", 630, 260, ACCENT, "ui23")
    page.add(clock)

    def step(frame):
        if frame % 30 == 0:
            clock.set_text("frame %d" % frame)
    return step
