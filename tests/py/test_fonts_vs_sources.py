"""The baked bitmap fonts against their X11 PCF sources, read here by a PCF
reader of our own (not FreeType, which the baker uses): every glyph that
came from a source is that source's glyph, bit for bit, after the baker's
transform (each pixel an sx x sy block; helv/ncen at their own offsets; the
"k" fonts without side bearings; the PC fonts in their cell, source cell
top on the line top, centred in the advance, cut to the line)."""
import gzip
import os
import re
import struct

import pytest

BUILD = os.environ.get("VELKO_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
FONTS = os.path.join(BUILD, "generated", "fonts")

# PCF table types and format bits.
PCF_ACCELERATORS, PCF_METRICS, PCF_BITMAPS, PCF_BDF_ENCODINGS, PCF_BDF_ACCELERATORS = 2, 4, 8, 32, 256
PCF_BYTE_MSB, PCF_BIT_MSB, PCF_COMPRESSED_METRICS = 4, 8, 0x100


class Pcf:
    def __init__(self, path):
        data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
        assert data[:4] == b"\x01fcp"
        (count,) = struct.unpack_from("<I", data, 4)
        self.tables = {}
        for i in range(count):
            t, fmt, size, off = struct.unpack_from("<IIII", data, 8 + 16 * i)
            self.tables[t] = (fmt, off)
        self.data = data
        self._metrics()
        self._bitmaps()
        self._encodings()
        acc = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        fmt, off, e = self._table(acc)
        self.ascent, self.descent = struct.unpack_from(e + "ii", self.data, off + 8)

    def _table(self, t):
        fmt, off = self.tables[t]
        (fmt2,) = struct.unpack_from("<I", self.data, off)
        return fmt2, off + 4, ">" if fmt2 & PCF_BYTE_MSB else "<"

    def _metrics(self):
        fmt, off, e = self._table(PCF_METRICS)
        self.metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(e + "H", self.data, off)
            for i in range(n):
                b = self.data[off + 2 + 5 * i:off + 7 + 5 * i]
                self.metrics.append(tuple(v - 0x80 for v in b))  # left, right, width, ascent, descent
        else:
            (n,) = struct.unpack_from(e + "I", self.data, off)
            for i in range(n):
                self.metrics.append(struct.unpack_from(e + "hhhhh", self.data, off + 4 + 12 * i))

    def _bitmaps(self):
        fmt, off, e = self._table(PCF_BITMAPS)
        (n,) = struct.unpack_from(e + "I", self.data, off)
        self.offsets = struct.unpack_from(e + "%dI" % n, self.data, off + 4)
        self.bits_start = off + 4 + 4 * n + 16
        self.pad = 1 << (fmt & 3)
        self.unit = 1 << ((fmt >> 4) & 3)
        self.msb_bits = bool(fmt & PCF_BIT_MSB)
        self.msb_bytes = bool(fmt & PCF_BYTE_MSB)

    def _encodings(self):
        fmt, off, e = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, _ = struct.unpack_from(e + "HHHHH", self.data, off)
        cols = max2 - min2 + 1
        n = cols * (max1 - min1 + 1)
        idx = struct.unpack_from(e + "%dH" % n, self.data, off + 10)
        self.index = {}
        for k, g in enumerate(idx):
            if g != 0xFFFF:
                self.index[((k // cols + min1) << 8) | (k % cols + min2)] = g

    def glyph(self, cp):
        """(advance, lit pixels as (x, y) from the pen and the baseline)."""
        g = self.index[cp]
        left, right, width, asc, desc = self.metrics[g]
        row_bytes = ((right - left + 8 * self.pad - 1) // (8 * self.pad)) * self.pad
        start = self.bits_start + self.offsets[g]
        lit = set()
        for y in range(asc + desc):
            row = bytearray(self.data[start + y * row_bytes:start + (y + 1) * row_bytes])
            if self.msb_bits != self.msb_bytes and self.unit > 1:
                for u in range(0, len(row), self.unit):
                    row[u:u + self.unit] = row[u:u + self.unit][::-1]
            for x in range(right - left):
                byte = row[x >> 3]
                bit = (byte >> (7 - (x & 7))) & 1 if self.msb_bits else (byte >> (x & 7)) & 1
                if bit:
                    lit.add((left + x, y - asc))
        return width, lit


def baked():
    src = open(os.path.join(FONTS, "builtin_fonts.cpp")).read()
    blob = open(os.path.join(FONTS, "builtin_fonts.bin"), "rb").read()
    names = re.findall(r'^    "(\w+)",$', src, re.M)
    recs = re.findall(r"surf_font_blob \+ (\d+)\), (\d+), (\d+), (\d+), (\d+), 0, 0\}, (-?\d+), (-?\d+), 0, glyphs_(\d+)",
                      src)
    fonts = {}
    for name, (off, w, h, stride, fmt, asc, desc, gi) in zip(names, recs):
        body = src.split("const surf_glyph glyphs_%s[] = {" % gi)[1].split("};")[0]
        glyphs = {}
        for m in re.finditer(r"\{0x([0-9a-f]+), (-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+)\}", body):
            cp = int(m.group(1), 16)
            glyphs[cp] = tuple(int(v) for v in m.groups()[1:])
        fonts[name] = dict(off=int(off), stride=int(stride), fmt=int(fmt), ascent=int(asc), descent=int(desc),
                           glyphs=glyphs)
    return fonts, blob


def manifest():
    fonts, current = {}, None
    for line in open(os.path.join(FONTS, "fonts_manifest.txt")):
        parts = line.split()
        if parts[0] == "font":
            current = fonts.setdefault(parts[1], {"recipe": parts[2:], "origin": {}})
        else:
            current["origin"][int(parts[1])] = parts[2] if len(parts) > 2 else ""
    return fonts


def lit_pixels(font, blob, cp):
    x, y, w, h, xo, yo, adv = font["glyphs"][cp]
    lit = set()
    assert font["fmt"] == 3
    for r in range(h):
        for c in range(w):
            byte = blob[font["off"] + (y + r) * font["stride"] + (x + c) // 8]
            if (byte >> (7 - (x + c) % 8)) & 1:
                lit.add((xo + c, yo + r))
    return adv, lit


needs_build = pytest.mark.skipif(not os.path.exists(os.path.join(FONTS, "fonts_manifest.txt")),
                                 reason="no baked fonts in the build tree")


@needs_build
def test_bitmap_glyphs_equal_their_sources():
    fonts, blob = baked()
    checked = 0
    for name, m in manifest().items():
        kind = m["recipe"][0]
        if kind not in ("bitmap", "proportional", "cell"):
            continue
        path, sx, sy = m["recipe"][1], int(m["recipe"][2]), int(m["recipe"][3])
        pcf = Pcf(path)
        font = fonts[name]
        asc, line = font["ascent"], font["ascent"] - font["descent"]
        for cp, origin in m["origin"].items():
            if origin != "source":
                continue
            src_adv, src = pcf.glyph(cp if cp in pcf.index else 0x20)
            # Each source pixel an sx x sy block; the source cell's top on the line top.
            want = {(px * sx + i, (py + pcf.ascent) * sy + j - asc) for px, py in src for i in range(sx)
                    for j in range(sy)}
            adv, got = lit_pixels(font, blob, cp)
            if kind == "bitmap":
                assert adv == src_adv, (name, hex(cp))
            elif kind == "proportional":
                if want:
                    left = min(x for x, _ in want)
                    want = {(x - left, y) for x, y in want}
                    assert adv == max(x for x, _ in want) + 1 + sx, (name, hex(cp))
            else:
                mono = adv
                shift = int((mono - pcf.glyph(ord("M"))[0] * sx) / 2)
                want = {(x + shift, y) for x, y in want if 0 <= x + shift < mono and -asc <= y < line - asc}
            assert got == want, (name, hex(cp))
            checked += 1
    assert checked > 6000
