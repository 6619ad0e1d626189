"""Shared by the pixel-effect tests: a minimal image-protocol object and the
integer lattice hash both effects build their noise on."""
import numpy as np


class Img(bytearray):
    """A minimal image-protocol object: RGB565 rows of `stride` bytes."""

    def __init__(self, w, h, stride=None, size=None, fill=0):
        stride = 2 * w if stride is None else stride
        super().__init__(bytes([fill]) * (stride * h if size is None else size))
        self.w, self.h, self.stride, self.format = w, h, stride, 0
        self.flushes = 0

    def flush(self):
        self.flushes += 1

    def view(self):
        return np.ndarray((self.h, self.w), dtype=np.uint16, buffer=self, strides=(self.stride, 2))

    def pixels(self):
        return self.view().copy()

    @classmethod
    def of(cls, px, stride=None):
        img = cls(px.shape[1], px.shape[0], stride)
        img.view()[:] = px
        return img


def lattice_hash(i, j):
    h = i * np.uint32(374761393) + j * np.uint32(668265263)
    h ^= h >> np.uint32(13)
    h *= np.uint32(1274126177)
    h ^= h >> np.uint32(16)
    return h
