"""A spinning mesh: a vertex-coloured torus and a faceted sphere built with
examples/glb.py, or a .glb file named on the command line, rendered into an
image each frame and shown by a sprite.

./run examples/mesh.py [model.glb] shows it in a window; with --frames N it
runs N frames and exits (handy headless, with SDL_VIDEODRIVER=dummy).
"""
import sys

import glb
import surfer
from scene import run_frames

W, H = 480, 272
SIZE = 256


def built_in():
    """A torus around a small sphere: two meshes, one file."""
    w = glb.Writer()
    p, c, i = glb.torus(1.0, 0.35, 32, 14)
    torus = {"attributes": {"POSITION": w.accessor(p), "COLOR_0": w.accessor(c)},
             "indices": w.accessor(i, "SCALAR", glb.USHORT)}
    sp, si = glb.icosphere(1)
    sphere = {"attributes": {"POSITION": w.accessor(sp)}, "indices": w.accessor(si, "SCALAR", glb.UBYTE),
              "material": 0}
    return w.build(
        materials=[{"pbrMetallicRoughness": {"baseColorFactor": [1.0, 0.85, 0.3, 1]}}],
        meshes=[{"primitives": [torus]}, {"primitives": [sphere]}],
        nodes=[{"children": [1, 2]}, {"mesh": 0, "rotation": [0.38268, 0, 0, 0.92388]},
               {"mesh": 1, "scale": [0.45, 0.45, 0.45]}],
        scenes=[{"nodes": [0]}])


def main():
    files = [a for a in sys.argv[1:] if a.endswith(".glb")]
    if files:
        with open(files[0], "rb") as f:
            mesh = surfer.mesh(f.read())
    else:
        mesh = surfer.mesh(built_in())
    print("%d triangles" % mesh.tris)

    surfer.init(W, H)
    surfer.frame_rate(60)
    screen = surfer.screen()
    img = surfer.image_new(SIZE, SIZE)
    view = surfer.sprite(img, (W - SIZE) // 2, (H - SIZE) // 2)
    screen.add(view)

    background = surfer.rgb(16, 20, 28)
    for frame in run_frames():
        img.fill(background)  # the renderer draws over what is there
        mesh.render(img, 25, frame * 1.5, frame * 0.4, SIZE * 0.32)
        view.damage()  # the pixels changed behind the sprite's back
    mesh.destroy()


if __name__ == "__main__":
    main()
