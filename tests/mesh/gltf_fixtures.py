"""Writes the glTF fixtures that the loader is checked against an independent
importer with: `gltf_fixtures.py OUT_DIR` writes NAME.glb for each fixture and
a manifest of "NAME INSTANCES" lines (INSTANCES: how many times the scene draws
its one mesh, 0 when it has several meshes). `gltf_fixtures.py --seeds OUT_DIR`
writes them as fuzz seeds instead: each file behind an options byte, twice."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
import glb  # noqa: E402


def prim(pos, idx=None, **attrs):
    p = {"attributes": {"POSITION": pos, **attrs}}
    if idx is not None:
        p["indices"] = idx
    return p


def triangle():
    w = glb.Writer()
    return w.build(meshes=[{"primitives": [prim(w.accessor([0, 0, 0, 2, 0, 0, 0, 2, 0]))]}],
                   nodes=[{"mesh": 0}], scenes=[{"nodes": [0]}], scene=0), 1


def sphere(level, ctype):
    def make():
        w = glb.Writer()
        p, i = glb.icosphere(level)
        return w.build(meshes=[{"primitives": [prim(w.accessor(p), w.accessor(i, "SCALAR", ctype))]}],
                       nodes=[{"mesh": 0, "translation": [0.25, -3, 7]}], scenes=[{"nodes": [0]}]), 1
    return make


def torus():
    w = glb.Writer()
    p, c, i = glb.torus(1.5, 0.5, 20, 10)
    return w.build(
        materials=[{"pbrMetallicRoughness": {"baseColorFactor": [0.9, 0.5, 0.2, 1]}, "doubleSided": True}],
        meshes=[{"primitives": [dict(prim(w.accessor(p), w.accessor(i, "SCALAR", glb.UINT),
                                          COLOR_0=w.accessor(c)), material=0)]}],
        nodes=[{"mesh": 0, "rotation": [0.2, 0.3, 0.1, 0.927], "scale": [1, 2, 1]}],
        scenes=[{"nodes": [0]}]), 1


def hierarchy():
    w = glb.Writer()
    p, i = glb.icosphere(0)
    q = [math.sin(0.4) * a for a in (0.6, 0, 0.8)] + [math.cos(0.4)]
    c, s = math.cos(0.7), math.sin(0.7)
    matrix = [2 * c, 0, -2 * s, 0, 0, 2, 0, 0, 2 * s, 0, 2 * c, 0, -3, 1, 0.5, 1]
    nodes = [
        {"children": [1, 2, 3, 4, 5]},
        {"mesh": 0},
        {"mesh": 0, "translation": [3, 0, 0], "rotation": q},
        {"mesh": 0, "matrix": matrix},
        {"mesh": 0, "translation": [0, -3, 0], "scale": [-1, 1, 1]},  # mirrored
        {"translation": [0, 0, -4], "scale": [0.5, 0.5, 0.5], "children": [6]},
        {"mesh": 0, "translation": [1, 1, 1], "children": [7]},
        {"mesh": 0, "rotation": [0, 0.7071068, 0, 0.7071068], "translation": [2, 0, 0]},
    ]
    return w.build(meshes=[{"primitives": [prim(w.accessor(p), w.accessor(i, "SCALAR", glb.USHORT))]}],
                   nodes=nodes, scenes=[{"nodes": [3]}, {"nodes": [0]}], scene=1), 6


def interleaved():
    w = glb.Writer()
    rows = [[0, 0, 0, 0, 0], [1, 0, 0, 1, 0], [0, 1, 0, 0, 1], [1, 1, 0.5, 1, 1], [0, 1, 0, 0, 1], [1, 0, 0, 1, 0]]
    pos, uv = w.interleaved(rows, ["VEC3", "VEC2"])
    return w.build(meshes=[{"primitives": [prim(pos, TEXCOORD_0=uv)]}], nodes=[{"mesh": 0}],
                   scenes=[{"nodes": [0]}]), 1


def two_meshes():
    w = glb.Writer()
    p, i = glb.icosphere(1)
    tp, tc, ti = glb.torus()
    sphere_prim = prim(w.accessor(p), w.accessor(i, "SCALAR", glb.UBYTE))
    torus_prim = prim(w.accessor(tp), w.accessor(ti, "SCALAR", glb.USHORT), COLOR_0=w.accessor(tc))
    return w.build(
        materials=[{"pbrMetallicRoughness": {"baseColorFactor": [1, 0, 0, 1]}}, {}],
        meshes=[{"primitives": [dict(sphere_prim, material=0), dict(torus_prim, material=1)]},
                {"primitives": [sphere_prim]}],
        nodes=[{"mesh": 0, "children": [1]}, {"mesh": 1, "translation": [0, 4, 0]}],
        scenes=[{"nodes": [0]}]), 0


def textured():
    w = glb.Writer()
    tex = w.image(glb.png(2, 2, [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255]))
    rows = [[0, 0, 0, 0.1, 0.1], [1, 0, 0, 0.9, 0.1], [0, 1, 0, 0.1, 0.9], [1, 1, 0, 0.9, 0.9]]
    pos, uv = w.interleaved(rows, ["VEC3", "VEC2"])
    transform = {"KHR_texture_transform": {"offset": [0.5, 0], "scale": [0.5, 1]}}
    return w.build(
        textures=[{"source": tex}],
        materials=[{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0, "extensions": transform}},
                    "doubleSided": True}],
        meshes=[{"primitives": [{"attributes": {"POSITION": pos, "TEXCOORD_0": uv},
                                 "indices": w.accessor([0, 1, 2, 1, 3, 2], "SCALAR", glb.UBYTE), "material": 0}]}],
        nodes=[{"mesh": 0}], scenes=[{"nodes": [0]}]), 1


FIXTURES = {
    "triangle": triangle,
    "icosphere_u16": sphere(2, glb.USHORT),
    "icosphere_u8": sphere(1, glb.UBYTE),
    "torus_u32": torus,
    "hierarchy": hierarchy,
    "interleaved": interleaved,
    "two_meshes": two_meshes,
    "textured": textured,
}


def main():
    seeds = sys.argv[1] == "--seeds"
    out = sys.argv[-1]
    os.makedirs(out, exist_ok=True)
    if seeds:
        for name, make in FIXTURES.items():
            data, _ = make()
            for options in (0x00, 0x57):
                with open(os.path.join(out, "%s.%02x" % (name, options)), "wb") as f:
                    f.write(bytes([options]) + data)
        return
    with open(os.path.join(out, "manifest"), "w") as manifest:
        for name, make in FIXTURES.items():
            data, instances = make()
            with open(os.path.join(out, name + ".glb"), "wb") as f:
                f.write(data)
            manifest.write("%s %d\n" % (name, instances))


if __name__ == "__main__":
    main()
