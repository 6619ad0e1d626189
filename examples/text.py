"""Every built-in font, page by page: the "ui" fonts with wrapping, alignment
and a cut line; the pixel and PC fonts with their box drawing; the helv and
ncen bitmap fonts; and the two emoji sets. Pages turn every four seconds.

./run examples/text.py shows it in a window; with --frames N it runs N
frames and exits (handy headless, with SDL_VIDEODRIVER=dummy).
"""
import surfer

from scene import run_frames

W, H = 1024, 600
INK, DIM, ACCENT = 0xF79F, 0x94F5, surfer.rgb(255, 200, 80)
SAMPLE = "The quick brown fox jumps over the lazy dog 0123456789 \u2764"
PARAGRAPH = ("Labels wrap at spaces and after hyphens, keep their first glyph on a line of its own "
             "when it is wider than the line, and can be cut to one line that ends in an ellipsis.")


def font_column(names, x, y, text):
    """One label per font, its name in the font itself, stacked downward."""
    page = surfer.group(0, 0)
    for name in names:
        f = surfer.font(name)
        if y + f.cell_h > H - 8:
            break
        page.add(surfer.label(name, x, y, ACCENT, name))
        page.add(surfer.label(text, x + 200, y, INK, name))
        y += f.cell_h + 4
    return page


def ui_page():
    page = font_column(["ui12", "ui16", "ui16b", "ui23", "ui28", "ui36", "ui48"], 16, 16, SAMPLE)
    y = 330
    for align, title in ((surfer.ALIGN_LEFT, "left"), (surfer.ALIGN_CENTER, "centre"), (surfer.ALIGN_RIGHT, "right")):
        x = 16 + align * 336
        page.add(surfer.rect(x, y, 320, 150, surfer.rgb(24, 32, 44)))
        page.add(surfer.label(title, x + 4, y + 4, ACCENT, "ui12"))
        body = surfer.label(PARAGRAPH, x, y + 24, INK, "ui16")
        body.set_wrap(320)
        body.set_align(align)
        page.add(body)
    cut = surfer.label(SAMPLE + " " + SAMPLE, 16, 500, INK, "ui16")
    cut.set_wrap(600)
    page.add(cut)
    return page


def pixel_page():
    page = font_column(["kpixel16", "kpixel32", "kmini16", "khigh32", "kblocks16", "kmini32", "kpixel48"], 16, 12,
                       "Pixel fonts \u2014 quick brown fox\u2026")
    return page


def pc_page():
    box = "\u2554\u2550\u2550\u2566\u2550\u2550\u2557 \u250c\u2500\u252c\u2500\u2510 \u2591\u2592\u2593\u2588 \u263a\u263b\u2665\u2666\u2663\u2660 \u03b1\u00df\u03c0\u03a3"
    names = surfer.fonts(True)
    return font_column(names, 16, 12, box + " Hello 437")


def bitmap_page():
    names = [n for n in surfer.fonts() if n.startswith(("helv", "ncen"))]
    left = font_column(names[:12], 16, 12, "Helvetica & Schoolbook \u00e9\u00e8\u00fc")
    right = font_column(names[12:], 520, 12, "New Century \u00e9\u00e8\u00fc")
    left.add(right)
    return left


def emoji_page():
    page = surfer.group(0, 0)
    names = surfer.emoji()
    per_row = 40
    for i in range(0, len(names), per_row):
        row = "".join(surfer.emoji(n) for n in names[i:i + per_row])
        page.add(surfer.label(row, 16, 16 + (i // per_row) * 24, INK, "ui16"))
    small = "".join(surfer.emoji(n) for n in names[:60])
    page.add(surfer.label("emoji12 in kpixel16: " + small, 16, 300, INK, "kpixel16"))
    page.add(surfer.label("velko " + surfer.emoji("velko") + " heart " + surfer.emoji("heart"), 16, 340, INK,
                          "ui28"))
    picture = surfer.text_image("text_image: a picture of text " + surfer.emoji("rocket"), ACCENT, "ui23")
    page.add(surfer.sprite(picture, 16, 400))
    return page


def main():
    surfer.init(W, H)
    screen = surfer.screen()
    pages = [ui_page, pixel_page, pc_page, bitmap_page, emoji_page]
    shown = None
    for frame in run_frames():
        index = (frame // 240) % len(pages)
        if shown is None or shown[0] != index:
            if shown is not None:
                shown[1].destroy()
            page = pages[index]()
            screen.add(page)
            shown = (index, page)


if __name__ == "__main__":
    main()
