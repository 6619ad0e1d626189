"""The main demo: a scene of vector-drawn sprites over a scrolling layer, with
live fire and plasma drawn into images each frame.

./run shows it in the window until the window is closed; with --frames N it
runs N frames and exits (handy headless, with SDL_VIDEODRIVER=dummy).
"""
import math

import c_fire
import c_shade
import surfer
from scene import ball, run_frames, sky_strip, spread

W, H = 1024, 600


def main():
    surfer.init(W, H)
    surfer.frame_rate(60)
    screen = surfer.screen()

    screen.add(surfer.rect(0, 0, W, H, surfer.rgb(16, 20, 40)))
    hills = surfer.layer(sky_strip(W * 2), 0, H - 196, W)
    screen.add(hills)
    screen.add(surfer.rect(0, H - 100, W, 100, surfer.rgb(60, 45, 30)))

    fire = surfer.image_new(256, 150)
    plasma = surfer.image_new(256, 150)
    tiles = [(fire, surfer.sprite(fire, 0, 60)), (plasma, surfer.sprite(plasma, 0, 60))]
    for _, node in tiles:
        node.scale = 1.5
    # The two panes side by side with equal margins and gap.
    for (_, node), x in zip(tiles, spread(W, tiles[0][1].w, len(tiles))):
        node.x_pos = x
        screen.add(node)

    balls = [surfer.sprite(ball(), 80 + i * 120, 300) for i in range(8)]
    for b in balls:
        screen.add(b)

    for frame in run_frames():
        t = frame / 60
        c_fire.render(fire, t)
        c_shade.render(plasma, c_shade.PLASMA, t)
        for _, node in tiles:
            node.damage()  # the pixels changed behind the sprites' backs
        hills.set_offset((frame * 0.5) % (W * 2))
        for i, b in enumerate(balls):
            b.y_pos = 300 + int(80 * abs(math.sin(t * 2 + i * 0.7)))


if __name__ == "__main__":
    main()
