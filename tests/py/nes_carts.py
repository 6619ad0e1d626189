"""iNES images built by the c_nes tests."""

RTI_AT = 0xBFF0  # offset $3FF0 of the one 16 KB bank


def cart(program, flags6=0, nmi=None, chr_units=0, header_extra=b""):
    """A mapper-0 image with one 16 KB PRG bank: the program at $8000 (mirrored at
    $C000), reset at $8000, IRQ at an RTI, NMI at `nmi` or the RTI."""
    header = bytes([0x4E, 0x45, 0x53, 0x1A, 1, chr_units, flags6, 0]) + header_extra
    header = header.ljust(16, b"\0")
    prg = bytearray(16384)
    prg[: len(program)] = bytes(program)
    prg[0x3FF0] = 0x40
    for at, to in ((0x3FFA, nmi or RTI_AT), (0x3FFC, 0x8000), (0x3FFE, RTI_AT)):
        prg[at], prg[at + 1] = to & 0xFF, to >> 8
    return header + bytes(prg) + bytes(8192 * chr_units)


class FrameImage(bytearray):
    """The smallest image c_nes.frame takes: 256 x 224 RGB565, flush does nothing."""

    def __init__(self):
        super().__init__(512 * 224)
        self.w, self.h, self.stride, self.format = 256, 224, 512, 0

    def flush(self):
        pass


def assemble(org, items):
    """A hand-assembled 6502 program at `org` and its labels: ints are bytes,
    "name:" marks a label, ("rel", name) is a branch offset to it and ("abs", name)
    its address (a name may also be a number)."""
    labels, at = {}, org
    for item in items:
        if isinstance(item, str):
            labels[item.rstrip(":")] = at
        else:
            at += 1 if isinstance(item, int) or item[0] == "rel" else 2
    out = bytearray()
    for item in items:
        if isinstance(item, str):
            continue
        if isinstance(item, int):
            out.append(item)
            continue
        kind, name = item
        target = labels[name] if isinstance(name, str) else name
        if kind == "rel":
            offset = target - (org + len(out) + 1)
            assert -128 <= offset < 128, name
            out.append(offset & 0xFF)
        else:
            out += bytes((target & 0xFF, target >> 8))
    return bytes(out), labels


def banked_cart(mapper, code, nmi, prg_banks=2, chr_units=1):
    """An image of `mapper` with `prg_banks` 16 KB PRG banks: `code` at the start of
    the last 8 KB, which the banked boards show at $E000 from power-on; reset at
    $E000, NMI at `nmi`, IRQ at an RTI at $FFF0."""
    header = bytes([0x4E, 0x45, 0x53, 0x1A, prg_banks, chr_units, (mapper & 15) << 4, mapper & 0xF0])
    prg = bytearray(16384 * prg_banks)
    last = len(prg) - 0x2000
    assert len(code) < 0x1FF0
    prg[last: last + len(code)] = code
    prg[last + 0x1FF0] = 0x40
    for at, to in ((0x1FFA, nmi), (0x1FFC, 0xE000), (0x1FFE, 0xFFF0)):
        prg[last + at], prg[last + at + 1] = to & 0xFF, to >> 8
    return header.ljust(16, b"\0") + bytes(prg) + bytes(8192 * chr_units)
