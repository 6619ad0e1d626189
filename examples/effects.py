"""c_fire's fire and some c_shade generators and filters, each drawn into an
Image that a sprite shows.

./run examples/effects.py shows them in a window; with --frames N it runs N
frames and exits (handy headless, with SDL_VIDEODRIVER=dummy).
"""

import c_fire
import c_shade
import surfer
from scene import run_frames, spread

W, H = 480, 272
TW, TH = 150, 120  # one tile


def main():
    surfer.init(W, H)
    surfer.frame_rate(30)
    screen = surfer.screen()

    tiles = []  # (image, sprite, draw(image, t))
    plasma = surfer.image_new(TW, TH)

    def fire(img, t):
        c_fire.render(img, t)

    def gen(kind, colour=0xFFFF):
        return lambda img, t: c_shade.render(img, kind, t, 0.5, 0.5, 0.5, 0.5, colour)

    def filtered(source_gen, kind, *params):
        def draw(img, t):
            c_shade.render(plasma, source_gen, t, 0.5, 0.5, 0.5, 0.5, 0xFD20)
            c_shade.filter(img, plasma, kind, *params)
        return draw

    drawers = [fire, gen(c_shade.PLASMA), gen(c_shade.PERLIN, 0x07FF),
               gen(c_shade.SDF, 0xFD20), filtered(c_shade.SDF, c_shade.SOBEL), filtered(c_shade.PLASMA, c_shade.CRT)]
    # Three columns and two rows, with equal gaps to each other and the edges.
    xs, ys = spread(W, TW, 3), spread(H, TH, 2)
    for i, draw in enumerate(drawers):
        img = surfer.image_new(TW, TH)
        node = surfer.sprite(img, xs[i % 3], ys[i // 3])
        screen.add(node)
        tiles.append((img, node, draw))

    for frame in run_frames():
        t = frame / 30
        for img, node, draw in tiles:
            draw(img, t)
            node.damage()  # the pixels changed behind the sprite's back


main()
