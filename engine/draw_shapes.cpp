// The image drawing operations: polygons, polylines, ellipses and cubic
// Béziers given in 16.16 fixed point, turned into edges and filled.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "draw.h"
#include "image.h"

namespace {

constexpr float fixed_scale = 1.0f / 65536;

// A float holds 24 significant bits, so beyond 256 pixels from the origin the lowest fraction bits
// of a coordinate begin to be rounded.
inline float to_float(int32_t v) { return float(v) * fixed_scale; }

// An edge list that frees itself at the end of a drawing call.
struct edge_scope {
    // The list starts empty and the destructor runs on every way out, so a list that was only
    // partly built is released too.
    surf_edge_list list{};
    ~edge_scope() { surf_edges_free(&list); }
};

// The arrays come from malloc, so they must go back through free and not through unique_ptr's
// default delete[].
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_array = std::unique_ptr<float[], free_deleter>;

// Returns an empty pointer when malloc fails instead of throwing, so callers test the result.
float_array alloc_floats(size_t n) { return float_array(static_cast<float*>(std::malloc(n * sizeof(float)))); }

// The points as floats, or nothing when memory runs out.
float_array points_to_float(const int32_t* points, int count) {
    // count is widened before doubling so that the product cannot overflow int. Callers have
    // already rejected counts below 1.
    float_array out = alloc_floats(size_t(count) * 2);
    if (out)
        for (size_t i = 0; i < size_t(count) * 2; ++i) out[i] = to_float(points[i]);
    return out;
}

bool drawable(const surf_image* img) { return img && img->pixels && img->w > 0 && img->h > 0; }

// Fills the list when it was built whole, clipped to the image; a partly
// built list draws nothing.
void fill_built(surf_image* img, bool built, surf_edge_list& list, const surf_paint& paint) {
    // The order matters: an incomplete list is never clipped, and the image is reported as changed
    // only when a fill will follow.
    if (!built || !surf_edges_clip(&list, img->w, img->h)) return;
    surf_image_changed(img);
    surf_poly_fill(img, &list, paint);
}

bool add_stroke(surf_edge_list* list, const surf_image* img, const float* points, int count, int32_t width) {
    // Half the width goes to each side of the line: 131072 is 2 pixels and gives 1.0. The image
    // size is passed along so that the stroke is already clipped while its edges are built.
    return surf_edges_add_stroke_clipped(list, points, count, to_float(width) / 2, img->w, img->h);
}

}  // namespace

void surf_image_poly(surf_image* img, const int32_t* points, int count, const surf_paint& paint) {
    if (!drawable(img) || !points || count < 3) return;
    float_array pts = points_to_float(points, count);
    if (!pts) return;
    edge_scope edges;
    // The list is passed by reference, so fill_built sees the finished edges whichever argument is
    // evaluated first. The other drawing calls rely on this too.
    fill_built(img, surf_edges_add_polygon(&edges.list, pts.get(), count), edges.list, paint);
}

void surf_image_lines(surf_image* img, const int32_t* points, int count, int32_t width, const surf_paint& paint) {
    if (!drawable(img) || !points || count < 1 || width <= 0) return;
    float_array pts = points_to_float(points, count);
    if (!pts) return;
    edge_scope edges;
    fill_built(img, add_stroke(&edges.list, img, pts.get(), count, width), edges.list, paint);
}

// Approximates the ellipse by a polygon. A width of 0 or less fills it, while a positive width
// strokes its outline.
void surf_image_ellipse(surf_image* img, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t width,
                        const surf_paint& paint) {
    if (!drawable(img) || rx <= 0 || ry <= 0) return;
    constexpr float pi = 3.1415927f;
    const float fcx = to_float(cx), fcy = to_float(cy), frx = to_float(rx), fry = to_float(ry);
    // The segment count grows with the larger radius: 51 pixels gives 45, 10 pixels is raised to
    // 12 and 200 pixels is held at 128. The upper limit also keeps the points within pts, which
    // has room for 128 and the closing one.
    const int n = std::clamp(int(0.9f * std::max(frx, fry)), 12, 128);
    float pts[2 * 129];
    for (int i = 0; i < n; ++i) {
        const float a = 2 * pi * float(i) / float(n);
        pts[2 * i] = fcx + frx * std::cos(a);
        pts[2 * i + 1] = fcy + fry * std::sin(a);
    }
    edge_scope edges;
    bool built;
    if (width <= 0) {
        built = surf_edges_add_polygon(&edges.list, pts, n);
    } else {
        // The outline is closed by repeating point 0.
        pts[2 * n] = pts[0];
        pts[2 * n + 1] = pts[1];
        built = add_stroke(&edges.list, img, pts, n + 1, width);
    }
    fill_built(img, built, edges.list, paint);
}

// Samples the curve at 25 evenly spaced values of t and strokes the resulting polyline. Unlike the
// ellipse, a width of 0 or less draws nothing.
void surf_image_bezier(surf_image* img, const int32_t points[8], int32_t width, const surf_paint& paint) {
    if (!drawable(img) || !points || width <= 0) return;
    constexpr int steps = 24;
    float c[8];
    for (int i = 0; i < 8; ++i) c[i] = to_float(points[i]);
    float pts[2 * (steps + 1)];
    for (int i = 0; i <= steps; ++i) {
        const float t = float(i) / steps, u = 1 - t;
        // The weights sum to 1. At t = 0 only w0 remains and at t = 1 only w3, so the stroke
        // starts and ends on the first and last control points; at t = 0.5 they are 1/8, 3/8, 3/8
        // and 1/8.
        const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        pts[2 * i] = w0 * c[0] + w1 * c[2] + w2 * c[4] + w3 * c[6];
        pts[2 * i + 1] = w0 * c[1] + w1 * c[3] + w2 * c[5] + w3 * c[7];
    }
    edge_scope edges;
    fill_built(img, add_stroke(&edges.list, img, pts, steps + 1, width), edges.list, paint);
}
