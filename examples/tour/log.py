"""A text grid that prints what happens, newest line at the bottom; older
lines scroll up into its history (drag the grid down to read them)."""
import surfer

INK, BG, NEW = 0xCE7A, 0x10A3, 0xFFE0


class Log:
    def __init__(self, parent, x, y, cols, rows):
        self.grid = surfer.textgrid(cols, rows, INK, BG, "mono16")
        self.grid.x_pos, self.grid.y_pos = x, y
        self.grid.scrollback(100)
        parent.add(self.grid)
        self.cols, self.rows, self.row = cols, rows, 0
        self.last = None

    def print(self, text):
        if self.row > 0:  # the previous newest line goes back to the plain colour
            self.grid.set_cells(0, self.row - 1, self.last, INK, BG)
        if self.row == self.rows:
            self.grid.grid_scroll(1)
            self.row -= 1
        self.last = text[:self.cols].ljust(self.cols)
        self.grid.set_cells(0, self.row, self.last, NEW, BG)
        self.row += 1
