"""A stand-in for a window manager's close button: a WM_DELETE_WINDOW client message, sent
through the system's Xlib with ctypes. No window manager runs on the journeys' displays, and one
that did would decide on its own when to map, move and focus windows."""

import ctypes
import ctypes.util

# The atoms a display with a window manager always has. JUCE only looks them up as it starts:
# on a bare display it finds none and then ignores the close message.
DESKTOP_ATOMS = (b"WM_PROTOCOLS", b"WM_TAKE_FOCUS", b"WM_DELETE_WINDOW", b"_NET_WM_PING", b"WM_CHANGE_STATE",
                 b"WM_STATE", b"_NET_WM_WINDOW_TYPE", b"_NET_WM_STATE", b"_NET_WM_STATE_HIDDEN")
CLIENT_MESSAGE = 33


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _xlib():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


class WindowManager:
    """Connected to the display from before the program starts until closed: the server forgets
    its atoms whenever its last client goes, so the connection holds them for the program."""

    def __init__(self, display_name):
        self.lib = _xlib()
        self.display = self.lib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise OSError(f"cannot open the display {display_name}")
        self.atoms = {name: self.lib.XInternAtom(self.display, name, 0) for name in DESKTOP_ATOMS}
        self.lib.XSync(self.display, 0)

    def close_window(self, window):
        """Asks the client owning window to close it, as a window manager's close button does."""
        event = _Event()
        event.client.type = CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = self.atoms[b"WM_PROTOCOLS"]
        event.client.format = 32
        event.client.data[0] = self.atoms[b"WM_DELETE_WINDOW"]
        event.client.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.lib.XSync(self.display, 0)

    def close(self):
        if self.display:
            self.lib.XCloseDisplay(self.display)
            self.display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
