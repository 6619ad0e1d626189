// Geometry clipped to the image before it is scanned, so that the cost of a
// drawing follows what it covers and the edges that cross the image, however
// far its points and however wide its strokes reach.
//
// Edge lists: the scan converter fills with the non-zero rule, summing the
// windings of the crossings left of a pixel. An edge piece above or below the
// image crosses none of its sub-scanlines and goes; a piece left of the image
// counts for every pixel of its rows alike, as does one right of it for none:
// both become vertical edges on the image's side, where the windings of all
// such pieces are summed per band of rows and only their sum is kept.
//
// Strokes: the width is cut to what can still matter (once one piece covers
// the whole image nothing else can add to it), pieces out of reach are left
// out, and segments are cut to the image grown by the half width.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "draw.h"

namespace {

struct side_piece {
    float top, bottom;  // top < bottom
    int32_t dir;        // +1 running downward, -1 upward
};

// One band of side pieces: [y0, y1) with the summed winding.
struct band {
    float y0, y1;
    int32_t winding;
};

// Sums the windings of the side pieces into bands of equal winding.
std::vector<band> sum_bands(const std::vector<side_piece>& pieces) {
    struct event {
        float y;
        int32_t dw;
    };
    std::vector<event> ev;
    ev.reserve(pieces.size() * 2);
    for (const side_piece& p : pieces) {
        ev.push_back({p.top, p.dir});
        ev.push_back({p.bottom, -p.dir});
    }
    std::sort(ev.begin(), ev.end(), [](const event& a, const event& b) { return a.y < b.y; });
    std::vector<band> out;
    int32_t w = 0;
    for (size_t i = 0; i < ev.size();) {
        const float y = ev[i].y;
        for (; i < ev.size() && ev[i].y == y; ++i) w += ev[i].dw;
        if (i == ev.size()) break;
        const float next = ev[i].y;
        if (!out.empty() && out.back().y1 == y && out.back().winding == w)
            out.back().y1 = next;
        else if (w != 0)
            out.push_back({y, next, w});
    }
    return out;
}

// Appends a band as vertical edges at x, as many as its winding (at most cap:
// beyond the number of other crossings a winding can never come back to 0).
bool add_band(surf_edge_list* list, float x, const band& b, int32_t cap) {
    const int32_t n = std::min(std::abs(b.winding), cap);
    for (int32_t k = 0; k < n; ++k) {
        const bool ok = b.winding > 0 ? surf_edges_add(list, x, b.y0, x, b.y1) : surf_edges_add(list, x, b.y1, x, b.y0);
        if (!ok) return false;
    }
    return true;
}

// Distance from point (px, py) to the segment a-b, in double.
double point_segment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

double point_rect(double px, double py, double w, double h) {
    const double dx = px < 0 ? -px : px > w ? px - w : 0;
    const double dy = py < 0 ? -py : py > h ? py - h : 0;
    return std::sqrt(dx * dx + dy * dy);
}

// Cuts segment a-b to the rectangle [x0, x1] x [y0, y1] (Liang-Barsky);
// false when nothing of it is inside.
bool cut_segment(double& ax, double& ay, double& bx, double& by, double x0, double y0, double x1, double y1) {
    double t0 = 0, t1 = 1;
    const double dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {ax - x0, x1 - ax, ay - y0, y1 - ay};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    const double nax = ax + t0 * dx, nay = ay + t0 * dy;
    bx = ax + t1 * dx;
    by = ay + t1 * dy;
    ax = nax;
    ay = nay;
    return true;
}

// Distance from segment a-b to the rectangle [0, w] x [0, h].
double segment_rect(double ax, double ay, double bx, double by, double w, double h) {
    double cax = ax, cay = ay, cbx = bx, cby = by;
    if (cut_segment(cax, cay, cbx, cby, 0, 0, w, h)) return 0;
    const double corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    double d = std::min(point_rect(ax, ay, w, h), point_rect(bx, by, w, h));
    for (const auto& c : corners) d = std::min(d, point_segment(c[0], c[1], ax, ay, bx, by));
    return d;
}

// True when every corner of [0, w] x [0, h] lies within r of segment a-b.
bool covers_rect(double ax, double ay, double bx, double by, double r, double w, double h) {
    const double corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    for (const auto& c : corners)
        if (point_segment(c[0], c[1], ax, ay, bx, by) > r) return false;
    return true;
}

}  // namespace

bool surf_edges_clip(surf_edge_list* list, int w, int h) {
    if (!list || list->count == 0) return true;
    const double W = w, H = h;
    // Most drawings lie inside the image already.
    const float fw = float(w), fh = float(h);
    bool within = true;
    for (int32_t i = 0; i < list->count && within; ++i) {
        const surf_edge& e = list->edges[i];
        within =
            e.x0 >= 0 && e.x0 <= fw && e.x1 >= 0 && e.x1 <= fw && e.y0 >= 0 && e.y0 <= fh && e.y1 >= 0 && e.y1 <= fh;
    }
    if (within) return true;
    std::vector<surf_edge> inside;
    std::vector<side_piece> left, right;
    inside.reserve(size_t(list->count));
    for (int32_t i = 0; i < list->count; ++i) {
        const surf_edge& e = list->edges[i];
        if (!std::isfinite(e.x0) || !std::isfinite(e.y0) || !std::isfinite(e.x1) || !std::isfinite(e.y1)) continue;
        if (e.y0 == e.y1) continue;
        const int32_t dir = e.y0 < e.y1 ? 1 : -1;
        // Top to bottom, clipped to the image's rows.
        double xt = dir > 0 ? e.x0 : e.x1, yt = dir > 0 ? e.y0 : e.y1;
        double xb = dir > 0 ? e.x1 : e.x0, yb = dir > 0 ? e.y1 : e.y0;
        if (yb <= 0 || yt >= H) continue;
        const double slope = (xb - xt) / (yb - yt);
        if (!std::isfinite(slope)) continue;
        if (yt < 0) xt += slope * (0 - yt), yt = 0;
        if (yb > H) xb -= slope * (yb - H), yb = H;
        // Split where the edge crosses the image's sides; each piece lies
        // wholly left of, inside or right of the image.
        double ys[4] = {yt, 0, 0, yb};
        int n = 1;
        for (double x : {0.0, W}) {
            if ((xt - x) * (xb - x) < 0) ys[n++] = yt + (x - xt) / slope;
        }
        ys[n] = yb;
        if (n == 3 && ys[1] > ys[2]) std::swap(ys[1], ys[2]);
        for (int k = 0; k < n; ++k) {
            const double y0 = ys[k], y1 = ys[k + 1];
            if (!(y1 > y0)) continue;
            const double xm = xt + slope * ((y0 + y1) / 2 - yt);
            const side_piece p{float(y0), float(y1), dir};
            if (!(p.bottom > p.top)) continue;
            if (xm < 0) {
                left.push_back(p);
            } else if (xm > W) {
                right.push_back(p);
            } else {
                const float xa = float(std::clamp(xt + slope * (y0 - yt), 0.0, W));
                const float xz = float(std::clamp(xt + slope * (y1 - yt), 0.0, W));
                inside.push_back(dir > 0 ? surf_edge{xa, p.top, xz, p.bottom} : surf_edge{xz, p.bottom, xa, p.top});
            }
        }
    }
    surf_edge_list out{};
    const int32_t cap = int32_t(std::min<size_t>(inside.size(), INT32_MAX - 1)) + 1;
    bool ok = true;
    for (const band& b : sum_bands(left)) ok = ok && add_band(&out, 0.0f, b, cap);
    for (const surf_edge& e : inside) ok = ok && surf_edges_add(&out, e.x0, e.y0, e.x1, e.y1);
    for (const band& b : sum_bands(right)) ok = ok && add_band(&out, float(w), b, cap);
    if (!ok) {
        surf_edges_free(&out);
        return false;
    }
    surf_edges_free(list);
    *list = out;
    return true;
}

bool surf_edges_add_stroke_clipped(surf_edge_list* list, const float* points, int count, float half_width, int w,
                                   int h) {
    if (!list || !points || count < 1 || !(half_width > 0)) return true;
    const double W = w, H = h, diagonal = std::sqrt(W * W + H * H);
    const bool round = half_width > 0.75f;
    // The nearest piece to the image: with a half width beyond its distance
    // plus the diagonal it covers the image on its own, so no wider stroke
    // draws anything else.
    double nearest = INFINITY;
    for (int i = 0; i < count; ++i) {
        const double ax = points[2 * i], ay = points[2 * i + 1];
        if (i + 1 < count)
            nearest = std::min(nearest, segment_rect(ax, ay, points[2 * i + 2], points[2 * i + 3], W, H));
        else if (count == 1 || round)
            nearest = std::min(nearest, point_rect(ax, ay, W, H));
    }
    if (!std::isfinite(nearest)) return true;
    const double r = std::min<double>(half_width, nearest + diagonal);
    // Every point within reach and the width unchanged: nothing to cut.
    bool near = r == double(half_width);
    for (int i = 0; i < count && near; ++i)
        near = points[2 * i] >= -r && points[2 * i] <= W + r && points[2 * i + 1] >= -r && points[2 * i + 1] <= H + r;
    // A piece covers the image only when its width spans the image's
    // narrower side.
    if (round && 2 * r >= std::min(W, H)) {
        for (int i = 0; i < count; ++i) {
            const double ax = points[2 * i], ay = points[2 * i + 1];
            const double bx = i + 1 < count ? points[2 * i + 2] : ax, by = i + 1 < count ? points[2 * i + 3] : ay;
            if (covers_rect(ax, ay, bx, by, r, W, H)) {
                const float whole[8] = {0, 0, float(w), 0, float(w), float(h), 0, float(h)};
                return surf_edges_add_polygon(list, whole, 4);
            }
        }
    }
    if (near) return surf_edges_add_stroke(list, points, count, half_width);
    // Segments cut to the image grown by the half width: what is cut off
    // lies farther than r from every pixel. Joins and caps only where they
    // can reach the image.
    const float fr = float(r);
    for (int i = 0; i + 1 < count; ++i) {
        double ax = points[2 * i], ay = points[2 * i + 1], bx = points[2 * i + 2], by = points[2 * i + 3];
        if (!(segment_rect(ax, ay, bx, by, W, H) <= r)) continue;
        if (!cut_segment(ax, ay, bx, by, -r, -r, W + r, H + r)) continue;
        if (!surf_edges_add_segment(list, float(ax), float(ay), float(bx), float(by), fr)) return false;
    }
    if (round)
        for (int i = 0; i < count; ++i)
            if (point_rect(points[2 * i], points[2 * i + 1], W, H) < r &&
                !surf_edges_add_circle(list, points[2 * i], points[2 * i + 1], fr))
                return false;
    return true;
}
