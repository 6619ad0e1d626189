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
