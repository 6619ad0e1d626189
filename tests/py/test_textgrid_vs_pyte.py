"""Independent check: a text grid fed a byte stream of plain text, carriage
returns and line feeds shows the same visible rows as a pyte screen fed the
same bytes. The grid is driven like a terminal's screen (line feed: down one
row, scrolling at the bottom; carriage return: column 0; wrap at the right
edge), with scrollback and fast scrolling on."""
import os
import random

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

pyte = pytest.importorskip("pyte")

COLS, ROWS = 33, 9


class GridTerminal:
    """The plain-text subset of a terminal screen, written into a text grid."""

    def __init__(self, grid):
        self.g, self.x, self.y = grid, 0, 0

    def line_feed(self):
        if self.y == ROWS - 1:
            self.g.grid_scroll(1)
        else:
            self.y += 1

    def feed(self, data):
        run = ""
        for ch in data.decode():
            if ch in "\r\n":
                self.flush(run)
                run = ""
                if ch == "\r":
                    self.x = 0
                else:
                    self.line_feed()
                continue
            if self.x + len(run) == COLS:  # the pending wrap happens at the next character
                self.flush(run)
                run = ""
                self.x = 0
                self.line_feed()
            run += ch
        self.flush(run)

    def flush(self, run):
        if run:
            self.g.set_cells(self.x, self.y, run, 0xFFFF, 0)
            self.x += len(run)


def stream(seed):
    rnd = random.Random(seed)
    words = ["velko", "grid", "a", "terminal", "row", "scroll", "x" * 40, "0123456789"]
    out = []
    for _ in range(400):
        r = rnd.random()
        if r < 0.12:
            out.append("\r\n")
        elif r < 0.17:
            out.append("\n")
        elif r < 0.21:
            out.append("\r")
        else:
            out.append(rnd.choice(words) + " ")
    return "".join(out).encode()


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_visible_rows_match_pyte(seed):
    surfer.init(400, 200)
    try:
        g = surfer.textgrid(COLS, ROWS)
        surfer.screen().add(g)
        g.scrollback(4)
        g.fast_scroll(True)
        term = GridTerminal(g)
        screen = pyte.Screen(COLS, ROWS)
        feeder = pyte.ByteStream(screen)
        data = stream(seed)
        for at in range(0, len(data), 97):  # in chunks, with frames between them
            chunk = data[at:at + 97]
            feeder.feed(chunk)
            term.feed(chunk)
            surfer.tick()
            assert [surfer._grid_row(g, r) for r in range(ROWS)] == screen.display
        assert g.history() > 0
    finally:
        surfer.init()
