"""A spinning mesh: the torus and sphere of examples/mesh.py rendered into an
image each frame."""
import surfer

from mesh import built_in

SIZE = 360


def build(page, w, h, ctx):
    mesh = surfer.mesh(built_in())
    img = surfer.image_new(SIZE, SIZE)
    view = surfer.sprite(img, (w - SIZE) // 2, (h - SIZE) // 2)
    page.add(view)
    page.add(surfer.label("%d triangles" % mesh.tris, 16, 12, 0x94F5, "ui16"))
    background = surfer.rgb(16, 20, 28)

    def step(frame):
        img.fill(background)  # the renderer draws over what is there
        mesh.render(img, 25, frame * 1.5, frame * 0.4, SIZE * 0.32)
        view.damage()
    return step
