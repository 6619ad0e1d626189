// PNG decoding and encoding: a corpus written by independent encoders
// (Pillow, and a small reference writer in Python whose output Pillow checks),
// our encoder's output read back by Pillow, refusal of malformed and foreign
// data, and a bounded mutation fuzz of the decoder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "image.h"
#include "state.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

// The corpus maker. `make DIR` writes NAME.png, NAME.rgba (the expected 8-bit
// RGBA pixels) and a manifest of "NAME W H TOLERANCE" lines; `check DIR NAME...`
// decodes NAME.png with Pillow and compares it with NAME.rgba.
const char* corpus_script = R"PY(
import random, struct, sys, zlib
from PIL import Image

def chunk(t, data):
    return struct.pack('>I', len(data)) + t + data + struct.pack('>I', zlib.crc32(t + data) & 0xffffffff)

def pack(samples, depth):
    if depth == 8: return bytes(samples)
    if depth == 16: return b''.join(struct.pack('>H', v) for v in samples)
    per, out = 8 // depth, bytearray()
    for i in range(0, len(samples), per):
        b = 0
        for j, v in enumerate(samples[i:i + per]): b |= v << (8 - depth * (j + 1))
        out.append(b)
    return bytes(out)

def paeth(a, b, c):
    p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)

def filtered(rows, bpp, seed):
    out, prev = bytearray(), bytes(len(rows[0])) if rows else b''
    for i, row in enumerate(rows):
        ft = (i + seed) % 5
        out.append(ft)
        for x in range(len(row)):
            a = row[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            out.append((row[x] - [0, a, b, (a + b) // 2, paeth(a, b, c)][ft]) & 255)
        prev = row
    return bytes(out)

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]

def write_png(path, w, h, colour, depth, pix, plte=None, trns=None, interlace=False, seed=0):
    ch = CHANNELS[colour]
    bpp = max(1, ch * depth // 8)
    def rows_of(x0, y0, dx, dy):
        rows = []
        for y in range(y0, h, dy):
            s = []
            for x in range(x0, w, dx): s.extend(pix[y][x])
            if s: rows.append(pack(s, depth))
        return rows
    if interlace:
        raw = b''.join(filtered(r, bpp, seed + i) for i, p in enumerate(ADAM7) if (r := rows_of(*p)))
    else:
        raw = filtered(rows_of(0, 0, 1, 1), bpp, seed)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour, 0, 0, int(interlace)))
    if plte: data += chunk(b'PLTE', b''.join(bytes(c) for c in plte))
    if trns is not None: data += chunk(b'tRNS', trns)
    z = zlib.compress(raw, 9)
    for i in range(0, len(z), 100):  # several IDAT chunks
        data += chunk(b'IDAT', z[i:i + 100])
    data += chunk(b'IEND', b'')
    open(path, 'wb').write(data)

def to8(v, depth):
    return v * 255 // ((1 << depth) - 1) if depth < 8 else (v if depth == 8 else (v * 255 + 32767) // 65535)

def expected(w, h, colour, depth, pix, plte=None, trns=None):
    out = bytearray()
    tkey = None
    if trns is not None and colour in (0, 2):
        tkey = struct.unpack('>' + 'H' * (len(trns) // 2), trns)
    for y in range(h):
        for x in range(w):
            p = pix[y][x]
            if colour == 3:
                r, g, b = plte[p[0]]
                a = trns[p[0]] if trns is not None and p[0] < len(trns) else 255
                out += bytes((r, g, b, a))
                continue
            c = [to8(v, depth) for v in p]
            if colour == 0: rgba = [c[0]] * 3 + [255]
            elif colour == 4: rgba = [c[0]] * 3 + [c[1]]
            elif colour == 2: rgba = c + [255]
            else: rgba = c
            if tkey is not None and tuple(p) == tkey: rgba[3] = 0
            out += bytes(rgba)
    return bytes(out)

def pillow_rgba(path):
    im = Image.open(path)
    im.load()
    if im.mode in ('I', 'I;16', 'I;16B'):
        return None  # 16-bit grey: checked on its samples
    return im.convert('RGBA').tobytes()

def make(d):
    rnd = random.Random(1234)
    manifest = []
    def case(name, w, h, colour, depth, plte=None, trns=None, interlace=False, keyed=False):
        ch = CHANNELS[colour]
        top = len(plte) - 1 if colour == 3 else (1 << depth) - 1
        pix = [[tuple(rnd.randint(0, top) for _ in range(ch)) for x in range(w)] for y in range(h)]
        if keyed:  # make some pixels match the tRNS key
            key = struct.unpack('>' + 'H' * ch, trns)
            for y in range(h): pix[y][(y * 3) % w] = key
        path = f'{d}/{name}.png'
        write_png(path, w, h, colour, depth, pix, plte, trns, interlace, seed=len(manifest))
        want = expected(w, h, colour, depth, pix, plte, trns)
        # The reference writer must agree with Pillow.
        im = Image.open(path); im.load()
        if im.mode in ('I', 'I;16', 'I;16B'):
            got = [v for v in im.getdata()]
            assert got == [pix[y][x][0] for y in range(h) for x in range(w)], name
        else:
            got = im.convert('RGBA').tobytes()
            tol = 1 if depth == 16 else 0
            if colour in (0, 2) and trns is not None and depth == 16:
                pass  # Pillow drops 16-bit tRNS; the samples were checked by the other cases
            else:
                assert all(abs(a - b) <= tol for a, b in zip(got, want)), name
        open(f'{d}/{name}.rgba', 'wb').write(want)
        manifest.append(f'{name} {w} {h} {1 if depth == 16 else 0}')
    pal16 = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(16)]
    pal256 = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(256)]
    alphas = bytes(rnd.randrange(256) for _ in range(200))  # shorter than the palette
    for depth in (1, 2, 4, 8, 16):
        case(f'grey{depth}', 13, 7, 0, depth)
    case('grey8_key', 9, 5, 0, 8, trns=struct.pack('>H', 77), keyed=True)
    case('grey16_key', 9, 5, 0, 16, trns=struct.pack('>H', 4660), keyed=True)
    case('ga8', 11, 6, 4, 8)
    case('ga16', 11, 6, 4, 16)
    case('rgb8', 10, 9, 2, 8)
    case('rgb16', 10, 9, 2, 16)
    case('rgb8_key', 8, 4, 2, 8, trns=struct.pack('>HHH', 1, 2, 3), keyed=True)
    case('rgba8', 12, 8, 6, 8)
    case('rgba16', 12, 8, 6, 16)
    case('pal1', 17, 3, 3, 1, plte=pal16[:2])
    case('pal2', 15, 3, 3, 2, plte=pal16[:4])
    case('pal4', 9, 5, 3, 4, plte=pal16)
    case('pal8', 20, 10, 3, 8, plte=pal256)
    case('pal8_alpha', 20, 10, 3, 8, plte=pal256, trns=alphas)
    case('pal4_alpha_interlaced', 19, 11, 3, 4, plte=pal16, trns=alphas[:16], interlace=True)
    case('rgba8_interlaced', 23, 17, 6, 8, interlace=True)
    case('grey2_interlaced', 9, 9, 0, 2, interlace=True)
    case('rgb16_interlaced', 10, 13, 2, 16, interlace=True)
    case('ga8_interlaced_1x1', 1, 1, 4, 8, interlace=True)
    case('rgb8_interlaced_3x2', 3, 2, 2, 8, interlace=True)
    # Pillow's own encoder.
    def pil(name, im, want, tol=0, **kw):
        im.save(f'{d}/{name}.png', **kw)
        open(f'{d}/{name}.rgba', 'wb').write(want)
        manifest.append(f'{name} {im.size[0]} {im.size[1]} {tol}')
    w, h = 14, 9
    rgba = bytes(rnd.randrange(256) for _ in range(w * h * 4))
    pil('pil_rgba', Image.frombytes('RGBA', (w, h), rgba), rgba)
    rgb = bytes(rnd.randrange(256) for _ in range(w * h * 3))
    pil('pil_rgb', Image.frombytes('RGB', (w, h), rgb), b''.join(rgb[i:i + 3] + b'\xff' for i in range(0, len(rgb), 3)))
    grey = bytes(rnd.randrange(256) for _ in range(w * h))
    pil('pil_l', Image.frombytes('L', (w, h), grey), b''.join(bytes((g, g, g, 255)) for g in grey))
    bw = Image.frombytes('L', (w, h), grey).point(lambda v: 255 if v >= 128 else 0).convert('1')
    pil('pil_1', bw, b''.join(bytes((v, v, v, 255)) for v in bw.convert('L').tobytes()))
    idx = [rnd.randrange(16) for _ in range(w * h)]
    pim = Image.new('P', (w, h))
    pim.putpalette([c for rgb3 in pal16 for c in rgb3])
    pim.putdata(idx)
    pil('pil_p_alpha', pim, b''.join(bytes(pal16[i]) + bytes((alphas[i],)) for i in idx), transparency=alphas[:16])
    g16 = [rnd.randrange(65536) for _ in range(w * h)]
    i16 = Image.frombytes('I;16', (w, h), b''.join(struct.pack('<H', v) for v in g16))
    pil('pil_i16', i16, b''.join(bytes((to8(v, 16),) * 3 + (255,)) for v in g16), tol=1)
    open(f'{d}/manifest', 'w').write('\n'.join(manifest) + '\n')

def check(d, names):
    bad = 0
    for n in names:
        got = pillow_rgba(f'{d}/{n}.png')
        want = open(f'{d}/{n}.rgba', 'rb').read()
        if got != want:
            bad += 1
            print(f'{n}: Pillow reads different pixels', file=sys.stderr)
    sys.exit(1 if bad else 0)

if sys.argv[1] == 'make': make(sys.argv[2])
else: check(sys.argv[2], sys.argv[3:])
)PY";

// A fixed path, so the interpreter probed for Pillow is the same one that later runs the script,
// whatever PATH says.
const char* python = "/usr/bin/python3";

// A file that cannot be opened gives an empty vector and no error, so callers must check the size
// or the decoded result.
bytes read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), {});
}

// The stream closes on return, so the file is complete on disk before a script that reads it is
// started.
void write_file(const fs::path& p, const void* data, size_t n) {
    std::ofstream f(p, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(n));
}

// Starts the engine for each test and offers a Python corpus to the tests that ask for it. Tests
// that need no Python never create the scratch directory.
class SurfImagePng : public ::testing::Test {
protected:
    void SetUp() override {
        fake_backend_open(8, 8);
        table = fake_backend_table();
        ASSERT_TRUE(surf_init(&table, 8, 8, nullptr));
    }
    void TearDown() override {
        surf_deinit();
        // Counted after surf_deinit. Decoded images that a test forgot, and memory left behind by
        // a refused decode, both show up here.
        EXPECT_EQ(fake.live_allocs, 0);
        // dir stays empty unless python_ready created it, so the recursive removal touches nothing
        // but that directory.
        if (!dir.empty()) fs::remove_all(dir);
    }

    // A scratch directory with the corpus maker in it; false when Debian's
    // Python with Pillow is not installed.
    bool python_ready() {
        // A missing interpreter and a missing Pillow both give a non-zero status, and either one
        // makes the calling test skip.
        if (std::system((std::string(python) + " -c 'import PIL' 2>/dev/null").c_str()) != 0) return false;
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/surf_png_XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir = tmpl;
        write_file(dir / "corpus.py", corpus_script, std::strlen(corpus_script));
        return true;
    }
    int run_script(const std::string& args) {
        // The status of system is passed on as it is. Callers compare it with 0, which means the
        // script ran and exited cleanly.
        return std::system((std::string(python) + " " + (dir / "corpus.py").string() + " " + args).c_str());
    }

    // Reads a 32-bit word, so it fits ARGB8888 images. The stride counts bytes and is applied
    // before the cast.
    static uint32_t pixel(const surf_image* img, int x, int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(img->pixels) + y * img->stride)[x];
    }

    // A member, so it still exists when TearDown stops the engine that was given its address.
    surf_backend table{};
    fs::path dir;
};

TEST_F(SurfImagePng, DecodesAnIndependentCorpus) {
    // A missing Python is an environment matter and skips the test, while a script that runs and
    // fails on the next line is a real failure.
    if (!python_ready()) GTEST_SKIP() << "Debian python3-pil is not installed";
    ASSERT_EQ(run_script("make " + dir.string()), 0) << "the reference corpus could not be made";
    std::ifstream manifest(dir / "manifest");
    std::string name;
    int w = 0, h = 0, tol = 0, cases = 0;
    // Each manifest line holds a name, two sides and a tolerance. The loop ends at the first line
    // that does not parse, which is why the number of cases is checked at the end.
    while (manifest >> name >> w >> h >> tol) {
        SCOPED_TRACE(name);
        ++cases;
        const bytes png = read_file(dir / (name + ".png"));
        const bytes want = read_file(dir / (name + ".rgba"));
        // Also catches a missing or cut .rgba file before the pixel loop indexes into it.
        ASSERT_EQ(want.size(), size_t(w) * h * 4);
        surf_image* img = surf_image_decode_png(png.data(), png.size());
        ASSERT_NE(img, nullptr);
        ASSERT_EQ(img->w, w);
        ASSERT_EQ(img->h, h);
        EXPECT_EQ(img->format, SURF_FMT_ARGB8888);
        // Rounds the row up to 64 bytes: 13 pixels take 52 bytes and get 64, 17 pixels take 68 and
        // get 128.
        EXPECT_EQ(img->stride, (w * 4 + 63) / 64 * 64);
        // A decoded ARGB8888 image has tint 0, unlike the 0xFFFF that the A8 decode below sets.
        EXPECT_EQ(img->tint, 0);
        bool all_opaque = true, same = true;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = pixel(img, x, y);
                const uint8_t* e = &want[(size_t(y) * w + x) * 4];
                // The file stores bytes in R, G, B, A order, while a pixel is one word with alpha
                // in its top byte. The shifts bring both into the same order.
                const int got[4] = {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255), int(p >> 24)};
                for (int c = 0; c < 4; ++c) {
                    // The tolerance is 0 for most cases and 1 for 16-bit samples, where reducing
                    // to 8 bits may round differently in two implementations.
                    if (std::abs(got[c] - e[c]) > tol) {
                        // Reports just the first difference of an image, since one wrong filter or
                        // pass can spoil nearly all the pixels after it.
                        if (same)
                            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got[c] << " for "
                                          << int(e[c]);
                        same = false;
                    }
                }
                all_opaque &= e[3] == 255;
            }
        // The flag must follow the decoded alpha and not the file's colour type: an RGBA file
        // whose alpha is 255 throughout counts as opaque.
        EXPECT_EQ(img->opaque, all_opaque ? 1 : 0);
        surf_image* a8 = surf_image_decode_png_a8(png.data(), png.size());
        ASSERT_NE(a8, nullptr);
        EXPECT_EQ(a8->format, SURF_FMT_A8);
        EXPECT_EQ(a8->tint, 0xFFFF);
        // An A8 image is drawn as coverage, so the decoder leaves the flag at 0 even when each
        // alpha value is 255.
        EXPECT_EQ(a8->opaque, 0);
        // Compared with the alpha of the ARGB decode and not with the file, so the two entry
        // points must agree exactly, even where the corpus allows a tolerance of 1.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(static_cast<const uint8_t*>(a8->pixels)[y * a8->stride + x], pixel(img, x, y) >> 24);
        surf_image_free(a8);
        surf_image_free(img);
    }
    // An empty or shortened manifest would let the loop above pass without having checked much.
    EXPECT_GE(cases, 20) << "the corpus is incomplete";
}

// The encoder's output is judged by an outside reader: the test writes each PNG beside the pixels
// it expects, and the script decodes and compares them all in one run. Agreement with our own
// decoder alone could hide a mistake that both share.
TEST_F(SurfImagePng, EncodedImagesReadBackInPillow) {
    if (!python_ready()) GTEST_SKIP() << "Debian python3-pil is not installed";
    std::mt19937 rng(99);
    struct {
        const char* name;
        int w, h, format;
    } cases[] = {
        {"enc_rgb565", 7, 5, SURF_FMT_RGB565}, {"enc_argb", 9, 4, SURF_FMT_ARGB8888}, {"enc_a8", 65, 3, SURF_FMT_A8}};
    std::string names;
    for (auto c : cases) {
        surf_image* img = surf_image_create(c.w, c.h, c.format);
        ASSERT_NE(img, nullptr);
        bytes want;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // Goes through the stride, as rows carry padding. The 65-pixel A8 case has a
                // stride of 128, so an encoder that wrote the padding would produce wrong rows.
                uint8_t* row = static_cast<uint8_t*>(img->pixels) + y * img->stride;
                const uint32_t v = rng();
                if (c.format == SURF_FMT_RGB565) {
                    const uint16_t p = uint16_t(v);
                    reinterpret_cast<uint16_t*>(row)[x] = p;
                    // The encoder is expected to widen by repeating the top bits, so full 5-bit or
                    // 6-bit values become 255. Red 16 gives 16 << 3 | 16 >> 2 = 132.
                    const uint32_t r5 = p >> 11, g6 = p >> 5 & 63, b5 = p & 31;
                    want.insert(want.end(), {uint8_t(r5 << 3 | r5 >> 2), uint8_t(g6 << 2 | g6 >> 4),
                                             uint8_t(b5 << 3 | b5 >> 2), 255});
                } else if (c.format == SURF_FMT_ARGB8888) {
                    reinterpret_cast<uint32_t*>(row)[x] = v;
                    want.insert(want.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)});
                } else {
                    row[x] = uint8_t(v);
                    // Coverage is expected to come out as white pixels carrying that alpha,
                    // whatever the reader makes of the colour.
                    want.insert(want.end(), {255, 255, 255, uint8_t(v)});
                }
            }
        size_t len = 0;
        uint8_t* png = surf_image_encode_png(img, &len);
        ASSERT_NE(png, nullptr);
        // The PNG signature alone takes 8 bytes, so anything worth checking is longer.
        ASSERT_GT(len, 8u);
        write_file(dir / (std::string(c.name) + ".png"), png, len);
        write_file(dir / (std::string(c.name) + ".rgba"), want.data(), want.size());
        // Each name brings its own leading space, so the list can be appended directly to the
        // directory argument.
        names += std::string(" ") + c.name;
        // ARGB8888 is the one case of the three whose pixels come back unchanged, since the
        // decoder returns that format with the same 8 bits per channel.
        if (c.format == SURF_FMT_ARGB8888) {  // and our own decoder gives the pixels back
            surf_image* back = surf_image_decode_png(png, len);
            ASSERT_NE(back, nullptr);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) EXPECT_EQ(pixel(back, x, y), pixel(img, x, y));
            surf_image_free(back);
        }
        // The encoder's buffer has its own release function; surf_image_free is for images.
        surf_png_free(png);
        surf_image_free(img);
    }
    // The script exits with 1 when any of the images differs and prints their names, so one status
    // covers all three files.
    EXPECT_EQ(run_script("check " + dir.string() + names), 0);
}

TEST_F(SurfImagePng, EncodeBasicsAndRefusals) {
    surf_image* img = surf_image_create(1, 1, SURF_FMT_RGB565);
    *static_cast<uint16_t*>(img->pixels) = 0xF800;
    size_t len = 0;
    uint8_t* png = surf_image_encode_png(img, &len);
    ASSERT_NE(png, nullptr);
    surf_image* back = surf_image_decode_png(png, len);
    ASSERT_NE(back, nullptr);
    // Red 31 becomes 255 and not 248, which shows the encoder filling the low bits, unlike the
    // plain shifts of a pixel read.
    EXPECT_EQ(pixel(back, 0, 0), 0xFFFF0000u);  // RGBA (255, 0, 0, 255)
    EXPECT_EQ(back->opaque, 1);
    surf_png_free(png);
    surf_image_free(back);
    surf_image_free(img);
    // Has a plausible size but no pixels, so the encoder must check the pointer and not trust the
    // sides.
    surf_image none{nullptr, 4, 4, 64, SURF_FMT_RGB565, 1, 0};
    EXPECT_EQ(surf_image_encode_png(&none, &len), nullptr);
    EXPECT_EQ(surf_image_encode_png(nullptr, &len), nullptr);
    // len still held the size of the earlier PNG, so a refusal has to reset it to 0.
    EXPECT_EQ(len, 0u);
}

// --- Malformed and foreign input ---------------------------------------------

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// PNG stores integers with the high byte first, so 0x01020304 is written as 1, 2, 3, 4.
void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// The first byte is widened to unsigned before the shift, because a value of 0x80 or more shifted
// by 24 does not fit a signed int.
uint32_t get_be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Rewrites the CRC of every chunk whose length fits in the data.
void fix_crcs(bytes& d) {
    // Chunks begin after the 8-byte signature.
    size_t pos = 8;
    // 12 bytes is the smallest chunk: a length, a type and a CRC of 4 bytes each around no data.
    while (pos + 12 <= d.size()) {
        const uint32_t len = get_be32(&d[pos]);
        // The loop condition keeps the subtraction from wrapping. A length that runs past the end
        // leaves no way to find the next chunk, so the rest stays as it is.
        if (len > d.size() - pos - 12) break;
        // The CRC covers the type and the data but not the length, hence len + 4 bytes from pos +
        // 4. The check value is stored right behind them.
        put_be32(&d[pos + 8 + len], crc32(&d[pos + 4], len + 4));
        pos += 12 + len;
    }
}

// A PNG with stored (uncompressed) deflate blocks, so tests can make any
// header and any amount of image data.
bytes make_png(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, uint8_t interlace, const bytes& raw,
               const bytes& plte = {}, const bytes& trns = {}) {
    bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Appends one chunk: length, type, data, then the CRC over type and data.
    auto chunk = [&](const char* type, const bytes& data) {
        size_t at = out.size();
        // The buffer is grown first and addressed by index afterwards, since a resize may move it
        // and leave older pointers dangling.
        out.resize(at + 12 + data.size());
        put_be32(&out[at], uint32_t(data.size()));
        std::memcpy(&out[at + 4], type, 4);
        // IEND has no data, and the guard keeps memcpy from being handed the null pointer an empty
        // vector may return.
        if (!data.empty()) std::memcpy(&out[at + 8], data.data(), data.size());
        put_be32(&out[at + 8 + data.size()], crc32(&out[at + 4], data.size() + 4));
    };
    // Starts as zeros, so the compression and filter method bytes at 10 and 11 keep the value 0
    // that PNG defines for both.
    bytes ihdr(13);
    put_be32(&ihdr[0], w);
    put_be32(&ihdr[4], h);
    ihdr[8] = depth, ihdr[9] = colour, ihdr[12] = interlace;
    chunk("IHDR", ihdr);
    if (!plte.empty()) chunk("PLTE", plte);
    if (!trns.empty()) chunk("tRNS", trns);
    // The two-byte zlib header. Read as one number, 0x7801 is 30721 = 31 * 991, and zlib requires
    // a multiple of 31.
    bytes z = {0x78, 0x01};
    size_t i = 0;
    // The loop runs at least once, so even empty image data gets a final block and the stream
    // stays well formed.
    do {
        // A stored block keeps its length in 16 bits, so longer data is split into several blocks.
        const size_t n = std::min<size_t>(65535, raw.size() - i);
        // The low bit marks the last block and the next two bits are 0 for a stored one. The
        // length must start on a byte boundary, so the header fills a whole byte.
        z.push_back(i + n == raw.size() ? 1 : 0);
        // The length comes low byte first, followed by its complement, which a decoder uses to
        // check it. For 5 bytes this writes 05 00 FA FF.
        z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + ptrdiff_t(i), raw.begin() + ptrdiff_t(i + n));
        i += n;
    } while (i < raw.size());
    // The Adler-32 of the raw data closes the stream, with b ahead of a and high bytes first. For
    // the bytes 0, 0x28, 0x28, 0x28, 0x28 the sums end at a = 161 and b = 405, written as 01 95 00
    // A1.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    z.insert(z.end(), {uint8_t(b >> 8), uint8_t(b), uint8_t(a >> 8), uint8_t(a)});
    chunk("IDAT", z);
    chunk("IEND", {});
    return out;
}

// Filtered scanlines of random content (filter types 0..4) for an image,
// following the seven interlace passes when asked.
bytes random_scanlines(std::mt19937& rng, uint32_t w, uint32_t h, int bits_per_pixel, bool interlace) {
    // Each row gives a pass's first column, first row, column step and row step. An image without
    // interlacing is handled as one pass that takes everything.
    static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const int whole[1][4] = {{0, 0, 1, 1}};
    bytes raw;
    const int(*p)[4] = interlace ? passes : whole;
    for (int i = 0; i < (interlace ? 7 : 1); ++i) {
        // Rounds up the number of columns a pass picks: for w = 9, the second pass starts at 4
        // with step 8 and gets (9 - 4 + 7) / 8 = 1. The comparison comes first because w is
        // unsigned and the difference would wrap for narrow images.
        const uint32_t pw = w > uint32_t(p[i][0]) ? (w - p[i][0] + p[i][2] - 1) / p[i][2] : 0;
        const uint32_t ph = h > uint32_t(p[i][1]) ? (h - p[i][1] + p[i][3] - 1) / p[i][3] : 0;
        // A pass without pixels adds nothing, not even filter bytes. An extra byte here would
        // shift all the later passes.
        if (!pw || !ph) continue;
        for (uint32_t y = 0; y < ph; ++y) {
            // Each row starts with its filter type. Staying within 0 to 4 keeps the data valid, so
            // a refusal in a test comes from the damage done on purpose.
            raw.push_back(uint8_t(rng() % 5));
            // Rows are padded to whole bytes: 11 pixels of 4 bits are 44 bits and take 6 bytes.
            for (uint32_t k = 0; k < (pw * bits_per_pixel + 7) / 8; ++k) raw.push_back(uint8_t(rng()));
        }
    }
    return raw;
}

// Five small valid files that reach different decoder paths: RGBA plain and interlaced, a 4-bit
// palette with transparency, 16-bit grey interlaced and 2-bit grey. The size, depth and interlace
// flag are given twice, to the header and to the scanlines, and must agree or the file is no
// longer valid.
bytes seed_png(std::mt19937& rng, int which) {
    switch (which) {
        case 0: return make_png(6, 5, 8, 6, 0, random_scanlines(rng, 6, 5, 32, false));
        case 1: return make_png(9, 7, 8, 6, 1, random_scanlines(rng, 9, 7, 32, true));
        case 2: {
            // Sixteen colours cover all 4-bit indices, so random pixels never point outside the
            // palette. Ten alpha values leave the last six colours at the default of fully opaque.
            bytes plte(16 * 3), trns(10);
            for (auto& v : plte) v = uint8_t(rng());
            for (auto& v : trns) v = uint8_t(rng());
            return make_png(11, 4, 4, 3, 0, random_scanlines(rng, 11, 4, 4, false), plte, trns);
        }
        case 3: return make_png(5, 9, 16, 0, 1, random_scanlines(rng, 5, 9, 16, true));
        default: return make_png(13, 3, 2, 0, 0, random_scanlines(rng, 13, 3, 2, false));
    }
}

// Shows that the undamaged seeds are accepted. Without this, the refusal tests built on them could
// pass simply because the seeds were already invalid.
TEST_F(SurfImagePng, SeedsDecode) {
    std::mt19937 rng(5);
    for (int i = 0; i < 5; ++i) {
        bytes png = seed_png(rng, i);
        surf_image* img = surf_image_decode_png(png.data(), png.size());
        EXPECT_NE(img, nullptr) << "seed " << i;
        surf_image_free(img);
    }
}

TEST_F(SurfImagePng, RefusesForeignFormats) {
    // A 1 x 1 24-bit BMP and a 1 x 1 GIF: stb could read both, PNG input must not.
    const bytes bmp = {'B', 'M', 58,   0,    0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40,   0, 0, 0, 1,    0,
                       0,   0,   1,    0,    0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,    0, 0, 0, 0x13, 0x0B,
                       0,   0,   0x13, 0x0B, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0xFF, 0, 0, 0};
    // The literal is split before the D because a hex escape takes in as many hex digits as follow
    // it: "\x02D" would be the single byte 0x2D.
    const char gif[] =
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
        "D\x01\x00;";
    const bytes jpeg_head = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    EXPECT_EQ(surf_image_decode_png(bmp.data(), bmp.size()), nullptr);
    // The literal's closing zero byte is not part of the file, hence the minus one.
    EXPECT_EQ(surf_image_decode_png(reinterpret_cast<const uint8_t*>(gif), sizeof gif - 1), nullptr);
    EXPECT_EQ(surf_image_decode_png(jpeg_head.data(), jpeg_head.size()), nullptr);
    // A null pointer with a non-zero length must be refused before anything is read.
    EXPECT_EQ(surf_image_decode_png(nullptr, 100), nullptr);
    EXPECT_EQ(surf_image_decode_png_a8(bmp.data(), bmp.size()), nullptr);
}

TEST_F(SurfImagePng, EveryTruncationAndEveryBitFlipFails) {
    std::mt19937 rng(11);
    // Seed 2 holds a palette, transparency and image data, so cuts and flips hit each of these
    // chunks.
    bytes png = seed_png(rng, 2);
    // The longest prefix lacks just the last byte of the IEND checksum, and even that must fail.
    for (size_t n = 0; n < png.size(); ++n) {
        surf_image* img = surf_image_decode_png(png.data(), n);
        ASSERT_EQ(img, nullptr) << "prefix of " << n << " bytes";
    }
    // Flips one bit in each byte after the signature. A flip in a type, data or CRC breaks the
    // checksum, which catches any single-bit change, while a flip in a length moves the place
    // where the CRC is looked for.
    for (size_t i = 8; i < png.size(); ++i) {
        bytes bad = png;
        bad[i] ^= uint8_t(1u << (i % 8));
        surf_image* img = surf_image_decode_png(bad.data(), bad.size());
        ASSERT_EQ(img, nullptr) << "bit flip at byte " << i;
    }
    // A byte of bad data with its checksum fixed up still fails when the
    // data cannot inflate.
    bytes broken = png;
    // Adds up the signature, an IHDR of 12 + 13, a PLTE of 12 + 48, a tRNS of 12 + 10, and the
    // IDAT length and type, which makes 123. The sizes are those of seed 2 and must change with
    // it.
    const size_t idat = 8 + 25 + 12 + 48 + 12 + 10 + 8;  // IHDR, PLTE, tRNS, then IDAT data
    // Stops the test if the offset no longer points at the image data, since the edit below would
    // then damage something else.
    ASSERT_EQ(std::memcmp(&broken[idat - 4], "IDAT", 4), 0);
    // The first block header follows the two zlib header bytes. 0x07 sets the final bit and both
    // type bits, and type 3 is reserved in deflate.
    broken[idat + 2] = 0x07;  // an invalid block type
    fix_crcs(broken);
    EXPECT_EQ(surf_image_decode_png(broken.data(), broken.size()), nullptr);
    // Bytes after IEND are ignored.
    bytes tail = png;
    tail.insert(tail.end(), {1, 2, 3});
    surf_image* img = surf_image_decode_png(tail.data(), tail.size());
    EXPECT_NE(img, nullptr);
    surf_image_free(img);
}

TEST_F(SurfImagePng, DamagedCompressedDataWithRightCrcsFails) {
    // A 4 x 1 grey image in a stored deflate block: changing one data byte
    // keeps the stream inflatable and the chunk CRCs are made right again,
    // so only the stream's Adler-32 shows the damage.
    const bytes good = make_png(4, 1, 8, 0, 0, {0, 0x28, 0x28, 0x28, 0x28});
    // The undamaged file must decode first, or the refusals below would prove nothing.
    surf_image* img = surf_image_decode_png(good.data(), good.size());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(static_cast<const uint32_t*>(img->pixels)[1], 0xFF282828u);
    surf_image_free(img);
    // The offset is 48 and points at the row's filter byte, so data + 2 is the second sample and
    // data + 4 the fourth.
    const size_t data = 8 + 25 + 8 + 2 + 5;  // IHDR, IDAT header, zlib header, stored block header
    // Counting back from the end passes the 12 bytes of IEND and the 4-byte IDAT CRC, and lands on
    // the last byte of the Adler-32.
    for (size_t at : {data + 2, data + 4, good.size() - 12 - 4 - 1}) {  // two samples, then the checksum itself
        bytes bad = good;
        bad[at] ^= 0xFF;
        // Without this the chunk CRC would reject the file first and the stream's own checksum
        // would never be tested.
        fix_crcs(bad);
        EXPECT_EQ(surf_image_decode_png(bad.data(), bad.size()), nullptr) << at;
        EXPECT_EQ(surf_image_decode_png_a8(bad.data(), bad.size()), nullptr) << at;
    }
}

TEST_F(SurfImagePng, SideLimitAndSizes) {
    // The widest allowed image decodes; one more pixel is refused before decoding.
    std::mt19937 rng(3);
    bytes wide = make_png(32767, 1, 8, 0, 0, random_scanlines(rng, 32767, 1, 8, false));
    surf_image* img = surf_image_decode_png_a8(wide.data(), wide.size());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->w, 32767);
    // 32767 bytes per row round up to 32768, so the stride is allowed to be larger than the
    // longest side.
    EXPECT_EQ(img->stride, 32768);
    surf_image_free(img);
    // One past the limit, the largest value PNG allows, and zero. The image data still belongs to
    // the 32767-wide file, so just the header changes.
    for (uint32_t w : {32768u, 0x7FFFFFFFu, 0u}) {
        bytes big = wide;
        // The width is the first field of IHDR, at 8 bytes of signature + 4 of length + 4 of type
        // = 16.
        put_be32(&big[16], w);
        fix_crcs(big);
        EXPECT_EQ(surf_image_decode_png(big.data(), big.size()), nullptr) << w;
    }
    // Huge sides with a few bytes of data cannot be a real image.
    bytes tiny = make_png(30000, 30000, 8, 6, 0, bytes(64, 0));
    // Both sides are within the limit, but the rows would need 30000 * 120001 bytes, about 3.6 GB,
    // against 64 supplied. A decoder that allocates from the header alone would ask for all of it.
    EXPECT_EQ(surf_image_decode_png(tiny.data(), tiny.size()), nullptr);
    // A length beyond what the decoder can address is refused before reading.
    bytes ok = seed_png(rng, 0);
    // The buffer is far smaller than the length claims, so a decoder that relied on the length
    // would run off its end.
    EXPECT_EQ(surf_image_decode_png(ok.data(), size_t(1) << 40), nullptr);
    // Nothing is decoded while the engine is stopped.
    surf_deinit();
    // The data itself is valid. A stopped engine has no backend to take pixel memory from, so the
    // result has to be null and not a crash.
    EXPECT_EQ(surf_image_decode_png(ok.data(), ok.size()), nullptr);
}

// Random mutations of valid files, half of them with their checksums made
// right again so the mutation reaches the decoder itself.
TEST_F(SurfImagePng, MutationFuzz) {
    // The fixed seed makes all 20000 rounds repeatable, so a failing round can be reached again.
    // Adding or removing a call to rng changes all the mutations after it.
    std::mt19937 rng(20240601);
    std::vector<bytes> seeds;
    for (int i = 0; i < 5; ++i) seeds.push_back(seed_png(rng, i));
    surf_image* enc = surf_image_create(7, 6, SURF_FMT_ARGB8888);
    // Seven pixels take 28 bytes and the stride is 64, so a row is 16 words apart. i % 7 is the
    // column and i / 7 the row.
    for (int i = 0; i < 42; ++i) static_cast<uint32_t*>(enc->pixels)[i % 7 + (i / 7) * 16] = rng();
    size_t len = 0;
    uint8_t* png = surf_image_encode_png(enc, &len);
    // Copies the encoder's buffer, which is released on the next line. This seed adds the engine's
    // own compressed output to the stored blocks of the other five.
    seeds.emplace_back(png, png + len);
    surf_png_free(png);
    surf_image_free(enc);

    int decoded = 0;
    for (int iter = 0; iter < 20000; ++iter) {
        // Works on a copy, so edits do not pile up from one round to the next.
        bytes d = seeds[rng() % seeds.size()];
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits && !d.empty(); ++e) {
            // Positions start at 8, which leaves the signature intact so that files are not turned
            // away at the first check. When 8 bytes or fewer remain, the result is 8, past the
            // end, and so each case guards its use of the position.
            const size_t at = 8 + rng() % (d.size() > 8 ? d.size() - 8 : 1);
            switch (rng() % 6) {
                case 0:
                    if (at < d.size()) d[at] ^= uint8_t(1u << (rng() % 8));
                    break;
                case 1:
                    if (at < d.size()) d[at] = uint8_t(rng());
                    break;
                case 2: {
                    // Values at the ends and the middle of a byte's range, which random bytes
                    // would hit less often in lengths and sizes.
                    static const uint8_t special[] = {0, 0xFF, 0x7F, 0x80, 1, 0xFE};
                    if (at < d.size()) d[at] = special[rng() % 6];
                    break;
                }
                // Cuts the tail off. The position is at least 8, so the signature survives this as
                // well.
                case 3: d.resize(std::min(d.size(), at)); break;
                case 4: {
                    // The length is limited to what lies behind the clamped position, so the erase
                    // cannot run past the end.
                    const size_t n = std::min<size_t>(rng() % 16, d.size() - std::min(at, d.size()));
                    d.erase(d.begin() + ptrdiff_t(std::min(at, d.size())),
                            d.begin() + ptrdiff_t(std::min(at, d.size()) + n));
                    break;
                }
                default: {
                    // The loop condition guarantees a non-empty buffer here, so the modulo never
                    // divides by zero.
                    const size_t from = rng() % d.size(), n = std::min<size_t>(rng() % 32, d.size() - from);
                    // The piece is copied out first, because inserting a vector's own range into
                    // itself would use iterators that the insert invalidates.
                    bytes slice(d.begin() + ptrdiff_t(from), d.begin() + ptrdiff_t(from + n));
                    d.insert(d.begin() + ptrdiff_t(std::min(at, d.size())), slice.begin(), slice.end());
                    break;
                }
            }
        }
        // Taking both paths keeps the chunk checks and the code behind them under test.
        if (rng() & 1) fix_crcs(d);
        // Three rounds out of four decode to ARGB8888 and the fourth to A8.
        surf_image* img =
            (iter & 3) ? surf_image_decode_png(d.data(), d.size()) : surf_image_decode_png_a8(d.data(), d.size());
        if (img) {
            ++decoded;
            // A mutated header may change the size, so no exact sides are expected. Whatever is
            // accepted still has to lie within the limits that a decoded image promises.
            ASSERT_GT(img->w, 0);
            ASSERT_GT(img->h, 0);
            ASSERT_LE(img->w, 32767);
            unsigned sum = 0;  // touch every pixel
            const auto* p = static_cast<const uint8_t*>(img->pixels);
            // Reads h * stride bytes, so a buffer smaller than its fields claim is caught when the
            // test runs under a memory checker. The product is formed in size_t, as large sides
            // could overflow an int.
            for (size_t i = 0; i < size_t(img->h) * size_t(img->stride); ++i) sum += p[i];
            (void)sum;
            surf_image_free(img);
        }
    }
    // Guards against a run in which each mutation is refused, which would leave the checks on
    // accepted images unused.
    EXPECT_GT(decoded, 0) << "no mutation reached a successful decode";
}

}  // namespace
