#!/usr/bin/env python3
"""Journeys on a desktop: the program under a real window manager (Openbox), which frames its
windows and decides on every move and resize asked for once a window is mapped, while other
programs keep the processors busy.

Usage: desktop_journeys.py <program> <screens folder> <journey>
"""

import os
import struct
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_manager  # noqa: E402
from desk import JourneyFailed, journeys_main, wait_until  # noqa: E402
from dialog_journeys import ABOUT_SIZE, ABOUT_TITLE, open_about  # noqa: E402
from journeys import SAMPLE_RATE, quit_clean, start_with  # noqa: E402

# Busy loops beside the program: each ends by itself after LOAD_SECONDS, should the journey
# itself be ended before it stops them.
LOAD_SECONDS = 300
BUSY_LOOP = "import sys, time\nend = time.monotonic() + float(sys.argv[1])\nwhile time.monotonic() < end:\n    pass\n"

SURROUND_CHANNELS = 6
FILE_NAME = "surround.wav"


class Load:
    """A busy loop on each of count processors, for as long as the journey needs them."""

    def __init__(self, count):
        self.loops = [subprocess.Popen([sys.executable, "-c", BUSY_LOOP, str(LOAD_SECONDS)]) for _ in range(count)]

    def close(self):
        for loop in self.loops:
            loop.kill()
        for loop in self.loops:
            loop.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def write_surround_tone(path, seconds=1.0):
    """A 5.1 WAV with a quiet square wave in each channel: the Edit menu offers "Surround
    Mix..." for a file of more than two channels."""
    frames = int(seconds * SAMPLE_RATE)
    samples = bytearray()
    for n in range(frames):
        value = int(6000 * ((n * 2 // 100) % 2 * 2 - 1))
        samples += struct.pack("<" + "h" * SURROUND_CHANNELS, *([value] * SURROUND_CHANNELS))
    with wave.open(path, "wb") as out:
        out.setnchannels(SURROUND_CHANNELS)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(bytes(samples))


class Opening:
    """One of the program's dialog windows: how to open it, its title and the size its content
    gives it (the window has the window manager's title bar, none of its own)."""

    def __init__(self, name, title, size, open_it, times):
        self.name, self.title, self.size, self.open_it, self.times = name, title, size, open_it, times


def from_menu(menu, item):
    return lambda desk, main: main.choose(menu, item)


# The File menu: four items, a separator, Export Audio..., Record..., Close Tab, a separator,
# Settings..., a separator and Quit (a separator is half an item high). The Edit menu: Undo,
# Redo, a separator, four items, a separator, Select All, a separator and four items, the last
# Surround Mix....
OPENINGS = (
    # The export dialog's four rows of a WAV, 36 px each, over its 254 px of fixed parts.
    Opening("export", "Export Audio .* " + FILE_NAME.replace(".", "[.]"), (380, 4 * 36 + 254), from_menu("File", (4.5, 10.5)), 5),
    Opening("settings", "Settings", (600, 340), from_menu("File", (8.0, 10.5)), 3),
    Opening("record", "Record Audio", (360, 210), from_menu("File", (5.5, 10.5)), 3),
    Opening("about", ABOUT_TITLE, ABOUT_SIZE, lambda desk, main: open_about(desk, main), 2),
    # A row of 30 px for each channel, over 168 px of fixed parts.
    Opening("surround_mix", "Surround Mix .*", (480, SURROUND_CHANNELS * 30 + 168), from_menu("Edit", (12.5, 13.5)), 3),
)


def settled_window(desk, title, still=1.0, timeout=60.0):
    """The id and geometry of the window titled so, once its geometry has stayed the same for
    still seconds with the program idle: a window the window manager has not yet given the size
    it was asked for comes up at another one first."""
    seen = {"geometry": None, "since": None}

    def settled():
        desk.expect_running()
        windows = desk.windows_titled(title)
        geometry = desk.geometry(windows[-1]) if windows else None
        now = time.monotonic()
        if geometry is None or geometry != seen["geometry"]:
            seen.update(geometry=geometry, since=now)
            return None
        if now - seen["since"] < still or not desk.message_thread_asleep():
            return None
        return windows[-1], geometry

    return wait_until(f'the window "{title}" to settle', settled, timeout, 0.2)


def close_dialog(desk, manager, window, title):
    """Closes the dialog as its frame's close button does, and waits for it to go."""
    for attempt in (1, 2):
        manager.close_window(int(window))
        try:
            return desk.window_gone(title, timeout=10 * attempt)
        except JourneyFailed:
            # The close asked for before the program took the window's protocols: asked again.
            if attempt == 2:
                raise


def dialogs_open_at_their_size_under_load(desk):
    """Each of the program's dialog windows opened many times in a row under Openbox, with most
    processors busy: each opening is framed by the window manager at its content's size, and
    it settles there. (A window framed at another size shows so at first, and a window manager
    is free to keep it so, refusing the size asked for afterwards.)"""
    load_count = max(1, min(3, (os.cpu_count() or 2) - 1))
    with window_manager.FramingWatch(desk.display.name) as framing, \
            window_manager.Openbox(desk.display.name, desk.work), \
            window_manager.WindowManager(desk.display.name) as manager:
        desk.geometry = manager.geometry
        tone = os.path.join(desk.work, FILE_NAME)
        write_surround_tone(tone)
        main = start_with(desk, tone)
        wrong, count = [], 0
        with Load(load_count):
            for opening in OPENINGS:
                for turn in range(1, opening.times + 1):
                    opening.open_it(desk, main)
                    window, (x, y, width, height) = settled_window(desk, opening.title)
                    framed = framing.framed_size(window)
                    count += 1
                    if framed != opening.size or (width, height) != opening.size:
                        framed_text = f"{framed[0]} x {framed[1]}" if framed else "never"
                        wrong.append(f"{opening.name} {turn}: framed at {framed_text}, settled at {width} x {height} at ({x}, {y})")
                        desk.shot(f"{opening.name}-{turn}-wrong")
                    close_dialog(desk, manager, window, opening.title)
        print(f"{count - len(wrong)} of {count} openings at their content's size, under {load_count} busy loops", flush=True)
        if wrong:
            raise JourneyFailed(f"{len(wrong)} of {count} openings came up at another size than their content's: "
                                + "; ".join(wrong))
        quit_clean(desk)


JOURNEYS = {journey.__name__: journey for journey in (dialogs_open_at_their_size_under_load,)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
