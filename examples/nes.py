"""Runs an iNES ROM in the window: ./run examples/nes.py game.nes

The console's picture is drawn into an RGB565 image each frame and shown
twice its size by a sprite. With --frames N it runs N frames and exits.
"""
import sys

import c_nes
import surfer


def main():
    args = [a for a in sys.argv[1:]]
    limit = None
    if "--frames" in args:
        i = args.index("--frames")
        limit = int(args[i + 1])
        del args[i:i + 2]
    if not args:
        print("usage: nes.py ROM [--frames N]")
        return 2
    with open(args[0], "rb") as f:
        rom = f.read()

    surfer.init()
    surfer.frame_rate(60)  # frames at the display's pace even without vsync
    screen = surfer.screen()
    frame_img = surfer.image_new(256, 224)
    view = surfer.sprite(frame_img, (1024 - 512) // 2, (600 - 448) // 2)
    view.scale = 2
    screen.add(view)

    c_nes.start(rom, False)
    print("%s: %.2f frames per second" % (args[0], c_nes.fps()))
    frames = 0
    while surfer.tick():
        c_nes.frame(frame_img)
        view.damage()  # the picture changed behind the sprite's back
        frames += 1
        if limit is not None and frames >= limit:
            break
    c_nes.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
