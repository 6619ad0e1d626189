"""Real SDL events pushed into velko's own SDL library through ctypes, and a
virtual game controller."""
import ctypes
import struct

SDL = ctypes.CDLL("libSDL2-2.0.so.0")
SDL.SDL_GetWindowFromID.restype = ctypes.c_void_p
SDL.SDL_GetWindowSize.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
SDL.SDL_SetWindowSize.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
SDL.SDL_JoystickOpen.restype = ctypes.c_void_p
SDL.SDL_JoystickClose.argtypes = [ctypes.c_void_p]
SDL.SDL_JoystickSetVirtualButton.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint8]
SDL.SDL_JoystickSetVirtualAxis.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int16]

QUIT, WINDOWEVENT, KEYDOWN, TEXTINPUT = 0x100, 0x200, 0x300, 0x303
MOUSEMOTION, MOUSEBUTTONDOWN, MOUSEBUTTONUP, MOUSEWHEEL = 0x400, 0x401, 0x402, 0x403
KMOD_LSHIFT, KMOD_LCTRL = 0x1, 0x40
BUTTON_LEFT, BUTTON_RIGHT = 1, 3


def push(ev_type, fields=()):
    """fields: (struct format, offset, value) triples into the 56-byte event."""
    buf = ctypes.create_string_buffer(56)
    struct.pack_into("<I", buf, 0, ev_type)
    for fmt, offset, value in fields:
        struct.pack_into("<" + fmt, buf, offset, value)
    assert SDL.SDL_PushEvent(buf) == 1


def key(sym, scancode, mod=0):
    push(KEYDOWN, (("i", 16, scancode), ("i", 20, sym), ("H", 24, mod)))


def text(data):
    push(TEXTINPUT, (("31s", 12, data),))


def button(down, x, y, which_button=BUTTON_LEFT):
    push(MOUSEBUTTONDOWN if down else MOUSEBUTTONUP, (("B", 16, which_button), ("i", 20, x), ("i", 24, y)))


def motion(x, y):
    push(MOUSEMOTION, (("I", 16, 1), ("i", 20, x), ("i", 24, y)))


def wheel(dx, dy):
    push(MOUSEWHEEL, (("i", 16, dx), ("i", 20, dy)))


def quit_request():
    push(QUIT)


def window():
    for i in range(1, 16):
        w = SDL.SDL_GetWindowFromID(i)
        if w:
            return w
    raise RuntimeError("no SDL window")


def window_size():
    w, h = ctypes.c_int(), ctypes.c_int()
    SDL.SDL_GetWindowSize(window(), ctypes.byref(w), ctypes.byref(h))
    return w.value, h.value


def set_window_size(w, h):
    SDL.SDL_SetWindowSize(window(), w, h)


class VirtualJoystickDesc(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint16), ("type", ctypes.c_uint16), ("naxes", ctypes.c_uint16),
                ("nbuttons", ctypes.c_uint16), ("nhats", ctypes.c_uint16), ("vendor_id", ctypes.c_uint16),
                ("product_id", ctypes.c_uint16), ("padding", ctypes.c_uint16), ("button_mask", ctypes.c_uint32),
                ("axis_mask", ctypes.c_uint32), ("name", ctypes.c_char_p), ("userdata", ctypes.c_void_p),
                ("callbacks", ctypes.c_void_p * 6)]


# SDL's game-controller button and axis numbers.
BUTTON_A, BUTTON_B, BUTTON_BACK, BUTTON_START, DPAD_UP, DPAD_RIGHT = 0, 1, 4, 6, 11, 14
AXIS_LEFTX, AXIS_LEFTY = 0, 1


class VirtualController:
    """A game controller SDL sees as attached until detach()."""

    def __init__(self):
        desc = VirtualJoystickDesc(version=1, type=1, naxes=6, nbuttons=21, name=b"virtual pad")
        self.index = SDL.SDL_JoystickAttachVirtualEx(ctypes.byref(desc))
        assert self.index >= 0
        self.js = SDL.SDL_JoystickOpen(self.index)
        assert self.js

    def press(self, button, down=True):
        SDL.SDL_JoystickSetVirtualButton(self.js, button, 1 if down else 0)

    def axis(self, axis, value):
        SDL.SDL_JoystickSetVirtualAxis(self.js, axis, value)

    def detach(self):
        SDL.SDL_JoystickClose(self.js)
        assert SDL.SDL_JoystickDetachVirtual(self.index) == 0
