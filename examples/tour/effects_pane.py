"""The pixel effects: c_fire's fire and c_shade's generators and filters, each
drawn into an image that a sprite shows."""
import c_fire
import c_shade
import surfer

TW, TH = 300, 170


def build(page, w, h, ctx):
    plasma = surfer.image_new(TW, TH)

    def filtered(kind):
        def draw(img, t):
            c_shade.render(plasma, c_shade.PLASMA, t, 0.5, 0.5, 0.5, 0.5, 0xFD20)
            c_shade.filter(img, plasma, kind)
        return draw

    drawers = [lambda img, t: c_fire.render(img, t),
               lambda img, t: c_shade.render(img, c_shade.PLASMA, t),
               lambda img, t: c_shade.render(img, c_shade.PERLIN, t, 0.5, 0.5, 0.5, 0.5, 0x07FF),
               lambda img, t: c_shade.render(img, c_shade.SDF, t, 0.5, 0.5, 0.5, 0.5, 0xFD20),
               filtered(c_shade.SOBEL), filtered(c_shade.CRT)]
    tiles = []
    for i, draw in enumerate(drawers):
        img = surfer.image_new(TW, TH)
        node = surfer.sprite(img, 24 + (i % 3) * (TW + 24), 12 + (i // 3) * (TH + 12))
        page.add(node)
        tiles.append((img, node, draw))

    def step(frame):
        for img, node, draw in tiles:
            draw(img, frame / 60)
            node.damage()  # the pixels changed behind the sprite's back
    return step
