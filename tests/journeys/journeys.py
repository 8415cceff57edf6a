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
import subprocess
import sys
import threading
import wave
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main, wait_until  # noqa: E402
from fake_provider import KEY, FakeProvider, Reply, tool_results  # noqa: E402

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


def write_steady_tone(path, hz, seconds=3.0, amplitude=0.25):
    """A stereo tone of constant level."""
    frames = int(seconds * SAMPLE_RATE)
    samples = bytearray()
    for n in range(frames):
        value = int(32767 * amplitude * math.sin(2 * math.pi * hz * n / SAMPLE_RATE))
        samples += struct.pack("<hh", value, value)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(bytes(samples))
    return frames


def write_non_finite_float_wav(path, frames=100):
    """A stereo 32-bit float WAV whose every sample is NaN, +inf or -inf, in turn, as a damaged
    file from another program may hold them."""
    cycle = (float("nan"), float("inf"), float("-inf"))
    data = b"".join(struct.pack("<ff", cycle[n % 3], cycle[(n + 1) % 3]) for n in range(frames))
    fmt = struct.pack("<HHIIHH", 3, 2, SAMPLE_RATE, SAMPLE_RATE * 8, 8, 32)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        out.write(b"data" + struct.pack("<I", len(data)) + data)


def tone_level(path, hz, start, end):
    """The level of one frequency in seconds [start, end) of a WAV's first channel (Goertzel);
    16-, 24- and 32-bit integer samples."""
    with wave.open(path, "rb") as source:
        rate, width, channels = source.getframerate(), source.getsampwidth(), source.getnchannels()
        source.setpos(int(start * rate))
        data = source.readframes(int((end - start) * rate))
    coefficient, s1, s2 = 2 * math.cos(2 * math.pi * hz / rate), 0.0, 0.0
    step, full = width * channels, float(1 << (8 * width - 1))
    for offset in range(0, len(data) - step + 1, step):
        sample = int.from_bytes(data[offset:offset + width], "little", signed=True) / full
        s1, s2 = sample + coefficient * s1 - s2, s1
    return math.sqrt(max(s1 * s1 + s2 * s2 - coefficient * s1 * s2, 0.0)) / max(len(data) // step, 1)


def rendered_tone_db(desk, project, hz, start, end):
    """Renders the saved project through the document tool and returns the tone's level there
    in dB."""
    tool = os.environ.get("DOREZ_DOCUMENT_TOOL")
    if not tool:
        raise JourneyFailed("DOREZ_DOCUMENT_TOOL names no program to render the project with")
    rendered = os.path.join(desk.work, "rendered.wav")
    subprocess.run([tool, "export", project, rendered], cwd=desk.work, check=True, capture_output=True, timeout=60)
    return 20 * math.log10(max(tone_level(rendered, hz, start, end), 1e-12))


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

    def notes_drawer(self):
        """The notes drawer at the top of the page, under the tabs: its header and one row of
        notes (36 + 28 px) above its 6 px grip."""
        return (self.x, self.y + 136, self.width - 380, 70)

    def effects_drawer(self):
        """The effects drawer of a stereo document: its header and the "All", "L" and "R" lanes
        (36 + 3 x 28 px) above the 12 px scroll bar at the bottom of the page."""
        bottom = self.y + self.height - 30 - 12
        return (self.x, bottom - 120, self.width - 380, 120)

    def waveform_point(self, fraction):
        x, y, width, height = self.waveform
        return int(x + fraction * width), y + height // 4

    def open_menu(self, name):
        self.desk.click(self.x + self.MENU_ITEMS[name], self.y + 22)
        try:
            return self.desk.window("menu", timeout=8)
        except JourneyFailed:
            # A click lost under Xvfb on a busy machine: a hand clicks the menu's name again,
            # but not once the menu has come late, as a second click would close it.
            if not self.desk.windows_titled("menu"):
                self.desk.click(self.x + self.MENU_ITEMS[name], self.y + 22)
            return self.desk.window("menu")

    def choose(self, menu_name, *path):
        """Clicks through the menu bar's menu and its submenus; each item is given as
        (its index, the number of items) in a menu without separators above it."""
        for attempt in (1, 2):
            self.walk_menu(menu_name, path)
            try:
                # The program may take seconds to get to the click on a busy machine: going
                # through the menus again too soon would choose the item twice.
                return self.desk.window_gone("menu", timeout=10)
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
    for attempt in (1, 2, 3):
        desk.drag(*main.waveform_point(start), *main.waveform_point(end))
        try:
            desk.wait_for_drawing("the selection in the status row", main.selection_status, timeout=3 * attempt)
            return desk.wait_for_stillness("the selection drawn", main.waveform)
        except JourneyFailed:
            # Under Xvfb a press soon after a window appeared is now and then lost before
            # the program sees it; a hand would drag again.
            if attempt == 3:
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
    undone = desk.shot("undone").crop(*main.waveform)
    desk.key_until_change("ctrl+shift+z", "the waveform after Ctrl+Shift+Z", main.waveform, undone, threshold=0.01, attempts=2, step=4.0)
    # The placed effect was selected, and its band shows over the waveform; the redone one is
    # selected again by a click on its bar in the effects drawer's "All" lane.
    drawer = main.effects_drawer()
    desk.click(main.waveform_point(0.45)[0], drawer[1] + 36 + 14)
    desk.wait_for_return("the normalized waveform after Ctrl+Shift+Z", main.waveform, normalized, threshold=0.01)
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


def float_file_of_non_finite_samples(desk):
    """A 100-frame float WAV of NaN, +inf and -inf from the command line: the window paints its
    samples at full scale (they used to crash the drawing), and Ctrl+Q ends the program with
    status 0 and nothing from the sanitizers."""
    damaged = os.path.join(desk.work, "damaged.wav")
    write_non_finite_float_wav(damaged)
    start_with(desk, damaged)
    desk.shot("opened")
    quit_clean(desk)


def open_through_file_menu(desk):
    """No file at start; File > Open... and a name typed into the chooser open the file in a
    tab, and the title names it."""
    write_tone(os.path.join(desk.work, "picked.wav"))
    desk.start()
    main = MainWindow(desk)
    empty = desk.wait_for_stillness("the window without a document", (main.x, main.y, main.width, main.height))
    desk.shot("empty")

    # Open is the second of the File menu's eight items; its three thin separators weigh
    # about one and a half items more.
    main.choose("File", (1, 9.5))
    desk.name_in_chooser("Open a project or audio file", "picked.wav")
    desk.wait_for_drawing("the picked file's waveform", main.waveform)
    desk.wait_for_change('the title "picked.wav"', main.title_text, empty.crop(*main.title_text))
    desk.wait_for_change("the file's tab", main.tab_strip, empty.crop(*main.tab_strip))
    desk.shot("opened")
    quit_clean(desk)


def record_without_input_leaves_no_tab(desk):
    """Ctrl+R on a machine without an audio input: "Record Audio" offers no device and Return
    starts nothing; Escape closes it, and the tabs and the title are as they were, with no
    "Recording" tab. (Under Xvfb the area a window covered is not always drawn again after it
    went, so only the strips above it are compared.)"""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone)
    main = start_with(desk, tone)
    before = desk.shot("opened")

    desk.key("ctrl+r")
    x, y, width, height = desk.window("Record Audio")
    if (width, height) != (360, 210):
        raise JourneyFailed(f"the record dialog is {width} x {height}")
    desk.shot("record-dialog")
    desk.key("Return")
    desk.wait_for_stillness("the dialog after Return", (x, y, width, height))
    if not desk.windows_titled("Record Audio"):
        raise JourneyFailed("Return closed the dialog without an input to record from")
    desk.key("Escape")
    try:
        desk.window_gone("Record Audio", timeout=4)
    except JourneyFailed:
        # No window manager gives the new window the keyboard: a hand clicks Cancel.
        desk.click(x + 106 + 45, y + 164 + 15)
        desk.window_gone("Record Audio")
    desk.wait_for_return("the file's tab alone", main.tab_strip, before.crop(*main.tab_strip))
    desk.wait_for_return("the file's title", main.title_text, before.crop(*main.title_text))
    desk.shot("no-tab")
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


def saved_again(desk, project, before):
    """Ctrl+S into the project the document already has; waits for the file to change."""
    for attempt in (1, 2):
        desk.key("ctrl+s")
        try:
            return wait_until("the project saved again", lambda: os.path.getmtime(project) != before, 4.0 * attempt)
        except JourneyFailed:
            if attempt == 2:
                raise


def click_until_change(desk, x, y, what, region, timeout=10.0, attempts=2):
    """Clicks until the region changes, the last wait taking timeout."""
    waits = [timeout * attempt / attempts for attempt in range(1, attempts + 1)]
    return desk.until_change(lambda: desk.click(x, y), what, region, desk.picture().crop(*region), waits)


def spectral_box_removes_a_tone(desk):
    """"Spec", the pencil, a box drawn over a 1 kHz tone: a Spectral Edit takes the tone out of
    the rendered audio (the saved project rendered again); Ctrl+Z brings it back."""
    tone = os.path.join(desk.work, "tone.wav")
    write_steady_tone(tone, 1000.0)
    main = start_with(desk, tone)
    desk.shot("opened")

    # The time line lies between the notes drawer and the effects drawer; the content area
    # starts under the 26 px ruler and the 22 px tempo strip, right of the 150 px gutter.
    notes = main.notes_drawer()
    left, top = main.x, notes[1] + notes[3]
    width, height = main.width - 380, main.effects_drawer()[1] - top
    content = (left + 150, top + 48, width - 150, height - 48)
    click_until_change(desk, left + 6 + 103, top + 3 + 10, "the spectrogram", content, timeout=30)  # "Spec"
    spectrum = desk.wait_for_stillness("the spectrogram drawn", content, timeout=20)
    desk.shot("spectrogram")

    # The pencil toggles: clicked again only after 10 s, when the first click surely went astray.
    click_until_change(desk, content[0] + content[2] - 32 + 12, content[1] + 8 + 11, "the edit hint", content, timeout=20)  # the pencil
    desk.shot("edit-mode")

    # 1 kHz on the log axis of 44.1 kHz audio, which starts at 44100 / 2048 Hz.
    low = math.log10(SAMPLE_RATE / 2048)
    fraction = (3.0 - low) / (math.log10(SAMPLE_RATE / 2) - low)
    tone_y = int(content[1] + (1 - fraction) * (content[3] - 1))
    x0 = int(content[0] + content[2] * 0.8 / 3.0)
    x1 = int(content[0] + content[2] * 2.2 / 3.0)
    before = desk.picture().crop(*content)
    desk.drag(x0, tone_y - 30, x1, tone_y + 30)
    desk.wait_for_change("the box over the tone", content, before)
    desk.wait_for_stillness("the spectrogram redrawn without the tone", content, timeout=20)
    desk.shot("boxed")

    desk.key("Escape")
    desk.key("ctrl+s")
    desk.name_in_chooser("Save project", "journey")
    project = os.path.join(desk.work, "journey.qel")
    wait_until("the project file", lambda: os.path.exists(project))
    with zipfile.ZipFile(project) as archive:
        effects = json.loads(archive.read("manifest.json"))["effects"]
    if len(effects) != 1 or effects[0].get("name") != "Spectral Edit":
        raise JourneyFailed(f"the project's effects: {json.dumps(effects)[:400]}")
    original = 20 * math.log10(tone_level(tone, 1000.0, 1.2, 1.8))
    edited = rendered_tone_db(desk, project, 1000.0, 1.2, 1.8)
    if edited > original - 15:
        raise JourneyFailed(f"the tone at {edited:.1f} dB after the edit, {original:.1f} dB before")
    outside = rendered_tone_db(desk, project, 1000.0, 2.5, 2.9)
    if abs(outside - original) > 1:
        raise JourneyFailed(f"the tone after the box at {outside:.1f} dB, {original:.1f} dB before")

    desk.key_until_return("ctrl+z", "the spectrogram as before after Ctrl+Z", content, spectrum, threshold=0.01)
    desk.shot("undone")
    saved_again(desk, project, os.path.getmtime(project))
    restored = rendered_tone_db(desk, project, 1000.0, 1.2, 1.8)
    if abs(restored - original) > 1:
        raise JourneyFailed(f"the tone at {restored:.1f} dB after Ctrl+Z, {original:.1f} dB before")
    desk.shot("saved")
    quit_clean(desk)


class AgentPane:
    """The "Agent" pane, shown in the right dock (376 px wide, its pane tabs 36 px high) from
    under the transport to the window's bottom, from the pane's own layout: the header (50 px),
    the transcript, the chips (36 px) and the composer (96 px)."""

    def __init__(self, main):
        self.left, self.top = main.x + main.width - 376, main.y + 136
        bottom = main.y + main.height
        self.input = (self.left + 90, bottom - 96 + 23)
        self.send = (self.left + 333, bottom - 58 + 15)
        self.header = (self.left, self.top, 376, 50)
        self.transcript = (self.left, self.top + 50, 376, bottom - self.top - 50 - 96 - 36)


def quit_without_saving(desk):
    """Ctrl+Q; an edit undone still leaves the document marked as changed, so the box asks."""
    desk.key("ctrl+q")
    desk.window("Unsaved changes")
    desk.answer("Unsaved changes", 0)  # Quit Without Saving
    status = desk.wait_for_exit()
    if status != 0:
        raise JourneyFailed(f"the program ended with status {status}")


def give_agent(desk, provider_id, base_url):
    """The user's key (in the session's memory, through the provider's environment variable, as
    no Secret Service runs here) and the provider's address, in the settings file."""
    folder = os.path.join(desk.work, "home", ".config", "DOR EZ")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "DOR EZ.settings"), "w") as settings:
        settings.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                       f'  <VALUE name="providerId" val="{provider_id}"/>\n'
                       f'  <VALUE name="agentBaseUrl.{provider_id}" val="{base_url}"/>\n'
                       '</PROPERTIES>\n')
    desk.env["ANTHROPIC_API_KEY" if provider_id == "anthropic" else "OPENAI_API_KEY"] = KEY


def ask_agent(desk, pane, text):
    desk.click(*pane.input)
    desk.type(text)
    desk.key("Return")


def agent_journey(api_format, body):
    def journey(desk):
        provider = FakeProvider(api_format)
        give_agent(desk, "anthropic" if api_format == "anthropic" else "openai", provider.base_url)
        try:
            body(desk, provider)
        finally:
            provider.close()

    return journey


def normalize_by_agent(desk, provider):
    """"Normalize this to -16 LUFS" typed into the Agent pane and Return: the answer streams,
    the document gets its Normalize, and one Ctrl+Z takes back all the request did."""
    tone = os.path.join(desk.work, "quiet.wav")
    write_tone(tone, amplitude=0.05)
    provider.script(Reply(["Let me ", "normalize it."], tool=("normalize", {"target_lufs": -16})),
                    Reply(["Normalized ", "to -16 ", "LUFS."], pause=0.05))
    main = start_with(desk, tone)
    pane = AgentPane(main)
    before = desk.shot("opened").crop(*main.waveform)

    ask_agent(desk, pane, "Normalize this to -16 LUFS")
    wait_until("the model's second request", lambda: len(provider.message_requests()) >= 2, timeout=20)
    results = tool_results(provider.api_format, provider.message_requests()[1])
    if not results or '"applied":"normalize"' not in results[-1]:
        raise JourneyFailed(f"the tool results sent back: {results}")
    desk.wait_for_change("the normalized waveform", main.waveform, before)
    desk.wait_for_stillness("the answer streamed", pane.transcript)
    desk.shot("answered")

    # The focus leaves the message box, which keeps its own Ctrl+Z.
    desk.click(main.x + 400, main.y + main.height - 15)  # the status row
    desk.key_until_return("ctrl+z", "the waveform as before after one Ctrl+Z", main.waveform, before, threshold=0.01)
    desk.shot("undone")
    quit_without_saving(desk)


def stop_long_answer(desk, provider):
    """A long answer stops at the stop button: the stream is dropped and the pane is idle again."""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone)
    provider.script(Reply(["word "] * 600, pause=0.05))
    main = start_with(desk, tone)
    pane = AgentPane(main)
    idle = desk.shot("opened").crop(*pane.header)

    ask_agent(desk, pane, "Tell me a long story")
    desk.wait_for_change("the busy header", pane.header, idle)
    desk.wait_for_change("the answer streaming", pane.transcript, desk.picture().crop(*pane.transcript))
    desk.shot("streaming")
    # Under Xvfb on a busy machine a click is now and then lost; a hand would click again (the
    # button stops the stream while it runs and does nothing on an empty composer after).
    for attempt in (1, 2, 3):
        desk.click(*pane.send)
        try:
            wait_until("the stream dropped", lambda: provider.dropped, timeout=5 * attempt)
            break
        except JourneyFailed:
            if attempt == 3:
                raise
    desk.wait_for_return("the idle header", pane.header, idle)
    desk.shot("stopped")
    quit_clean(desk)


def tab_closed_mid_request(desk, provider):
    """The tab closes while the agent streams; its tool call then finds no document, answers an
    error, and the program goes on."""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone)
    # The tool call waits for the tab to close: on a loaded machine the stream could otherwise
    # end, and the edit land, before the key that closes the tab.
    tab_closed = threading.Event()
    provider.script(Reply(["Working on it "] * 100, tool=("normalize", {"target_lufs": -16}), pause=0.1, hold=tab_closed),
                    Reply(["The file was closed."]))
    main = start_with(desk, tone)
    pane = AgentPane(main)
    tabs = desk.shot("opened").crop(*main.tab_strip)

    ask_agent(desk, pane, "Normalize this to -16 LUFS")
    wait_until("the request", lambda: provider.message_requests(), timeout=20)
    desk.click(main.x + 400, main.y + main.height - 15)
    # A key lost under a busy Xvfb is pressed again only while the tab is still there.
    desk.key_until_change("ctrl+w", "the tab closed", main.tab_strip, tabs)
    tab_closed.set()
    closed = desk.shot("closed")

    wait_until("the model's second request", lambda: len(provider.message_requests()) >= 2, timeout=20)
    results = tool_results(provider.api_format, provider.message_requests()[1])
    if not results or '"error"' not in results[-1]:
        raise JourneyFailed(f"the tool results sent back: {results}")
    desk.wait_for_change("the failed call's card", pane.transcript, closed.crop(*pane.transcript))
    desk.wait_for_stillness("the answer", pane.transcript)
    desk.expect_running()
    desk.shot("answered")
    quit_clean(desk)


def new_tab_mid_request(desk, provider):
    """Ctrl+N opens an empty tab while the agent streams; the tool call it then makes without a
    "file" still works on the file the request was sent about, and its result names that file."""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone, amplitude=0.05)
    tab_opened = threading.Event()  # the tool call comes once the new tab is there
    provider.script(Reply(["Working on it "] * 100, tool=("normalize", {"target_lufs": -16}), pause=0.1, hold=tab_opened),
                    Reply(["Normalized."]))
    main = start_with(desk, tone)
    pane = AgentPane(main)
    tabs = desk.shot("opened").crop(*main.tab_strip)

    ask_agent(desk, pane, "Normalize this to -16 LUFS")
    wait_until("the request", lambda: provider.message_requests(), timeout=20)
    desk.click(main.x + 400, main.y + main.height - 15)
    # A key lost under a busy Xvfb is pressed again only while no second tab is there.
    desk.key_until_change("ctrl+n", "a second tab after Ctrl+N", main.tab_strip, tabs, threshold=0.01)
    tab_opened.set()
    desk.shot("new-tab")

    wait_until("the model's second request", lambda: len(provider.message_requests()) >= 2, timeout=30)
    results = tool_results(provider.api_format, provider.message_requests()[1])
    if not results or '"applied":"normalize"' not in results[-1] or '"name":"tone.wav"' not in results[-1]:
        raise JourneyFailed(f"the tool results sent back: {results}")
    desk.wait_for_stillness("the answer", pane.transcript)
    desk.shot("answered")
    quit_without_saving(desk)


agent_normalize_undo_anthropic = agent_journey("anthropic", normalize_by_agent)
agent_normalize_undo_responses = agent_journey("responses", normalize_by_agent)
agent_stop_long_answer = agent_journey("anthropic", stop_long_answer)
agent_tab_closed_mid_request = agent_journey("responses", tab_closed_mid_request)
agent_new_tab_mid_request = agent_journey("anthropic", new_tab_mid_request)
for name, journey in list(globals().items()):
    if name.startswith("agent_") and callable(journey) and name != "agent_journey":
        journey.__name__ = name


def read_project(path):
    """The manifest of a project the program wrote (it replaces a file only when complete)."""
    wait_until("the project file", lambda: os.path.exists(path))
    with zipfile.ZipFile(path) as archive:
        return json.loads(archive.read("manifest.json"))


def save_again(desk, path):
    """Ctrl+S on a document that has its project file: the file is written again, at once."""
    os.remove(path)
    for attempt in (1, 2):
        desk.key("ctrl+s")
        try:
            wait_until("the project written again", lambda: os.path.exists(path), 4.0 * attempt)
            return read_project(path)
        except JourneyFailed:
            # A key soon after a drag is now and then lost on a busy machine; a hand presses again.
            if attempt == 2:
                raise


def regions(manifest):
    return [(effect["region"]["start"], effect["region"]["end"]) for effect in manifest["effects"]]


def bar_runs(picture, y, row_top, x0, x1):
    """The effect bars crossing row y between x0 and x1, as (left, right) screen columns: the
    runs of pixels unlike the same column at the top of the lane's row, where no bar reaches."""
    runs, start = [], None
    for x in range(x0, x1):
        covered = picture.pixel(x, y) != picture.pixel(x, row_top)
        if covered and start is None:
            start = x
        elif not covered and start is not None:
            runs.append((start, x - 1))
            start = None
    if start is not None:
        runs.append((start, x1 - 1))
    return [(a, b) for a, b in runs if b - a >= 12]


def open_effect_picker(desk, main):
    """ "+ Add effect" at the right end of the effects drawer's 36 px header opens the picker
    over the page."""
    x, y, width, _ = main.effects_drawer()
    click_until_change(desk, x + width - 70, y + 18, "the effect picker", main.documents, timeout=18, attempts=3)
    desk.wait_for_stillness("the picker drawn", main.documents, timeout=30)


def choose_in_picker(desk, main, name, what, chosen, timeout=10.0):
    """Types name into the open picker and presses Return, which takes the first effect listed;
    waits until chosen() holds. A Return lost on a busy machine leaves the picker as it was: a
    hand presses again."""
    desk.type(name)
    filtered = desk.wait_for_stillness("the list filtered", main.documents)
    desk.key("Return")
    try:
        # A loaded machine may take seconds to get to the key: pressing again too soon would
        # place the effect twice.
        wait_until(what, chosen, timeout=12)
    except JourneyFailed:
        if desk.picture().crop(*main.documents).differs_from(filtered, threshold=0.002):
            raise
        desk.key("Return")
        wait_until(what, chosen, timeout=timeout)


def effect_bars(desk, main):
    """The runs of effect bars in the first lane of the effects drawer."""
    x, y, width, _ = main.effects_drawer()
    return bar_runs(desk.picture(), y + 36 + 14, y + 36 + 1, x + 152, x + width - 4)


def place_effect(desk, main, name):
    """The effects drawer's "+ Add effect", the name typed into the picker and Return: one bar
    over the whole file."""
    # The picker's scrim also darkens the drawer, so the placement shows as a bar in the first lane.
    open_effect_picker(desk, main)
    choose_in_picker(desk, main, name, "a bar in the lanes", lambda: effect_bars(desk, main))
    desk.wait_for_stillness("the effect bar drawn", main.effects_drawer())


def select_effect_bar(desk, main, pane, before):
    """A click on the only effect bar selects it and brings up the "Effect" pane (the placement
    may have shown it already); pane has the pane's area, before that area as it was at the start."""
    x, y, width, _ = main.effects_drawer()
    bar_y = y + 36 + 14
    bars = bar_runs(desk.picture(), bar_y, y + 36 + 1, x + 152, x + width - 4)
    if len(bars) != 1:
        raise JourneyFailed(f"effect bars found at {bars}")
    left, right = bars[0]
    for attempt in (1, 2):
        desk.click((left + 28 + right) // 2, bar_y)
        try:
            desk.wait_for_change("the Effect pane", pane.area, before, timeout=4 * attempt)
            break
        except JourneyFailed:
            if attempt == 2:
                raise
    desk.wait_for_stillness("the Effect pane drawn", pane.area)


def drag_until_change(desk, drag, what, region, steps=8, before=None):
    """Drags (x0, y0, x1, y1) until the region changes from before (by default as it is now)."""
    shown = before if before is not None else desk.picture().crop(*region)
    desk.until_change(lambda: desk.drag(*drag, steps=steps), what, region, shown, (10.0, 20.0))


def place_drag_and_trim_effects(desk):
    """Two Normalize effects from the Effects menu; one bar dragged along the effect lane, the
    other's end trimmed; Ctrl+Z twice brings both regions back as they were placed."""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone)
    main = start_with(desk, tone)
    drawer = main.effects_drawer()
    before = desk.picture().crop(*drawer)

    for start, end in ((0.1, 0.3), (0.55, 0.8)):
        select(desk, main, start, end)
        main.choose("Effects", (0, 9), (3, 6))  # Level & Utility, then Normalize
        before = desk.wait_for_change("a new effect bar", drawer, before)
        before = desk.wait_for_stillness("the effect bar drawn", drawer)
    desk.shot("two-effects")

    desk.key("ctrl+s")
    desk.name_in_chooser("Save project", "journey")
    project = os.path.join(desk.work, "journey.qel")
    placed = regions(read_project(project))
    if len(placed) != 2:
        raise JourneyFailed(f"placed regions {placed}")

    x, y, width, height = drawer
    row_top = y + 36 + 1  # the "All" lane's first row, above its bars
    bar_y = y + 36 + 14
    bars = bar_runs(desk.picture(), bar_y, row_top, x + 152, x + width - 4)
    if len(bars) != 2:
        raise JourneyFailed(f"effect bars found at {bars}")
    (left0, right0), (left1, right1) = bars

    # The first bar by its middle (clear of its check box) 60 px to the right.
    middle = (left0 + 28 + right0) // 2
    drag_until_change(desk, (middle, bar_y, middle + 60, bar_y), "the bar moved", drawer)
    desk.wait_for_stillness("the moved bar drawn", drawer)
    desk.shot("moved")

    # The second bar's right edge 50 px to the left.
    drag_until_change(desk, (right1 - 2, bar_y, right1 - 52, bar_y), "the bar trimmed", drawer)
    desk.wait_for_stillness("the trimmed bar drawn", drawer)
    desk.shot("trimmed")

    edited = regions(save_again(desk, project))
    (start0, end0), (start1, end1) = placed
    moved, trimmed = edited
    if not (moved[0] > start0 and moved[1] - moved[0] == end0 - start0):
        raise JourneyFailed(f"the first effect went from {placed[0]} to {moved}")
    if not (trimmed[0] == start1 and trimmed[1] < end1):
        raise JourneyFailed(f"the second effect went from {placed[1]} to {trimmed}")

    for step in ("trim", "move"):
        shown = desk.picture().crop(*drawer)
        # Pressed again only after a long wait: a second Ctrl+Z would undo the placement too.
        desk.key_until_change("ctrl+z", f"the {step} undone", drawer, shown, attempts=2, step=20.0)
        desk.wait_for_stillness(f"the {step} undone drawn", drawer)
        desk.shot(f"undone-{step}")

    restored = regions(save_again(desk, project))
    if restored != placed:
        raise JourneyFailed(f"after two undos the regions are {restored}, placed as {placed}")
    quit_clean(desk)


def add_note_and_save(desk):
    """Over a selection, the time line's menu item "Add Note" opens the new note's call-out; the
    text typed into it becomes the note's when Escape closes it, and the saved project holds it."""
    tone = os.path.join(desk.work, "tone.wav")
    frames = write_tone(tone)
    main = start_with(desk, tone)
    select(desk, main, 0.3, 0.5)
    notes = main.notes_drawer()
    before = desk.picture().crop(*notes)

    for attempt in (1, 2):
        desk.click(*main.waveform_point(0.4), button=3)
        try:
            x, y, width, height = desk.window("menu", timeout=5 * attempt)
            break
        except JourneyFailed:
            # A press soon after the window appeared is now and then lost under Xvfb.
            if attempt == 2:
                raise
    # Cut, Copy, Paste, a separator, Select All, a separator, Add Note: the fifth of seven rows
    # of items, below two of the menu's three 10 px separators, in a 2 px border.
    row = (height - 4 - 3 * 10) / 7
    desk.click(x + width // 3, int(y + 2 + 4 * row + 2 * 10 + row / 2))
    desk.window_gone("menu")
    desk.wait_for_change("the new note in its drawer", notes, before)
    desk.wait_for_stillness("the note's call-out drawn", (main.x, main.y, main.width, main.height), timeout=30, threshold=0.001)
    desk.shot("call-out")

    text = "Breath before the phrase"
    desk.type(text)
    desk.shot("typed")
    desk.key("Escape")
    desk.wait_for_stillness("the call-out closed", (main.x, main.y, main.width, main.height), timeout=30)
    desk.shot("closed")

    desk.key("ctrl+s")
    desk.name_in_chooser("Save project", "notes")
    saved = read_project(os.path.join(desk.work, "notes.qel"))["annotations"]
    if [(note["text"], note["author"]) for note in saved] != [(text, "user")]:
        raise JourneyFailed(f"the project's notes: {json.dumps(saved)[:400]}")
    if not (0.2 * frames < saved[0]["start"] < saved[0]["end"] < 0.6 * frames):
        raise JourneyFailed(f"the note covers {saved[0]['start']}..{saved[0]['end']} of {frames} frames")
    quit_clean(desk)


JOURNEYS = {
    journey.__name__: journey
    for journey in (
        new_tab_by_keys,
        normalize_undo_redo_save,
        quit_asks_about_unsaved_changes,
        refused_file_then_good_file,
        float_file_of_non_finite_samples,
        open_through_file_menu,
        record_without_input_leaves_no_tab,
        context_menu_select_all,
        spectral_box_removes_a_tone,
        agent_normalize_undo_anthropic,
        agent_normalize_undo_responses,
        agent_stop_long_answer,
        agent_tab_closed_mid_request,
        agent_new_tab_mid_request,
        place_drag_and_trim_effects,
        add_note_and_save,
    )
}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
