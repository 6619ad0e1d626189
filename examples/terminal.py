"""A text grid used as a terminal with scrollback, fed from a text input: type
a line and press Enter to print it (drag the grid down to look back through
what scrolled off). A text area beside it takes notes; click or tap to put
its caret, the arrows move it and shift extends the selection. Tab moves the
keys between the input and the area.

./run examples/terminal.py shows it in a window; with --frames N it runs N
frames and exits (a clock line is printed every second meanwhile).
"""
import time

import surfer

from scene import run_frames

COLS, ROWS = 60, 26
KEY_TEXT, KEY_ENTER = 0, 11


class Terminal:
    """Lines printed at the bottom of a grid, older ones scrolling up into its history."""

    def __init__(self, grid):
        self.grid = grid
        self.row = 0

    def print(self, text, fg=0xCE7A):
        for start in range(0, max(len(text), 1), COLS):
            if self.row == ROWS:
                self.grid.grid_scroll(1)
                self.row -= 1
            self.grid.set_cells(0, self.row, text[start:start + COLS].ljust(COLS), fg, 0x10A3)
            self.row += 1


def main():
    surfer.init()
    surfer.screen().add(surfer.rect(0, 0, 1024, 600, surfer.rgb(6, 8, 12)))
    grid = surfer.textgrid(COLS, ROWS, 0xCE7A, 0x10A3, "mono16")
    grid.x_pos, grid.y_pos = 8, 8
    grid.scrollback(20)
    grid.fast_scroll(True)
    surfer.screen().add(grid)
    term = Terminal(grid)
    term.print("Velko 2 terminal: type below and press Enter \U0001F600", 0xFFE0)

    x = grid.x_pos + grid.w + 16
    surfer.screen().add(surfer.label("input", 8, grid.y_pos + grid.h + 8, 0x94F5, "ui12"))
    line = surfer.textinput(8, grid.y_pos + grid.h + 24, grid.w, 0xFFFF, "mono16")
    surfer.screen().add(line)
    surfer.screen().add(surfer.label("notes", x, 8, 0x94F5, "ui12"))
    notes = surfer.textarea(x, 24, 1024 - x - 8, 20, 0xFFFF, "ui16")
    notes.text = "Notes wrap at the area's width.\n\nEmpty lines take the caret too."
    surfer.screen().add(notes)
    edits = [line, notes]
    focus = 0
    line.focus()

    last = time.monotonic()
    for _ in run_frames():
        for ev in surfer.keys():
            target = edits[focus]
            if ev[0] == KEY_TEXT and ev[1] == "\t":
                target.focus(False)
                focus = 1 - focus
                edits[focus].focus()
            elif target is line and ev[0] == KEY_ENTER:
                term.print("> " + line.text)
                line.text = ""
            else:
                target.key(ev)
        if time.monotonic() - last >= 1.0:
            last = time.monotonic()
            term.print(time.strftime("%H:%M:%S"), 0x7BEF)


if __name__ == "__main__":
    main()
