"""A stand-in for a window manager's close button: a WM_DELETE_WINDOW client message, sent
through the system's Xlib with ctypes. No window manager runs on most journeys' displays, as one
decides on its own when to map, move and focus windows; the journeys about how windows come up on
a desktop run a real one (Openbox below)."""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import time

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


class _Header(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int), ("display", ctypes.c_void_p)]


class _Created(ctypes.Structure):
    _fields_ = _Header._fields_ + [("parent", ctypes.c_ulong), ("window", ctypes.c_ulong), ("x", ctypes.c_int),
                                   ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)]


class _Configured(ctypes.Structure):
    _fields_ = _Header._fields_ + [("event", ctypes.c_ulong), ("window", ctypes.c_ulong), ("x", ctypes.c_int),
                                   ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)]


class _Reparented(ctypes.Structure):
    _fields_ = _Header._fields_ + [("event", ctypes.c_ulong), ("window", ctypes.c_ulong), ("parent", ctypes.c_ulong)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("header", _Header), ("created", _Created), ("configured", _Configured),
                ("reparented", _Reparented), ("pad", ctypes.c_long * 24)]


CREATE_NOTIFY, CONFIGURE_NOTIFY, REPARENT_NOTIFY = 16, 22, 21
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


# Xlib ends the process on a protocol error unless told otherwise: a window that went while it
# was looked at is no error here.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = _ERROR_HANDLER(lambda display, error: 0)


def _xlib():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XGetSelectionOwner.restype = ctypes.c_ulong
    lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    unsigned = ctypes.POINTER(ctypes.c_uint)
    lib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_int), unsigned, unsigned, unsigned, unsigned]
    lib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
    lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    lib.XPending.argtypes = [ctypes.c_void_p]
    lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
    return lib


class _Connection:
    """A connection of the journey's own to the display, open until closed."""

    def __init__(self, display_name):
        self.lib = _xlib()
        self.display = self.lib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise OSError(f"cannot open the display {display_name}")
        self.lib.XSetErrorHandler(_ignore_errors)

    def close(self):
        if self.display:
            self.lib.XCloseDisplay(self.display)
            self.display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class WindowManager(_Connection):
    """Connected to the display from before the program starts until closed: the server forgets
    its atoms whenever its last client goes, so the connection holds them for the program."""

    def __init__(self, display_name):
        super().__init__(display_name)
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

    def geometry(self, window):
        """The window's (x, y, width, height) on the screen, or None once it has gone. Unlike
        xdotool's, right for a window inside a window manager's frame."""
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        child = ctypes.c_ulong()
        window = int(window)
        if not self.lib.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                     ctypes.byref(width), ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth)):
            return None
        if not self.lib.XTranslateCoordinates(self.display, window, self.lib.XDefaultRootWindow(self.display), 0, 0,
                                              ctypes.byref(x), ctypes.byref(y), ctypes.byref(child)):
            return None
        return x.value, y.value, width.value, height.value


class FramingWatch(_Connection):
    """The size each top-level window had when a window manager took it into its frame: the
    size the desktop first shows it at. Watches the root window's children from when it is made
    until closed; read with framed_size."""

    def __init__(self, display_name):
        super().__init__(display_name)
        self.root = self.lib.XDefaultRootWindow(self.display)
        self.lib.XSelectInput(self.display, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        self.lib.XSync(self.display, 0)
        self.sizes = {}  # the latest size of each child of the root window
        self.framed = {}  # the size each had when it left the root window for a frame

    def _read_events(self):
        event = _Event()
        while self.lib.XPending(self.display):
            self.lib.XNextEvent(self.display, ctypes.byref(event))
            kind = event.header.type
            if kind == CREATE_NOTIFY:
                self.sizes[event.created.window] = (event.created.width, event.created.height)
            elif kind == CONFIGURE_NOTIFY and event.configured.event == self.root:
                self.sizes[event.configured.window] = (event.configured.width, event.configured.height)
            elif kind == REPARENT_NOTIFY and event.reparented.event == self.root and event.reparented.parent != self.root:
                self.framed.setdefault(event.reparented.window, self.sizes.get(event.reparented.window))

    def framed_size(self, window):
        """(width, height) of window when it was framed, or None while it has not been."""
        self._read_events()
        return self.framed.get(int(window))


class Openbox:
    """Openbox managing the display from before the program starts until closed: it frames,
    places and focuses windows, and it decides on every move or resize a program asks for once
    the window is mapped, as a user's desktop does."""

    def __init__(self, display_name, home):
        if shutil.which("openbox") is None:
            raise OSError("openbox is not installed (scripts/bootstrap installs it)")
        env = {k: v for k, v in os.environ.items() if k not in ("XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(DISPLAY=display_name, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.log = open(os.path.join(home, "openbox.log"), "wb")
        self.process = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self._wait_until_managing(display_name)

    def _wait_until_managing(self, display_name):
        """Waits until openbox owns the screen's window manager selection (WM_S0)."""
        with _Connection(display_name) as connection:
            selection = connection.lib.XInternAtom(connection.display, b"WM_S0", 0)
            deadline = time.monotonic() + 60
            while not connection.lib.XGetSelectionOwner(connection.display, selection):
                if self.process.poll() is not None:
                    raise OSError(f"openbox ended with status {self.process.returncode}")
                if time.monotonic() > deadline:
                    raise OSError("openbox did not take the display within 60 s")
                time.sleep(0.05)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
