"""The pixel effects: c_fire's fire and c_shade's generators and filters, each
drawn into an image that a sprite shows twice its size (a quarter of the
pixels to compute, the look of a low-resolution screen)."""
import c_fire
import c_shade
import surfer

TW, TH, SCALE = 150, 85, 2


def build(page, w, h, ctx):
    plasma = surfer.image_new(TW, TH)  # the filters' source, drawn on odd frames
    # Each effect with the frame it is drawn on, even (0) or odd (1): the fire
    # and the Perlin noise cost the most, so they fall on different frames.
    drawers = [(0, lambda img, t: c_fire.render(img, t)),
               (1, lambda img, t: c_shade.render(img, c_shade.PLASMA, t)),
               (1, lambda img, t: c_shade.render(img, c_shade.PERLIN, t, 0.5, 0.5, 0.5, 0.5, 0x07FF)),
               (0, lambda img, t: c_shade.render(img, c_shade.SDF, t, 0.5, 0.5, 0.5, 0.5, 0xFD20)),
               (1, lambda img, t: c_shade.filter(img, plasma, c_shade.SOBEL)),
               (0, lambda img, t: c_shade.filter(img, plasma, c_shade.CRT))]
    tiles = []
    for i, (parity, draw) in enumerate(drawers):
        img = surfer.image_new(TW, TH)
        node = surfer.sprite(img, 24 + (i % 3) * (TW * SCALE + 24), 12 + (i // 3) * (TH * SCALE + 12))
        node.scale = SCALE
        page.add(node)
        tiles.append((img, node, draw, parity))

    def step(frame):
        # Half the tiles each frame: every effect moves at 30 frames a second.
        t = frame / 60
        if frame % 2:
            c_shade.render(plasma, c_shade.PLASMA, t, 0.5, 0.5, 0.5, 0.5, 0xFD20)
        for img, node, draw, parity in tiles:
            if parity == frame % 2:
                draw(img, t)
                node.damage()  # the pixels changed behind the sprite's back
    return step
