"""A small writer of glTF 2 binary files (.glb) and a few shapes to fill them.

    w = glb.Writer()
    pos = w.accessor(positions, "VEC3")          # flat list of floats
    idx = w.accessor(indices, "SCALAR", glb.USHORT)
    data = w.build(meshes=[{"primitives": [{"attributes": {"POSITION": pos}, "indices": idx}]}],
                   nodes=[{"mesh": 0}])
    mesh = surfer.mesh(data)

Everything but the BIN data is plain glTF JSON passed to build() as Python
values; bufferViews, accessors and buffers are filled in by the writer.
"""

import json
import math
import struct
import zlib

BYTE, UBYTE, SHORT, USHORT, UINT, FLOAT = 5120, 5121, 5122, 5123, 5125, 5126
_FORMAT = {BYTE: "b", UBYTE: "B", SHORT: "h", USHORT: "H", UINT: "I", FLOAT: "f"}
_COMPONENTS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}


class Writer:
    def __init__(self):
        self.bin = bytearray()
        self.views = []
        self.accessors = []
        self.images = []

    def view(self, data, stride=None):
        """A buffer view over a copy of the bytes, 4-byte aligned; its index."""
        while len(self.bin) % 4:
            self.bin.append(0)
        view = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if stride:
            view["byteStride"] = stride
        self.bin += data
        self.views.append(view)
        return len(self.views) - 1

    def accessor(self, values, kind="VEC3", ctype=FLOAT, normalized=False):
        """An accessor of the flat list `values` in its own view; its index."""
        n = _COMPONENTS[kind]
        if len(values) % n:
            raise ValueError("%d values do not make %s elements" % (len(values), kind))
        data = struct.pack("<%d%s" % (len(values), _FORMAT[ctype]), *values)
        acc = {"bufferView": self.view(data), "componentType": ctype, "count": len(values) // n, "type": kind}
        if kind == "VEC3" and ctype == FLOAT and values:
            acc["min"] = [min(values[i::3]) for i in range(3)]
            acc["max"] = [max(values[i::3]) for i in range(3)]
        if normalized:
            acc["normalized"] = True
        self.accessors.append(acc)
        return len(self.accessors) - 1

    def interleaved(self, rows, kinds):
        """Float attributes interleaved in one strided view: rows of values,
        kinds like ["VEC3", "VEC2"]; the accessors' indices."""
        sizes = [_COMPONENTS[k] for k in kinds]
        stride = 4 * sum(sizes)
        data = b"".join(struct.pack("<%df" % len(r), *r) for r in rows)
        v = self.view(data, stride)
        out, offset = [], 0
        for kind, size in zip(kinds, sizes):
            self.accessors.append({"bufferView": v, "byteOffset": offset, "componentType": FLOAT,
                                   "count": len(rows), "type": kind})
            out.append(len(self.accessors) - 1)
            offset += 4 * size
        return out

    def image(self, png):
        """An image stored in the BIN chunk; its index."""
        self.images.append({"bufferView": self.view(png), "mimeType": "image/png"})
        return len(self.images) - 1

    def build(self, **parts):
        """The .glb bytes: the writer's data plus the JSON parts given."""
        doc = {"asset": {"version": "2.0", "generator": "velko glb.py"}}
        doc.update(parts)
        if self.images:
            doc["images"] = self.images + list(parts.get("images", []))
        while len(self.bin) % 4:
            self.bin.append(0)
        doc["buffers"] = [{"byteLength": len(self.bin)}]
        doc["bufferViews"] = self.views
        doc["accessors"] = self.accessors
        text = json.dumps(doc, separators=(",", ":")).encode()
        text += b" " * (-len(text) % 4)
        chunks = struct.pack("<II", len(text), 0x4E4F534A) + text
        chunks += struct.pack("<II", len(self.bin), 0x004E4942) + bytes(self.bin)
        return struct.pack("<III", 0x46546C67, 2, 12 + len(chunks)) + chunks


def png(w, h, rgba):
    """A PNG of w x h pixels from a flat list of r, g, b, a bytes (for textures)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + bytes(rgba[y * w * 4:(y + 1) * w * 4]) for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def icosphere(level=2):
    """Positions and indices of a unit icosphere of 20 x 4^level triangles,
    counter-clockwise seen from outside."""
    t = (1 + math.sqrt(5)) / 2
    pts = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
           (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11),
             (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    pts = [tuple(c / math.sqrt(sum(k * k for k in p)) for c in p) for p in pts]
    cache = {}

    def middle(a, b):
        key = (min(a, b), max(a, b))
        if key not in cache:
            m = [(pts[a][k] + pts[b][k]) / 2 for k in range(3)]
            r = math.sqrt(sum(c * c for c in m))
            pts.append(tuple(c / r for c in m))
            cache[key] = len(pts) - 1
        return cache[key]

    for _ in range(level):
        nxt = []
        for a, b, c in faces:
            ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
            nxt += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = nxt
    return [c for p in pts for c in p], [i for f in faces for i in f]


def torus(major=1.0, minor=0.4, rings=24, sides=12):
    """Positions, per-vertex RGB colours and indices of a torus around the y
    axis, counter-clockwise seen from outside."""
    pos, col, idx = [], [], []
    for i in range(rings):
        u = 2 * math.pi * i / rings
        for j in range(sides):
            v = 2 * math.pi * j / sides
            r = major + minor * math.cos(v)
            pos += [r * math.cos(u), minor * math.sin(v), -r * math.sin(u)]
            col += [0.5 + 0.5 * math.cos(u), 0.5 + 0.5 * math.cos(u + 2.1), 0.5 + 0.5 * math.cos(u + 4.2)]
    for i in range(rings):
        for j in range(sides):
            a = i * sides + j
            b = ((i + 1) % rings) * sides + j
            c = ((i + 1) % rings) * sides + (j + 1) % sides
            d = i * sides + (j + 1) % sides
            idx += [a, b, c, a, c, d]
    return pos, col, idx
