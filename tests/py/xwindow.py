"""Driver-script pieces for tests of a real window under Xvfb: finding the
window of a child velko and sending it the window manager's close request.
WINDOW_TOOLS is source text that a driver script starts with."""
import textwrap

WINDOW_TOOLS = textwrap.dedent("""
    import ctypes, subprocess


    def find_window():
        \"\"\"The X id of the "Velko 2" window, or None.\"\"\"
        found = subprocess.run(["xdotool", "search", "--sync", "--class", "velko"],
                               capture_output=True, text=True, timeout=10)
        for wid in found.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout
            if name.strip() == "Velko 2":
                return int(wid)
        return None


    def close_request(window):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

        dpy = x11.XOpenDisplay(None)
        ev = ClientMessage()
        ev.type = 33  # ClientMessage
        ev.display = dpy
        ev.window = window
        ev.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.format = 32
        ev.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
        x11.XFlush(dpy)
""")
