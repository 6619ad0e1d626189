"""The output's analysis: both channels' scope traces drawn by c_yva.scope_draw
and a 64-band spectrum from c_yva.spectrum, moving with the sound."""
import c_yva
import surfer

SW, SH = 480, 150
BANDS, BAR = 64, 7


def build(page, w, h, ctx):
    if not hasattr(c_yva, "scope_draw"):
        page.add(surfer.label("This build's c_yva has no scope_draw or spectrum.", 24, 24, 0xF79F, "ui16"))
        return None
    scopes = []
    for ch in range(2):
        img = surfer.image_new(SW, SH)
        node = surfer.sprite(img, 24, 12 + ch * (SH + 16))
        page.add(node)
        page.add(surfer.label(("left", "right")[ch], 24 + SW + 8, 12 + ch * (SH + 16), 0x94F5, "ui12"))
        scopes.append((img, node, ch))
    bars = surfer.image_new(BANDS * BAR, 2 * SH + 16)
    bars_node = surfer.sprite(bars, w - BANDS * BAR - 24, 12)
    page.add(bars_node)

    def step(frame):
        for img, node, ch in scopes:
            c_yva.scope_draw(img, ch, SH * 2.0, 0x07E0, surfer.rgb(10, 16, 12), surfer.rgb(30, 50, 36))
            node.damage()
        left, right = c_yva.spectrum(BANDS)
        bars.fill(surfer.rgb(12, 14, 22))
        for i in range(BANDS):  # a bar is a filled rectangle, the cheapest thing to draw
            v = max(left[i], right[i]) * bars.h // 255
            if v:
                bars.fill(0xFD20, i * BAR + 1, bars.h - v, BAR - 2, v)
        bars.flush()
        bars_node.damage()
    return step
