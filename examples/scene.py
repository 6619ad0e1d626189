"""A small scene of rects, groups, sprites, a filmstrip and a scrolling layer;
the mouse (or a finger) drags the puck.

./run examples/scene.py shows it in a window; with --frames N it runs N
frames and exits (handy headless, with SDL_VIDEODRIVER=dummy).
"""
import math
import sys

import surfer

W, H = 480, 272


def run_frames():
    """Ticks frames until the window is closed, or until --frames N have run;
    yields each frame's number before it is drawn. With --shot PATH the last
    frame is written there as a PNG."""
    limit = int(sys.argv[sys.argv.index("--frames") + 1]) if "--frames" in sys.argv else None
    frame = 0
    while surfer.tick():
        frame += 1
        if limit is not None and frame >= limit:
            break
        yield frame
    if "--shot" in sys.argv:
        with open(sys.argv[sys.argv.index("--shot") + 1], "wb") as f:
            f.write(surfer.write_png(surfer.fb_image()))


def spread(total, size, count):
    """Where count panes of one size start across total pixels, with equal
    gaps before, between and after them (to the nearest pixel)."""
    gap = (total - count * size) / (count + 1)
    return [int((i + 1) * gap + i * size + 0.5) for i in range(count)]


def sky_strip(width=W * 2):
    """A wide RGB565 strip of hills for the layer; it wraps around as it scrolls."""
    img = surfer.image_new(width, 96)
    img.fill(surfer.rgb(40, 60, 110))
    for i in range(12):
        cx = i * width / 12 + 20
        img.ellipse(cx, 110, 70 + 17 * (i % 3), 60 + 9 * (i % 4), surfer.rgb(30 + 8 * (i % 3), 110, 60))
    return img


def ball():
    """An ARGB8888 ball with a soft highlight, drawn with the vector methods."""
    img = surfer.image_new(40, 40, 1)
    img.circle(20, 20, 18, ((6, 6, surfer.rgb(255, 220, 120)), (34, 34, surfer.rgb(200, 60, 20))))
    img.circle(14, 13, 5, (0xFFFF, 140))
    img.flush()
    return img


def walker():
    """Four frames side by side: a figure whose legs swing."""
    img = surfer.image_new(4 * 24, 32, 1)
    for f in range(4):
        ox = f * 24
        swing = (f - 1.5) * 3
        img.circle(ox + 12, 6, 5, 0xFFE0)
        img.line(ox + 12, 11, ox + 12, 21, 0xFFFF, 3)
        img.line(ox + 12, 21, ox + 12 + swing, 31, 0xFFFF, 3)
        img.line(ox + 12, 21, ox + 12 - swing, 31, 0xFFFF, 3)
        img.line(ox + 12, 14, ox + 12 - swing, 20, 0xFFFF, 2)
        img.line(ox + 12, 14, ox + 12 + swing, 20, 0xFFFF, 2)
    img.flush()
    return img


def puck():
    """An ARGB8888 ring the user can drag."""
    img = surfer.image_new(36, 36, 1)
    img.circle(18, 18, 16, surfer.rgb(240, 240, 250))
    img.circle(18, 18, 9, surfer.rgb(90, 160, 240))
    img.flush()
    return img


def draggable(node):
    """Lets touches drag the node: it keeps the offset of the grab point."""
    grab = [0, 0]

    def on_touch(kind, x, y):
        if kind == surfer.TOUCH_DOWN:
            grab[0], grab[1] = x - node.x_pos, y - node.y_pos
        elif kind == surfer.TOUCH_MOVE:
            node.x_pos = min(max(x - grab[0], 0), W - node.w)
            node.y_pos = min(max(y - grab[1], 0), H - node.h)
    node.on_touch = on_touch


def main():
    surfer.init(W, H)
    surfer.frame_rate(60)
    screen = surfer.screen()

    screen.add(surfer.rect(0, 0, W, H - 100, surfer.rgb(20, 30, 60)))
    hills = surfer.layer(sky_strip(), 0, H - 196, W)
    screen.add(hills)
    screen.add(surfer.rect(0, H - 100, W, 100, surfer.rgb(60, 45, 30)))

    # A panel: a group of rects that moves as one.
    panel = surfer.group(16, 16)
    panel.add(surfer.rect(0, 0, 150, 60, surfer.rgb(30, 30, 40)))
    for i, c in enumerate((0xF800, 0x07E0, 0x001F, 0xFFE0)):
        panel.add(surfer.rect(10 + i * 34, 10, 28, 40, c))
    screen.add(panel)

    balls = [surfer.sprite(ball(), 60 + i * 90, 100) for i in range(4)]
    for b in balls:
        screen.add(b)

    sheet = walker()
    figure = surfer.filmstrip(sheet, 24, 32, 40, H - 60)
    screen.add(figure)
    steps = [surfer.sprite(sheet, 300 + i * 40, H - 60) for i in range(3)]
    for s in steps:
        screen.add(s)

    dragged = surfer.sprite(puck(), W - 80, 30)
    draggable(dragged)
    screen.add(dragged)

    for frame in run_frames():
        t = frame / 60
        hills.set_offset((frame * 0.5) % (W * 2))
        panel.x_pos = 16 + int(20 * math.sin(t))
        for i, b in enumerate(balls):
            b.y_pos = 100 + int(40 * abs(math.sin(t * 2 + i)))
        figure.x_pos = 40 + (frame * 2) % (W - 80)
        for i, s in enumerate(steps):
            s.set_src(((frame // 8 + i) % 4) * 24, 0, 24, 32)


if __name__ == "__main__":
    main()
