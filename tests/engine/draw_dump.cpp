// Rasterises shapes into A8 images and writes their raw bytes, for checks
// against an independent rasteriser.
//
//   surf_draw_dump W H < shapes
//
// Each input line is one shape, drawn with opaque white into a fresh W x H
// A8 image whose W x H bytes (rows without padding) go to standard output:
//   poly x y x y ...
//   lines width x y x y ...
//   ellipse cx cy rx ry width
//   bezier width x0 y0 x1 y1 x2 y2 x3 y3
// Numbers are pixels; they are turned into 16.16 fixed point by truncation.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "draw.h"
#include "image.h"

namespace {

int32_t to_fixed(double v) {
    const double f = std::trunc(v * 65536);
    if (!(f == f)) return 0;
    if (f >= 2147483647.0) return INT32_MAX;
    if (f <= -2147483648.0) return INT32_MIN;
    return int32_t(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s W H < shapes\n", argv[0]);
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    if (w <= 0 || h <= 0 || w > SURF_IMAGE_MAX_SIDE || h > SURF_IMAGE_MAX_SIDE) {
        std::fprintf(stderr, "bad size\n");
        return 2;
    }
    const int32_t stride = surf_image_stride(w, SURF_FMT_A8);
    std::vector<uint8_t> pixels(size_t(stride) * h);
    surf_image img{pixels.data(), int16_t(w), int16_t(h), stride, SURF_FMT_A8, 0, 0xFFFF};
    surf_paint paint{};
    paint.colour0 = paint.colour1 = 0xFFFF;
    paint.alpha0 = paint.alpha1 = 255;

    std::string line;
    int line_no = 0;
    while (std::getline(std::cin, line)) {
        ++line_no;
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind)) continue;
        std::vector<int32_t> v;
        double d;
        while (in >> d) v.push_back(to_fixed(d));
        std::fill(pixels.begin(), pixels.end(), 0);
        bool ok = true;
        if (kind == "poly" && v.size() % 2 == 0) {
            surf_image_poly(&img, v.data(), int(v.size() / 2), paint);
        } else if (kind == "lines" && v.size() % 2 == 1) {
            surf_image_lines(&img, v.data() + 1, int(v.size() / 2), v[0], paint);
        } else if (kind == "ellipse" && v.size() == 5) {
            surf_image_ellipse(&img, v[0], v[1], v[2], v[3], v[4], paint);
        } else if (kind == "bezier" && v.size() == 9) {
            surf_image_bezier(&img, v.data() + 1, v[0], paint);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "line %d: bad shape\n", line_no);
            return 1;
        }
        for (int y = 0; y < h; ++y) std::fwrite(pixels.data() + size_t(y) * stride, 1, size_t(w), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
