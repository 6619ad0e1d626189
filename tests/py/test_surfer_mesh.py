"""surfer.mesh and the Mesh type: loading from buffers, the loader's messages,
render arguments and defaults, culling, refused targets and destroyed meshes."""
import os
import struct
import sys

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

SOURCE = os.environ.get("VELKO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "examples"))
import glb  # noqa: E402

W, H = 64, 48


@pytest.fixture(autouse=True)
def display():
    surfer.init(W, H)
    yield
    surfer.init()


def triangle(material=None, textured_png=None):
    """One counter-clockwise triangle facing the camera."""
    w = glb.Writer()
    p = {"attributes": {"POSITION": w.accessor([-1, -1, 0, 1, -1, 0, 0, 1, 0])}}
    parts = {}
    if material is not None:
        p["material"] = 0
        parts["materials"] = [material]
    if textured_png is not None:
        p["attributes"]["TEXCOORD_0"] = w.accessor([0.1, 0.1, 0.4, 0.1, 0.2, 0.9], "VEC2")
        parts["textures"] = [{"source": w.image(textured_png)}]
        parts["materials"] = [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]
        p["material"] = 0
    return w.build(meshes=[{"primitives": [p]}], nodes=[{"mesh": 0}], **parts)


def pixels(img):
    bpp = (2, 4, 1)[img.format]
    b = bytes(img)
    return [b[y * img.stride:y * img.stride + img.w * bpp] for y in range(img.h)]


def lit(img):
    """Number of non-zero pixels of an RGB565 image."""
    n = 0
    for row in pixels(img):
        n += sum(1 for i in range(0, len(row), 2) if row[i] or row[i + 1])
    return n


def argb_image(w, h):
    """An ARGB8888 image (decoded from a PNG, the only way to make one)."""
    src = surfer.image_new(w, h)
    img = surfer.image(surfer.write_png(src))
    assert img.format == 1
    return img


def test_loads_from_any_buffer():
    data = triangle()
    for source in (data, bytearray(data), memoryview(data)):
        m = surfer.mesh(source)
        assert m.tris == 1
        m.destroy()
    sphere = glb.Writer()
    p, i = glb.icosphere(2)
    m = surfer.mesh(sphere.build(meshes=[{"primitives": [{"attributes": {"POSITION": sphere.accessor(p)},
                                                         "indices": sphere.accessor(i, "SCALAR", glb.USHORT)}]}],
                                 nodes=[{"mesh": 0}]))
    assert m.tris == 320


@pytest.mark.parametrize("data, message", [
    (b"glTF" + bytes(15), "glb: not a glTF 2 .glb"),
    (struct.pack("<III", 0x46546C67, 1, 20) + bytes(8), "glb: not a glTF 2 .glb"),
    (struct.pack("<IIIII", 0x46546C67, 2, 24, 4, 0x4E4F534A) + b"[]  ", "glb: bad glTF JSON"),
    (struct.pack("<IIIII", 0x46546C67, 2, 24, 4, 0x4E4F534A) + b"{}  ", "glb: no meshes"),
    (struct.pack("<IIIII", 0x46546C67, 2, 19, 4, 0x4E4F534A) + b"{}  ", "glb: no JSON chunk"),
])
def test_loader_messages(data, message):
    with pytest.raises(ValueError) as e:
        surfer.mesh(data)
    assert str(e.value) == message


def test_loader_messages_from_data():
    w = glb.Writer()
    pos = w.accessor([0, 0, 0, 1, 0, 0, 0, 1, 0])
    lines = w.build(meshes=[{"primitives": [{"attributes": {"POSITION": pos}, "mode": 1}]}], nodes=[{"mesh": 0}])
    with pytest.raises(ValueError, match="^glb: no triangles$"):
        surfer.mesh(lines)
    w = glb.Writer()
    pos = w.accessor([0, 0, 0, 1, 0, 0, 0, 1, 0], "VEC3", glb.USHORT)
    with pytest.raises(ValueError, match=r"^glb: bad POSITION accessor$"):
        surfer.mesh(w.build(meshes=[{"primitives": [{"attributes": {"POSITION": pos}}]}], nodes=[{"mesh": 0}]))
    w = glb.Writer()
    pos = w.accessor([0.0] * 3 * 40000)
    two = [{"attributes": {"POSITION": pos}}] * 2
    with pytest.raises(ValueError, match=r"^glb: mesh too big \(>64k vertices\)$"):
        surfer.mesh(w.build(meshes=[{"primitives": two}], nodes=[{"mesh": 0}]))


def test_argument_kinds():
    with pytest.raises(TypeError):
        surfer.mesh(5)
    with pytest.raises(TypeError):
        surfer.mesh(triangle(), 5)
    with pytest.raises(TypeError):
        surfer.mesh(glb=triangle())
    with pytest.raises(TypeError):
        surfer.mesh()
    m = surfer.mesh(triangle(), None, False)
    img = surfer.image_new(16, 16)
    with pytest.raises(TypeError, match="^expected surfer Image$"):
        m.render(b"x", 0, 0, 0, 10)
    with pytest.raises(TypeError):
        m.render(img, "a", 0, 0, 10)
    with pytest.raises(TypeError):
        m.render(img, 0, 0, 0)
    with pytest.raises(TypeError):
        m.render(img, 0, 0, 0, 10, cull=True)
    with pytest.raises(TypeError, match="^expected surfer Mesh$"):
        type(m).render(img, img, 0, 0, 0, 10)


def test_render_defaults_to_the_image_centre_and_default_cull():
    m = surfer.mesh(triangle())
    a = surfer.image_new(W, H)
    b = surfer.image_new(W, H)
    m.render(a, 0, 0, 0, 15)
    m.render(b, 0, 0, 0, 15.0, W / 2, H / 2, None)
    assert pixels(a) == pixels(b)
    assert lit(a) > 100
    # Off-centre: the picture moves by whole pixels.
    c = surfer.image_new(W, H)
    m.render(c, 0, 0, 0, 15, W / 2 + 4, H / 2)
    assert [row[:-8] for row in pixels(a)] == [row[8:] for row in pixels(c)]


@pytest.mark.parametrize("double_sided, cull, drawn", [
    (False, None, False), (True, None, True), (False, False, True), (True, True, False), (False, 0, True),
])
def test_back_faces(double_sided, cull, drawn):
    m = surfer.mesh(triangle({"doubleSided": double_sided}))
    img = surfer.image_new(32, 32)
    m.render(img, 0, 180, 0, 10, 16, 16, cull)
    assert (lit(img) > 0) == drawn
    front = surfer.image_new(32, 32)
    m.render(front, 0, 0, 0, 10, 16, 16, cull)
    assert lit(front) > 0


def test_shade_and_formats():
    red = surfer.mesh(triangle({"pbrMetallicRoughness": {"baseColorFactor": [1, 0, 0, 1]}}))
    rgb = surfer.image_new(32, 32)
    red.render(rgb, 0, 0, 0, 10)
    # Facing the camera: light level 110, gamma 239, red 255 -> 238.
    assert struct.unpack_from("<H", bytes(rgb), 16 * rgb.stride + 32)[0] == (238 << 8) & 0xF800
    argb = argb_image(32, 32)
    red.render(argb, 0, 0, 0, 10)
    assert struct.unpack_from("<I", bytes(argb), 16 * argb.stride + 64)[0] == 0xFFEE0000


def test_textured_mesh():
    tex = argb_image(2, 1)
    memoryview(tex).cast("I")[:2] = memoryview(struct.pack("<II", 0xFF00FF00, 0xFFFF0000)).cast("I")
    png = surfer.write_png(tex)
    data = triangle(textured_png=png)
    plain = surfer.mesh(data)
    textured = surfer.mesh(data, None, True)
    a, b = surfer.image_new(32, 32), surfer.image_new(32, 32)
    plain.render(a, 0, 0, 0, 10)
    textured.render(b, 0, 0, 0, 10)
    # The centroid's texel (green) for the whole triangle, and per pixel with
    # the texture: u stays in the left (green) half too.
    assert pixels(a) == pixels(b)
    g = struct.unpack_from("<H", bytes(a), 16 * a.stride + 32)[0]
    assert g & 0x07E0 and not g & 0xF81F
    # Separate texture bytes fill images without a buffer view.
    w = glb.Writer()
    p = {"attributes": {"POSITION": w.accessor([-1, -1, 0, 1, -1, 0, 0, 1, 0]),
                        "TEXCOORD_0": w.accessor([0.1, 0.1, 0.4, 0.1, 0.2, 0.9], "VEC2")}, "material": 0}
    ext = w.build(meshes=[{"primitives": [p]}], nodes=[{"mesh": 0}], images=[{"uri": "tex.png"}],
                  textures=[{"source": 0}], materials=[{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}])
    c = surfer.image_new(32, 32)
    surfer.mesh(ext, png, True).render(c, 0, 0, 0, 10)
    assert pixels(c) == pixels(b)
    d = surfer.image_new(32, 32)
    surfer.mesh(ext).render(d, 0, 0, 0, 10)
    assert pixels(d) != pixels(b)  # no texture: white


def test_extreme_parameters():
    m = surfer.mesh(triangle())
    img = surfer.image_new(16, 16)
    for v in (1e300, -1e300, float("inf"), float("nan"), 10**30):
        m.render(img, v, 0, 0, 10)
        m.render(img, 0, 0, 0, v, v, -v)


def test_refused_targets():
    m = surfer.mesh(triangle())
    a8 = surfer.image_new(16, 16, surfer.A8)
    before = bytes(a8)
    with pytest.raises(ValueError) as e:
        m.render(a8, 0, 0, 0, 10)
    assert str(e.value) == "render needs an RGB565 or ARGB image"
    assert bytes(a8) == before
    gone = surfer.image_new(16, 16)
    gone.destroy()
    with pytest.raises(ValueError, match="^image destroyed$"):
        m.render(gone, 0, 0, 0, 10)


def test_destroy():
    m = surfer.mesh(triangle())
    img = surfer.image_new(16, 16)
    m.destroy()
    assert m.tris == 0
    m.destroy()
    with pytest.raises(ValueError, match="^mesh destroyed$"):
        m.render(img, 0, 0, 0, 10)
    # The mesh is checked before the image.
    with pytest.raises(ValueError, match="^mesh destroyed$"):
        m.render(b"x", 0, 0, 0, 10)


def test_attributes():
    m = surfer.mesh(triangle())
    with pytest.raises(AttributeError):
        m.tris = 3
    with pytest.raises(AttributeError):
        m.vertices
    with pytest.raises(AttributeError):
        m.colour = 1
    assert not hasattr(surfer, "Mesh")
    with pytest.raises(TypeError):
        type(m)()


def test_mesh_survives_a_restart():
    m = surfer.mesh(triangle())
    surfer.init(W, H)
    img = surfer.image_new(32, 32)
    m.render(img, 0, 0, 0, 10)
    assert lit(img) > 0
    m.destroy()
