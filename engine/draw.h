// Vector drawing into images: polygons, polylines, ellipses and cubic Béziers
// become lists of straight edges, and one anti-aliasing scan converter fills an
// edge list with a paint (a solid colour or a linear gradient, each with its
// own alpha) into an RGB565, ARGB8888 or A8 image. Strokes are built from quads
// and circles, so their joins and caps are round.
//
// Coordinates handed to the image operations are 16.16 fixed point in image
// pixels (y grows downward, pixel centres at +0.5); the edge builders take
// single-precision floats. Nothing here reports errors: missing images, too
// few points, non-positive widths or radii, and running out of memory all
// draw nothing.
#pragma once

#include <cstdint>

#include "surf_types.h"

enum : uint8_t { SURF_PAINT_SOLID = 0, SURF_PAINT_LINEAR = 1 };

// What a shape is filled with. A solid paint uses colour0 and alpha0; a linear
// gradient goes from colour0/alpha0 at (x0, y0) to colour1/alpha1 at (x1, y1)
// and is held at its end colours beyond the two points.
struct surf_paint {
    uint8_t kind;               // SURF_PAINT_SOLID or SURF_PAINT_LINEAR
    uint16_t colour0, colour1;  // RGB565
    uint8_t alpha0, alpha1;     // 0..255
    int32_t x0, y0, x1, y1;     // 16.16, gradient points in image pixels
};

struct surf_edge {
    float x0, y0, x1, y1;
};

// A growable edge array. Start it zeroed ({}), fill it with the surf_edges_add
// functions and release it with surf_edges_free.
struct surf_edge_list {
    surf_edge* edges;
    int32_t count;
    int32_t capacity;    // 64 at the first growth, doubled after that
    float y_min, y_max;  // over all added edge ends
};

// Appends one edge from (x0, y0) to (x1, y1); false when memory runs out.
bool surf_edges_add(surf_edge_list* list, float x0, float y0, float x1, float y1);
// Appends the closed polygon through count (x, y) pairs, always in the same
// orientation whichever way the points run, so that overlapping pieces of one
// shape add their winding. Horizontal edges are left out.
bool surf_edges_add_polygon(surf_edge_list* list, const float* points, int count);
// Appends a circle polygon of int(0.9 r) segments, clamped to 8..64.
bool surf_edges_add_circle(surf_edge_list* list, float cx, float cy, float r);
// Appends the stroke of the open polyline: one quad per segment and, when the
// half width is above 0.75, a circle at every point (round joins and caps).
bool surf_edges_add_stroke(surf_edge_list* list, const float* points, int count, float half_width);
// Appends the quad of one stroke segment, half_width to each side.
bool surf_edges_add_segment(surf_edge_list* list, float ax, float ay, float bx, float by, float half_width);
void surf_edges_free(surf_edge_list* list);

// Clipping to a w x h image, so that far points and absurd widths cost
// nothing beyond what reaches the image. The drawn coverage inside the image
// is that of the unclipped geometry.
// The stroke of surf_edges_add_stroke with only the pieces that can reach
// the image, segments cut to the image grown by the half width, and a half
// width beyond what can still change a pixel cut back.
bool surf_edges_add_stroke_clipped(surf_edge_list* list, const float* points, int count, float half_width, int w,
                                   int h);
// Rewrites an edge list so that every edge lies inside the image: pieces
// above and below go, pieces beside it become vertical edges on its sides
// whose windings are summed per band of rows. False (list unchanged) when
// memory runs out.
bool surf_edges_clip(surf_edge_list* list, int w, int h);

// Where an edge meets a sub-scanline: x and +1 for an edge running downward,
// -1 for one running upward.
struct surf_crossing {
    float x;
    int32_t dir;
};
// Orders crossings by x, and at equal x the upward ones first, so that the
// order of the edges in a list never changes the coverage.
bool surf_crossing_compare(const surf_crossing& a, const surf_crossing& b);

// The scan converter: fills the edges with the non-zero winding rule, four
// sub-scanlines per pixel row and exact horizontal coverage, into an RGB565,
// ARGB8888 or A8 image (anything else is left alone).
void surf_poly_fill(surf_image* img, const surf_edge_list* list, const surf_paint& paint);

// Fills the closed polygon through count (x, y) 16.16 pairs; nothing below 3 points.
void surf_image_poly(surf_image* img, const int32_t* points, int count, const surf_paint& paint);
// Strokes the open polyline; one point gives a dot when the width is above 1.5.
void surf_image_lines(surf_image* img, const int32_t* points, int count, int32_t width, const surf_paint& paint);
// Fills the ellipse when width <= 0, else strokes its outline.
void surf_image_ellipse(surf_image* img, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t width,
                        const surf_paint& paint);
// Strokes the cubic Bézier through the four control points (x, y pairs).
void surf_image_bezier(surf_image* img, const int32_t points[8], int32_t width, const surf_paint& paint);

// The scan converter's paint step, shared by its two halves: a paint made
// ready once per fill (colours widened to 8 bits, gradient direction) and the
// blending of one row of coverage values.
struct surf_paint_state {
    bool gradient;
    int32_t c0[4], c1[4];  // red, green, blue, alpha of the two ends, 0..255
    float px, py;          // gradient point 0
    float dx, dy;          // point 1 - point 0
    float k;               // 1 / (dx^2 + dy^2)
};
void surf_paint_prepare(surf_paint_state* out, const surf_paint& paint);
// Blends columns x0..x1-1 of row y, coverage[x] being 0..255 for column x.
// The image is RGB565, ARGB8888 or A8 and the row and columns lie inside it.
void surf_paint_row(surf_image* img, int y, int x0, int x1, const uint16_t* coverage, const surf_paint_state& paint);
// The same for columns that share one coverage value (capped at 255).
void surf_paint_span(surf_image* img, int y, int x0, int x1, int coverage, const surf_paint_state& paint);
