// Text grid nodes: creation, cell and row writes, scrolling (fast by moving
// framebuffer pixels), the scrollback ring, its view and drag, and damage.
#include "textgrid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "irect.h"
#include "state.h"

namespace {

// Returns null for a null node, another kind of node, or a grid whose cells have been freed, so
// callers need just one test before they use the payload.
surf_textgrid_payload* grid_of(surf_node* node) {
    return node && node->kind == SURF_NODE_TEXTGRID && node->u.textgrid.cells ? &node->u.textgrid : nullptr;
}

const surf_textgrid_payload* grid_of(const surf_node* node) {
    return node && node->kind == SURF_NODE_TEXTGRID && node->u.textgrid.cells ? &node->u.textgrid : nullptr;
}

// Maps a screen row to its row in the ring; negative rows reach into the history. The % operator
// keeps the sign of its left side, so a negative result is lifted by one ring: with 72 ring rows,
// ring_top 0, row 0 and view 5, -5 becomes 67.
int ring_row(const surf_textgrid_payload& g, int row, int view) {
    const int r = (g.ring_top + row - view) % g.ring_rows;
    return r < 0 ? r + g.ring_rows : r;
}

// The current view is part of the address, so code that means to write the live screen must bring
// the view back to 0 first, or it would overwrite history rows.
surf_cell* row_cells(surf_textgrid_payload& g, int row) {
    return g.cells + size_t(ring_row(g, row, g.view)) * size_t(g.columns);
}

void blank_cells(surf_cell* c, int n, uint16_t fg, uint16_t bg) {
    for (int i = 0; i < n; ++i) c[i] = {32, fg, bg};
}

bool same(const surf_cell& c, uint32_t cp, uint16_t fg, uint16_t bg) {
    return c.codepoint == cp && c.fg == fg && c.bg == bg;
}

// A glyph that reaches into the next cell (an emoji of the fallback set).
bool wide(const surf_textgrid_payload& g, uint32_t cp) {
    if (cp == 32) return false;
    const surf_glyph* gl = surf_glyph_get(g.font, cp);
    return gl && gl->advance > g.cell_w;
}

// Damages a rectangle given in the node's own pixels, inside what the node
// shows on the screen.
void damage_local(const surf_node* node, surf_irect r) {
    if (!surf_state.backend) return;
    const surf_irect shown = surf_irect_of(surf_node_screen_rect(node));
    if (surf_irect_empty(shown)) return;
    int ax, ay;
    surf_node_abs_pos(node, &ax, &ay);
    const surf_irect d = surf_irect_intersect({ax + r.x, ay + r.y, r.w, r.h}, shown);
    if (!surf_irect_empty(d)) surf_damage_add(&surf_state.damage, surf_irect_narrow(d));
}

// Blocks whose last column held a wide glyph before a write are widened as
// well, so its old right half is repainted.
void damage_block(surf_node* node, int col, int row, int cols, int rows, bool held_wide) {
    surf_textgrid_payload& g = node->u.textgrid;
    const int last = col + cols - 1;
    bool widen = held_wide;
    if (!widen && last >= 0 && last < g.columns)
        for (int r = std::max(row, 0); r < std::min(row + rows, int(g.rows)) && !widen; ++r)
            widen = wide(g, row_cells(g, r)[last].codepoint);
    // One more column covers the right half, but never beyond the grid's edge: a write to column 3
    // of 80 damages columns 3 and 4, a write to column 79 only itself.
    if (widen) cols = std::min(cols + 1, g.columns - col);
    damage_local(node, {col * g.cell_w, row * g.cell_h, cols * g.cell_w, rows * g.cell_h});
}

// Writes and scrolls call this first. Leaving the history changes what the rows on the screen
// show, so the whole node is redrawn, while a live view costs nothing.
void snap_live(surf_node* node) {
    surf_textgrid_payload& g = node->u.textgrid;
    if (g.view == 0) return;
    g.view = 0;
    surf_node_redraw(node);
}

// The safeguards of moving pixels: the grid is shown whole, opaque and
// unclipped, so the framebuffer under its rectangle holds exactly its cells.
bool can_move_pixels(const surf_node* node, surf_irect* r) {
    // The scroll_v slot is optional in a backend; without it the caller redraws the grid instead.
    if (!surf_state.backend->scroll_v || node->opacity != 255 || !surf_node_attached(node) || surf_node_hidden(node) ||
        surf_node_clipped_by_ancestor(node))
        return false;
    int ax, ay;
    surf_node_abs_pos(node, &ax, &ay);
    *r = {ax, ay, node->w, node->h};
    // The rectangle must lie wholly on the screen, since rows outside it have no pixels that could
    // be moved into view.
    return ax >= 0 && ay >= 0 && ax + node->w <= surf_state.screen_w && ay + node->h <= surf_state.screen_h;
}

// The screen rows move by n (up for n > 0); k = |n| < rows.
void shift_rows(surf_textgrid_payload& g, int n) {
    const int k = std::abs(n), cols = g.columns;
    const size_t bytes = size_t(cols) * sizeof(surf_cell);
    // With a scrollback ring no cells are copied: ring_top moves and the row that comes into the
    // screen is blanked. The view must be 0 here, because row_cells depends on it.
    if (g.ring_rows > g.rows) {
        for (int i = 0; i < k; ++i) {
            if (n > 0) {
                // The old top row becomes the newest history row and the slot after the old bottom
                // row becomes the new bottom. With 24 rows in a ring of 72 and ring_top 70, three
                // steps give 71, 0 and 1.
                g.ring_top = int16_t((g.ring_top + 1) % g.ring_rows);
                blank_cells(row_cells(g, g.rows - 1), cols, g.fg, g.bg);
                // History stops growing at the ring's size less the screen, 48 rows in that
                // example; from then on each step overwrites the oldest row.
                if (g.history < g.ring_rows - g.rows) ++g.history;
            } else {
                // Adding ring_rows before the % keeps the result from going negative when ring_top
                // is 0.
                g.ring_top = int16_t((g.ring_top - 1 + g.ring_rows) % g.ring_rows);
                // Scrolling down does not bring history back: the slot stepped onto held the
                // newest history row, which is blanked and so leaves the count.
                blank_cells(row_cells(g, 0), cols, g.fg, g.bg);
                if (g.history > 0) --g.history;
            }
        }
        return;
    }
    if (n > 0) {
        // Copying from the top down reads each source row before it is overwritten. With 4 rows
        // and n = 1, rows 1, 2 and 3 go to 0, 1 and 2, and row 3 is blanked.
        for (int r = 0; r + k < g.rows; ++r) std::memcpy(row_cells(g, r), row_cells(g, r + k), bytes);
        for (int r = g.rows - k; r < g.rows; ++r) blank_cells(row_cells(g, r), cols, g.fg, g.bg);
    } else {
        // Moving down needs the opposite order, from the bottom row up, or the first copy would
        // destroy a row still to be read.
        for (int r = g.rows - 1; r - k >= 0; --r) std::memcpy(row_cells(g, r), row_cells(g, r - k), bytes);
        for (int r = 0; r < k; ++r) blank_cells(row_cells(g, r), cols, g.fg, g.bg);
    }
}

}  // namespace

surf_node* surf_textgrid_create(surf_font* font, int columns, int rows, uint16_t fg, uint16_t bg) {
    if (!font || !surf_state.backend || columns <= 0 || rows <= 0) return nullptr;
    surf_fonts_prepare();
    // The advance of 'M' sets the width of every cell, as the font is taken to be monospace.
    const surf_glyph* m = surf_glyph_get(font, 'M');
    const int32_t ch = surf_font_line_height(font);
    if (!m || m->advance <= 0 || ch <= 0) return nullptr;
    // Node sizes are 16-bit, and the products are formed in 64 bits so they cannot overflow before
    // the test. At 8 pixels a cell, 4095 columns (32760) pass and 4096 (32768) fail. As both
    // factors are at least 1, the column and row counts fit 16 bits too.
    if (int64_t(columns) * m->advance > 32767 || int64_t(rows) * ch > 32767) return nullptr;
    surf_node* n = surf_node_alloc(SURF_NODE_TEXTGRID);
    if (!n) return nullptr;
    auto* cells = static_cast<surf_cell*>(std::malloc(size_t(columns) * size_t(rows) * sizeof(surf_cell)));
    if (!cells) {
        surf_node_free(n);
        return nullptr;
    }
    blank_cells(cells, columns * rows, fg, bg);
    surf_textgrid_payload& g = n->u.textgrid;
    g.font = font;
    g.cells = cells;
    g.columns = int16_t(columns);
    g.rows = int16_t(rows);
    g.cell_w = m->advance;
    g.cell_h = int16_t(ch);
    g.fg = fg;
    g.bg = bg;
    // A ring as tall as the screen means no scrollback; shift_rows then copies rows instead of
    // turning the ring.
    g.ring_rows = int16_t(rows);
    n->w = int16_t(columns * g.cell_w);
    n->h = int16_t(rows * g.cell_h);
    return n;
}

void surf_textgrid_free(surf_node* node) {
    if (!node || node->kind != SURF_NODE_TEXTGRID) return;
    std::free(node->u.textgrid.cells);
    // With the pointer cleared, grid_of rejects the node and a second call frees nothing.
    node->u.textgrid.cells = nullptr;
}

// The pointer leads into the grid's own array, where the cells of a row lie side by side, so a
// caller may ask for column 0 and index along the row. It goes stale when scrollback is installed,
// which replaces the array.
const surf_cell* surf_textgrid_cell(const surf_node* node, int column, int row) {
    const surf_textgrid_payload* g = grid_of(node);
    if (!g || column < 0 || row < 0 || column >= g->columns || row >= g->rows) return nullptr;
    return g->cells + size_t(ring_row(*g, row, g->view)) * size_t(g->columns) + column;
}

void surf_textgrid_set_cell(surf_node* node, int column, int row, uint32_t codepoint, uint16_t fg, uint16_t bg) {
    surf_textgrid_payload* g = grid_of(node);
    if (!g) return;
    // This comes before the range check, so even a write outside the grid returns the view to the
    // live screen.
    snap_live(node);
    if (column < 0 || row < 0 || column >= g->columns || row >= g->rows) return;
    surf_cell& c = row_cells(*g, row)[column];
    if (same(c, codepoint, fg, bg)) return;
    // Must be read before the cell is overwritten; damage_block needs it to repaint the old
    // glyph's right half.
    const bool held_wide = wide(*g, c.codepoint);
    c = {codepoint, fg, bg};
    damage_block(node, column, row, 1, 1, held_wide);
}

void surf_textgrid_set_row(surf_node* node, int row, const char* text) {
    surf_textgrid_payload* g = grid_of(node);
    if (!g) return;
    snap_live(node);
    if (row < 0 || row >= g->rows) return;
    if (!text) text = "";
    surf_cell* cells = row_cells(*g, row);
    int first = -1, last = -1;
    bool last_held_wide = false;
    // Writes a cell only if it differs and records the first and last changed columns. For the
    // last one it also keeps whether a wide glyph stood there, as only that glyph can reach beyond
    // the damaged span.
    auto put = [&](int col, uint32_t cp) {
        surf_cell& c = cells[col];
        if (same(c, cp, g->fg, g->bg)) return;
        const bool held = wide(*g, c.codepoint);
        c = {cp, g->fg, g->bg};
        if (first < 0) first = col;
        last = col;
        last_held_wide = held;
    };
    int col = 0;
    int32_t i = 0;
    while (col < g->columns) {
        const uint32_t cp = surf_utf8_decode(text, &i);
        if (cp == 0 || cp == '\n') break;
        put(col, cp);
        // The column after a wide glyph is stored as a blank, so an A, an emoji and a B fill four
        // cells: A, emoji, space, B. In the last column there is no room for the pair and the
        // glyph stands alone.
        if (col + 1 < g->columns && wide(*g, cp)) put(++col, 32);
        ++col;
    }
    // A blank shows no foreground, so one that already has the right background is left alone
    // whatever its text colour.
    for (; col < g->columns; ++col)
        if (cells[col].codepoint != 32 || cells[col].bg != g->bg) put(col, 32);
    // One block covers the whole span: changes in columns 3 and 7 damage columns 3 to 7. An
    // unchanged row damages nothing.
    if (first >= 0) damage_block(node, first, row, last - first + 1, 1, last_held_wide);
}

void surf_textgrid_scroll(surf_node* node, int n) {
    surf_textgrid_payload* g = grid_of(node);
    if (!g || n == 0) return;
    // Must be read before snap_live resets the view: if history was showing, the framebuffer does
    // not hold the live rows and its pixels cannot be moved.
    const bool was_live = g->view == 0;
    snap_live(node);
    const int k = std::abs(n);
    // No row would stay on the screen, so all are blanked in place. They do not enter the history,
    // which is emptied as well.
    if (k >= g->rows) {
        for (int r = 0; r < g->rows; ++r) blank_cells(row_cells(*g, r), g->columns, g->fg, g->bg);
        if (g->ring_rows > g->rows) g->history = 0;
        surf_node_redraw(node);
        return;
    }
    surf_irect r;
    if (!was_live || !g->fast_scroll || !can_move_pixels(node, &r)) {
        shift_rows(*g, n);
        surf_node_redraw(node);
        return;
    }
    // Rows become pixels, positive for upward: n = 2 with cells 16 pixels high gives 32.
    const int dy = n * g->cell_h;
    // Stale pixels already queued for redrawing move with the rest.
    surf_damage_carry(r, 0, -dy);
    const surf_rect rr = surf_irect_narrow(r);
    surf_state.backend->scroll_v(rr, dy);
    surf_damage_over(node, rr, 0, k * g->cell_h);
    // The pixels have moved already; the cells must follow, or the next repaint would bring back
    // the old rows.
    shift_rows(*g, n);
    // Only the k rows that came in need painting: with 24 rows, n = 2 damages rows 22 and 23, n =
    // -2 rows 0 and 1.
    surf_textgrid_damage_cells(node, 0, n > 0 ? g->rows - k : 0, g->columns, k);
}

bool surf_textgrid_set_scrollback(surf_node* node, int screens) {
    surf_textgrid_payload* g = grid_of(node);
    // The ring limit also keeps ring_rows, history and view within their 16-bit fields.
    if (!g || screens <= 0 || int64_t(screens) * g->rows > SURF_TEXTGRID_RING_MAX) return false;
    const int ring = screens * g->rows, cols = g->columns;
    auto* cells = static_cast<surf_cell*>(std::malloc(size_t(ring) * size_t(cols) * sizeof(surf_cell)));
    if (!cells) return false;
    blank_cells(cells, ring * cols, g->fg, g->bg);
    // The live screen goes to the ring's first rows and as much of the history
    // as the new ring holds goes just before it (wrapping to the ring's end).
    const size_t bytes = size_t(cols) * sizeof(surf_cell);
    // A smaller new ring keeps the newest history rows and drops the oldest.
    const int keep = std::min(int(g->history), ring - g->rows);
    // Negative r counts back through the history: in a ring of 72, row -1 lands in slot 71 and row
    // 0 in slot 0. The source is read with view 0, so a scrolled view does not shift the copy.
    for (int r = -keep; r < g->rows; ++r)
        std::memcpy(cells + size_t((r + ring) % ring) * cols, g->cells + size_t(ring_row(*g, r, 0)) * cols, bytes);
    std::free(g->cells);
    g->cells = cells;
    g->ring_rows = int16_t(ring);
    g->ring_top = 0;
    g->history = int16_t(keep);
    // A live view shows the same cells as before and needs no redraw; a scrolled one jumps back to
    // the live screen.
    if (g->view != 0) surf_node_redraw(node);
    g->view = 0;
    surf_node_set_on_touch(node, surf_textgrid_touch, nullptr);
    return true;
}

int surf_textgrid_history(const surf_node* node) {
    const surf_textgrid_payload* g = grid_of(node);
    return g ? g->history : 0;
}

int surf_textgrid_view(const surf_node* node) {
    const surf_textgrid_payload* g = grid_of(node);
    return g ? g->view : 0;
}

void surf_textgrid_set_view(surf_node* node, int rows_back) {
    surf_textgrid_payload* g = grid_of(node);
    if (!g) return;
    // 0 is the live screen and history the oldest reachable position: asking for 15 rows back with
    // 10 stored gives 10.
    const int v = std::clamp(rows_back, 0, int(g->history));
    if (v == g->view) return;
    g->view = int16_t(v);
    surf_node_redraw(node);
}

void surf_textgrid_set_colors(surf_node* node, uint16_t fg, uint16_t bg) {
    surf_textgrid_payload* g = grid_of(node);
    if (!g || (g->fg == fg && g->bg == bg)) return;
    const size_t n = size_t(g->ring_rows) * size_t(g->columns);
    // The whole ring is recoloured, history included. Cells are matched by colour value, so one
    // given the default colour explicitly changes too. The old defaults must stay in place until
    // the loop ends.
    for (size_t i = 0; i < n; ++i) {
        surf_cell& c = g->cells[i];
        if (c.fg == g->fg) c.fg = fg;
        if (c.bg == g->bg) c.bg = bg;
    }
    g->fg = fg;
    g->bg = bg;
    surf_node_damage(node);
}

uint32_t surf_textgrid_cell_size(const surf_node* node) {
    const surf_textgrid_payload* g = grid_of(node);
    // The casts to 16 bits stop sign bits from spilling into the other half. A cell of 8 by 16
    // gives 0x00100008.
    return g ? uint32_t(uint16_t(g->cell_w)) | uint32_t(uint16_t(g->cell_h)) << 16 : 0;
}

void surf_textgrid_set_fast_scroll(surf_node* node, bool on) {
    if (surf_textgrid_payload* g = grid_of(node)) g->fast_scroll = on ? 1 : 0;
}

void surf_textgrid_touch(surf_node* node, surf_touch_event* ev, void*) {
    surf_textgrid_payload* g = grid_of(node);
    if (!g || g->history == 0) return;
    int ax, ay;
    surf_node_abs_pos(node, &ax, &ay);
    const int y = ev->y - ay;
    if (ev->type == TOUCH_DOWN) {
        // The view and finger position at the start anchor the whole drag.
        g->drag_view = g->view;
        g->drag_y = int16_t(y);
    } else if (ev->type == TOUCH_MOVE) {
        // Measuring from the anchor rather than the last move keeps fractions of a row from being
        // lost. With 16-pixel cells, a drag from y 40 to 90 goes 50 / 16 = 3 rows further back;
        // set_view limits the result.
        surf_textgrid_set_view(node, g->drag_view + (y - g->drag_y) / g->cell_h);
    }
}

void surf_textgrid_damage_cells(surf_node* node, int column, int row, int columns, int rows) {
    if (!grid_of(node) || columns <= 0 || rows <= 0) return;
    damage_block(node, column, row, columns, rows, false);
}
