#!/usr/bin/env python3
"""Journeys through the real window: the program under a virtual display, driven by real key
presses and mouse clicks, watched through window titles, the files it writes, its exit status,
its output and pictures of the screen.

Usage: journeys.py <program> <screens folder> <journey>
"""

import json
import math
import os
import struct
import sys
import wave
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, run, wait_until  # noqa: E402

MAIN_TITLE = "DOR EZ"
SAMPLE_RATE = 44100


def write_tone(path, seconds=2.0, amplitude=0.25):
    """A quiet stereo tone that rises and falls, so a Normalize visibly changes it."""
    frames = int(seconds * SAMPLE_RATE)
    samples = bytearray()
    for n in range(frames):
        envelope = amplitude * math.sin(math.pi * n / frames)
        value = int(32767 * envelope * math.sin(2 * math.pi * 220 * n / SAMPLE_RATE))
        samples += struct.pack("<hh", value, value)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(bytes(samples))
    return frames


def write_wav_declaring_channels(path, channels):
    """A WAV whose header declares channels 8-bit channels, with a few frames of data."""
    data = bytes(channels * 4)
    fmt = struct.pack("<HHIIHH", 1, channels, SAMPLE_RATE, SAMPLE_RATE * channels, channels, 8)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        out.write(b"data" + struct.pack("<I", len(data)) + data)


class MainWindow:
    """The main window's parts, from its place on the screen and the component layout: the
    title bar (44 px, the menu bar at its left end) and the transport (56 px) on top, the
    documents beside the right dock (376 px), the status row (30 px) at the bottom."""

    MENU_ITEMS = {"File": 26, "Edit": 67, "Effects": 117, "Help": 170}  # centres in the menu bar

    def __init__(self, desk):
        self.desk = desk
        # JUCE maps the window small before it gives it its size.
        self.x, self.y, self.width, self.height = desk.window(MAIN_TITLE, accept=lambda g: g[2] >= 1000 and g[3] >= 700)
        self.documents = (self.x, self.y + 100, self.width - 380, self.height - 130)
        self.tab_strip = (self.x, self.y + 100, self.width - 380, 36)
        self.title_text = (self.x + 300, self.y, self.width - 600, 44)
        # The right end of the status row, where the selection shows.
        self.selection_status = (self.x + 700, self.y + self.height - 28, 280, 26)
        # Where a file's channels show, right of the channel headers and below the menus.
        self.waveform = (self.x + 150, self.y + 200, self.width - 540, self.height - 240)

    def waveform_point(self, fraction):
        x, y, width, height = self.waveform
        return int(x + fraction * width), y + height // 4

    def open_menu(self, name):
        self.desk.click(self.x + self.MENU_ITEMS[name], self.y + 22)
        return self.desk.window("menu")

    def choose(self, menu_name, *path):
        """Clicks through the menu bar's menu and its submenus; each item is given as
        (its index, the number of items) in a menu without separators above it."""
        for attempt in (1, 2):
            self.walk_menu(menu_name, path)
            try:
                return self.desk.window_gone("menu", timeout=3)
            except JourneyFailed:
                # A click soon after a menu appeared is now and then lost under Xvfb on a busy
                # machine: a hand closes the menus and goes through them again.
                if attempt == 2:
                    raise
                self.desk.key("Escape", "Escape")
                self.desk.window_gone("menu")

    def walk_menu(self, menu_name, path):
        menu = self.open_menu(menu_name)
        for depth, (index, count) in enumerate(path):
            x, y, width, height = menu
            item_height = (height - 4) / count
            target = (x + width // 3, int(y + 2 + (index + 0.5) * item_height))
            if depth + 1 < len(path):
                self.desk.move(*target)
                menu = self.desk.window("menu", accept=lambda submenu: submenu[0] >= x + width - 2)
            else:
                self.desk.click(*target)


def quit_clean(desk):
    """Ctrl+Q with nothing unsaved ends the program at once, with status 0."""
    desk.key("ctrl+q")
    try:
        status = desk.wait_for_exit(timeout=8)
    except JourneyFailed:
        # On a busy machine a key right after a window went away is now and then lost
        # before the program sees it; a hand would press again.
        desk.key("ctrl+q")
        status = desk.wait_for_exit()
    if status != 0:
        raise JourneyFailed(f"the program ended with status {status}")


def select(desk, main, start, end):
    """Drags across the waveform from start to end (fractions of its width) until the status
    row shows a selection."""
    for attempt in (1, 2):
        desk.drag(*main.waveform_point(start), *main.waveform_point(end))
        try:
            desk.wait_for_drawing("the selection in the status row", main.selection_status, timeout=3 * attempt)
            return desk.wait_for_stillness("the selection drawn", main.waveform)
        except JourneyFailed:
            # Under Xvfb a press soon after a window appeared is now and then lost before
            # the program sees it; a hand would drag again.
            if attempt == 2:
                raise


def start_with(desk, tone):
    desk.start(tone)
    main = MainWindow(desk)
    desk.wait_for_drawing("the file's waveform", main.waveform)
    desk.wait_for_stillness("the window drawn", (main.x, main.y, main.width, main.height))
    return main


def new_tab_by_keys(desk):
    """A WAV from the command line; without any click, Ctrl+N opens a second tab titled
    "Untitled" and Ctrl+W closes it again."""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone)
    main = start_with(desk, tone)
    opened = desk.shot("opened")
    tabs, title = opened.crop(*main.tab_strip), opened.crop(*main.title_text)

    desk.key("ctrl+n")
    desk.wait_for_change("a second tab after Ctrl+N", main.tab_strip, tabs, threshold=0.01)
    desk.wait_for_change('the title "Untitled"', main.title_text, title)
    desk.shot("ctrl-n-untitled")

    desk.key("ctrl+w")
    desk.wait_for_return("the file's tab alone after Ctrl+W", main.tab_strip, tabs)
    desk.wait_for_return("the file's title after Ctrl+W", main.title_text, title)
    desk.shot("ctrl-w-closed")
    quit_clean(desk)


def normalize_undo_redo_save(desk):
    """Drag to select, Effects > Level & Utility > Normalize, Ctrl+Z, Ctrl+Shift+Z, Ctrl+S, a
    name typed into the chooser, Return: the project holds one Normalize over the selection."""
    tone = os.path.join(desk.work, "tone.wav")
    frames = write_tone(tone)
    main = start_with(desk, tone)
    desk.shot("opened")

    selected = select(desk, main, 0.3, 0.6)
    desk.shot("selected")

    main.choose("Effects", (0, 9), (3, 6))  # Level & Utility, then Normalize
    normalized = desk.wait_for_change("the normalized waveform", main.waveform, selected)
    normalized = desk.wait_for_stillness("the normalized waveform drawn", main.waveform)
    desk.shot("normalized")

    # A waveform drawn again may differ from the first drawing in a few edge pixels.
    desk.key_until_return("ctrl+z", "the waveform as before after Ctrl+Z", main.waveform, selected, threshold=0.01)
    desk.shot("undone")
    desk.key_until_return("ctrl+shift+z", "the normalized waveform after Ctrl+Shift+Z", main.waveform, normalized, threshold=0.01)
    desk.shot("redone")

    desk.key("ctrl+s")
    desk.name_in_chooser("Save project", "journey")
    project = os.path.join(desk.work, "journey.qel")
    wait_until("the project file", lambda: os.path.exists(project))
    desk.shot("saved")

    with zipfile.ZipFile(project) as archive:
        manifest = json.loads(archive.read("manifest.json"))
    effects, selection = manifest["effects"], manifest["selection"]
    if len(effects) != 1 or effects[0].get("name") != "Normalize":
        raise JourneyFailed(f"the project's effects: {json.dumps(effects)[:400]}")
    region = effects[0]["region"]
    if region.get("fullFile") or (region["start"], region["end"]) != (selection["start"], selection["end"]):
        raise JourneyFailed(f"Normalize over {region}, the selection {selection}")
    # The drag went from 30 % to 60 % of the view, which shows the whole file.
    if not (0.2 * frames < selection["start"] < 0.4 * frames and 0.5 * frames < selection["end"] < 0.7 * frames):
        raise JourneyFailed(f"the selection {selection} of {frames} frames is not the dragged range")
    quit_clean(desk)


def quit_asks_about_unsaved_changes(desk):
    """An unsaved edit, Ctrl+Q: the "Unsaved changes" box. Cancel keeps the program running;
    Ctrl+Q again and "Quit Without Saving" end it with status 0."""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone)
    main = start_with(desk, tone)
    selected = select(desk, main, 0.4, 0.7)
    title = desk.picture().crop(*main.title_text)
    desk.key("Delete")
    desk.wait_for_change("the selection deleted", main.waveform, selected)
    desk.wait_for_change('"Edited" in the title', main.title_text, title)
    desk.shot("edited")

    desk.key("ctrl+q")
    desk.window("Unsaved changes")
    desk.shot("asked")
    desk.answer("Unsaved changes", 1)  # Cancel
    desk.expect_running()
    desk.shot("cancelled")

    desk.key("ctrl+q")
    desk.window("Unsaved changes")
    desk.shot("asked-again")
    desk.answer("Unsaved changes", 0)  # Quit Without Saving
    status = desk.wait_for_exit()
    if status != 0:
        raise JourneyFailed(f"the program ended with status {status}")


def refused_file_then_good_file(desk):
    """A WAV declaring 65,535 channels on the command line: the error box, the program runs on
    and opens a good file through Ctrl+O and the chooser."""
    refused = os.path.join(desk.work, "many-channels.wav")
    write_wav_declaring_channels(refused, 65535)
    write_tone(os.path.join(desk.work, "good.wav"))
    desk.start(refused)
    main = MainWindow(desk)
    desk.window("Open failed")
    desk.shot("refused")
    desk.answer("Open failed", 0)
    desk.wait_for_stillness("the window without a document", main.documents)
    desk.shot("running")

    desk.key("ctrl+o")
    desk.name_in_chooser("Open a project or audio file", "good.wav")
    desk.wait_for_drawing("the good file's waveform", main.waveform)
    desk.shot("opened")
    quit_clean(desk)


def context_menu_select_all(desk):
    """A right click on the waveform opens the time line's menu; its "Select All" selects the
    whole file, whose wash then covers the waveform."""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone)
    main = start_with(desk, tone)
    waveform = desk.shot("opened").crop(*main.waveform)

    for attempt in (1, 2):
        desk.click(*main.waveform_point(0.5), button=3)
        try:
            x, y, width, height = desk.window("menu", timeout=5 * attempt)
            break
        except JourneyFailed:
            # A press soon after the window appeared is now and then lost under Xvfb.
            if attempt == 2:
                raise
    desk.shot("menu")

    # Cut, Copy, Paste, a separator, Select All, a separator, Add Note, Create Snippet, a
    # separator and Show: seven rows of items and three separators of 10 px in a 2 px border.
    row = (height - 4 - 3 * 10) / 7
    desk.click(x + width // 3, int(y + 2 + 3 * row + 10 + row / 2))
    desk.window_gone("menu")
    desk.wait_for_change("the selection's wash over the waveform", main.waveform, waveform, threshold=0.3)
    desk.wait_for_stillness("the whole file selected", main.waveform)
    desk.shot("selected-all")
    quit_clean(desk)


JOURNEYS = {
    journey.__name__: journey
    for journey in (new_tab_by_keys, normalize_undo_redo_save, quit_asks_about_unsaved_changes, refused_file_then_good_file,
                    context_menu_select_all)
}


def main(arguments):
    if len(arguments) != 3 or arguments[2] not in JOURNEYS:
        print(__doc__ + "Journeys: " + ", ".join(JOURNEYS), file=sys.stderr)
        return 2
    program, screens, name = os.path.abspath(arguments[0]), arguments[1], arguments[2]
    return run(JOURNEYS[name], program, screens)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
