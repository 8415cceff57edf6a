#!/usr/bin/env python3
"""Journeys through the settings window, on the desk and helpers of journeys.py.

Usage: settings_journeys.py <program> <screens folder> <journey>
"""

import http.server
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, check_output, journeys_main, wait_until  # noqa: E402
from journeys import MainWindow, quit_clean  # noqa: E402

SETTINGS_TITLE = "Settings"
# Places in the 600 x 340 dialog: the agent panel starts at (154, 12); the key field is its
# fifth row, the keychain note the first line under it; Save sits at the bottom right.
KEY_FIELD = (244 + 4, 140 + 4, 344 - 8, 28 - 8)
KEYCHAIN_NOTE = (244, 176, 344, 16)
SAVE, CANCEL = (543, 313), (445, 313)
KEY = "sk-journey-secret-4711"
OTHER_KEY = "xx-yyyyyyy-zzzzzz-0000"  # as long as KEY


class ModelServer:
    """The Anthropic model list on 127.0.0.1; records the key of every list request."""

    def __init__(self):
        self.keys, self.lock = [], threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *arguments):
                pass

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                if not path.endswith("/v1/models"):
                    body, status = b'{"error":{"message":"not found"}}', 404
                else:
                    with server.lock:
                        server.keys.append(self.headers.get("x-api-key", ""))
                    models = [{"type": "model", "id": "claude-sonnet-4-6", "display_name": "Claude Sonnet 4.6"}]
                    body = json.dumps({"data": models, "has_more": False, "first_id": "claude-sonnet-4-6",
                                       "last_id": "claude-sonnet-4-6"}).encode()
                    status = 200
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    @property
    def base_url(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}/v1"

    def keys_seen(self):
        with self.lock:
            return list(self.keys)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Keyring:
    """A session bus of its own with GNOME Keyring's Secret Service on it, unlocked, its
    keyrings in the journey's home."""

    def __init__(self, desk):
        home = os.path.join(desk.work, "home")
        runtime = os.path.join(desk.work, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_RUNTIME_DIR=runtime)
        address = "unix:path=" + os.path.join(desk.work, "bus")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address=" + address, "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            self.bus.kill()
            raise JourneyFailed("no session bus")
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.keyring.stdin.write(b"journey-password")
        self.keyring.stdin.close()
        # The daemon answers once it owns the Secret Service's name on the bus.
        wait_until("the keyring on the bus", lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            env=env, capture_output=True, text=True).stdout.strip().endswith("true"), timeout=10)

    def close(self):
        for process in (self.keyring, self.bus):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()


def write_settings(desk, base_url):
    folder = os.path.join(desk.work, "home", ".config", "DOR EZ")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "DOR EZ.settings"), "w") as settings:
        settings.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                       '  <VALUE name="providerId" val="anthropic"/>\n'
                       f'  <VALUE name="agentBaseUrl.anthropic" val="{base_url}"/>\n'
                       '</PROPERTIES>\n')
    # Only the key typed into the settings counts here.
    for name in ("ANTHROPIC_API_KEY", "OPENAI_API_KEY"):
        desk.env.pop(name, None)


def settings_text(desk):
    with open(os.path.join(desk.work, "home", ".config", "DOR EZ", "DOR EZ.settings"), encoding="utf-8") as settings:
        return settings.read()


def start(desk):
    desk.start()
    main = MainWindow(desk)
    desk.wait_for_stillness("the window drawn", (main.x, main.y, main.width, main.height))
    return main


def restart(desk):
    """Ctrl+Q, and the program once more on the same home (and keyring, if any)."""
    quit_clean(desk)
    check_output(desk.output())
    desk.log.close()
    return start(desk)


def open_settings(desk):
    """Ctrl+, opens the settings window; its region on the screen once drawn."""
    for attempt in (1, 2):
        desk.key("ctrl+comma")
        try:
            x, y, width, height = desk.window(SETTINGS_TITLE, timeout=8 * attempt)
            break
        except JourneyFailed:
            # A key right after a window appeared is now and then lost under Xvfb.
            if attempt == 2:
                raise
    if (width, height) != (600, 340):
        raise JourneyFailed(f"the settings window is {width} x {height}")
    desk.wait_for_stillness("the settings drawn", (x, y, width, height))
    return x, y


def region(origin, box):
    return origin[0] + box[0], origin[1] + box[1], box[2], box[3]


def type_key_masked(desk, origin):
    """Types KEY into the key field and checks that it shows no character of it: another key of
    the same length looks the same there."""
    field = region(origin, KEY_FIELD)
    desk.click(field[0] + field[2] // 2, field[1] + field[3] // 2)
    empty = desk.picture().crop(*field)
    desk.type(OTHER_KEY)
    other = desk.wait_for_change("the other key in the field", field, empty)
    # On a busy machine two pictures may lie a blink of the caret apart.
    other = desk.wait_for_stillness("the other key drawn", field, threshold=0.01)
    desk.key("ctrl+a")
    desk.type(KEY)
    # Only the caret's blink may differ.
    typed = desk.wait_for_return("the key drawn as bullets", field, other, threshold=0.01)
    desk.shot("key-typed")
    if not typed.differs_from(empty, 0.01):
        raise JourneyFailed("the key field shows nothing typed")
    desk.key("Return")


def press_closing(desk, origin, button):
    """Clicks a button of the dialog that closes it, and waits for the window to go."""
    target = origin[0] + button[0], origin[1] + button[1]
    desk.click(*target)
    try:
        desk.window_gone(SETTINGS_TITLE, timeout=4)
    except JourneyFailed:
        # On a busy machine a click is now and then lost before the program sees it; a hand
        # would click again.
        desk.click(*target)
        desk.window_gone(SETTINGS_TITLE)


def cancel(desk, origin):
    press_closing(desk, origin, CANCEL)


def save(desk, origin):
    press_closing(desk, origin, SAVE)


def api_key_across_restarts(desk):
    """Settings > Agent: a key typed in shows as bullets and reaches the provider's model list.
    Without a Secret Service the panel says the key is kept for this session only, and after a
    restart it is gone; with GNOME Keyring answering on the session bus, a restart still has it.
    The settings file never holds it."""
    models = ModelServer()
    keyring = None
    try:
        write_settings(desk, models.base_url)

        # No Secret Service.
        start(desk)
        origin = open_settings(desk)
        session_note = desk.shot("session-only").crop(*region(origin, KEYCHAIN_NOTE))
        type_key_masked(desk, origin)
        wait_until("the model list asked with the typed key", lambda: KEY in models.keys_seen())
        save(desk, origin)
        if KEY in settings_text(desk):
            raise JourneyFailed("the settings file holds the key")

        restart(desk)
        asked = len(models.keys_seen())
        origin = open_settings(desk)
        desk.shot("session-ended")
        time.sleep(2)  # time for a fetch, were there a key
        if KEY in models.keys_seen()[asked:]:
            raise JourneyFailed("the key outlived the session without a keyring")

        # GNOME Keyring on a session bus of its own.
        cancel(desk, origin)
        quit_clean(desk)
        check_output(desk.output())
        desk.log.close()
        keyring = Keyring(desk)
        desk.session_bus = keyring.address
        start(desk)
        origin = open_settings(desk)
        keyring_note = desk.shot("keyring").crop(*region(origin, KEYCHAIN_NOTE))
        if not keyring_note.differs_from(session_note):
            raise JourneyFailed("the keychain note reads the same with and without a keyring")
        type_key_masked(desk, origin)
        save(desk, origin)

        restart(desk)
        asked = len(models.keys_seen())
        origin = open_settings(desk)
        wait_until("the model list asked with the remembered key", lambda: KEY in models.keys_seen()[asked:])
        desk.wait_for_stillness("the models listed", region(origin, (0, 0, 600, 340)))
        desk.shot("remembered")
        if KEY in settings_text(desk):
            raise JourneyFailed("the settings file holds the key")
        cancel(desk, origin)
        quit_clean(desk)
    finally:
        models.close()
        if keyring is not None:
            keyring.close()


JOURNEYS = {journey.__name__: journey for journey in (api_key_across_restarts,)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
