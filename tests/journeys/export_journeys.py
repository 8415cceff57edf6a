#!/usr/bin/env python3
"""Journeys through the export dialog, on the desk and helpers of journeys.py.

Usage: export_journeys.py <program> <screens folder> <journey>
"""

import json
import math
import os
import struct
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main, wait_until  # noqa: E402
from journeys import quit_clean, start_with, write_tone  # noqa: E402

EXPORT_TITLE = "Export Audio .* tone[.]wav"  # "Export Audio — tone.wav"; the dash as any character
# The dialog's rows: 16 px margin, then 36 px per row (28 px high) with the caption's 110 px at
# the left and the box in the rest of its 380 px.
BOX_X = 16 + 110 + 100
MP3_BITRATE_ROW = 4  # Format, Sample rate, Channels, Mode, Bitrate


def row_centre(dialog, row):
    x, y, _, _ = dialog
    return x + BOX_X, y + 16 + row * 36 + 14


def pick_from_box(desk, dialog, row, index, count, what):
    """Opens the combo box of a row and clicks the index-th of its count items."""
    for attempt in (1, 2, 3):
        desk.click(*row_centre(dialog, row))
        try:
            x, y, width, height = desk.window("menu", timeout=4 * attempt)
        except JourneyFailed:
            # A press soon after the window appeared is now and then lost under Xvfb.
            if attempt == 3:
                raise
            continue
        desk.shot(what + "-list")
        item_height = (height - 4) / count
        desk.click(x + width // 3, int(y + 2 + (index + 0.5) * item_height))
        try:
            return desk.window_gone("menu")
        except JourneyFailed:
            # So is a click on the list: a hand closes it and picks again (the same item
            # chosen twice is chosen once).
            if attempt == 3:
                raise
            desk.key("Escape")
            desk.window_gone("menu")


def name_target_in_chooser(desk, title, path):
    """Types a full path into the chooser's file name box. The chooser first moves to the
    path's folder and keeps the name; a second Return confirms it."""
    x, y, width, height = desk.window(title)
    desk.shot("chooser")
    # No window manager gives the new window the keyboard: click into its file name box.
    desk.click(x + width // 2, y + height - 64)
    desk.key("ctrl+a")
    desk.type(path)
    desk.key("Return")
    desk.shot("named")
    return_until_gone(desk, title)


def return_until_gone(desk, title):
    """Waits for the chooser to go after its Return, pressing Return once more where a busy
    machine lost the first."""
    for attempt in (1, 2):
        try:
            return desk.window_gone(title, timeout=3)
        except JourneyFailed:
            if attempt == 2:
                raise
            desk.key("Return")


def accept_proposal_in_chooser(desk, title):
    """Confirms the chooser's proposed folder and name as they are, with Return in its file
    name box."""
    x, y, width, height = desk.window(title)
    desk.wait_for_stillness("the chooser drawn", (x, y, width, height))
    desk.shot("proposal")
    # No window manager gives the new window the keyboard: click into its file name box.
    desk.click(x + width // 2, y + height - 64)
    desk.key("Return")
    return_until_gone(desk, title)


CANCELLED_SECONDS = 180


def write_long_tone(path, seconds, rate=48000, hz=1000):
    """A stereo tone of whole periods, written fast enough for minutes of audio."""
    period = b"".join(struct.pack("<hh", v, v)
                      for v in (int(8000 * math.sin(2 * math.pi * n * hz / rate)) for n in range(rate // hz)))
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(period * (seconds * hz))


def dialog_button(dialog, name):
    """The centre of a button along the dialog's bottom: Encoded left of the middle above the
    Cancel and Export pair at the right."""
    x, y, width, height = dialog
    if name == "Encoded":
        return x + 16 + 158 + 75, y + height - 16 - 30 - 10 - 15
    if name == "Cancel":
        return x + width - 16 - 100 - 8 - 45, y + height - 16 - 15
    raise ValueError(name)


def probe(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_streams", "-show_format", path],
                          capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise JourneyFailed(f"ffprobe refused the export: {done.stderr[:300]}")
    return json.loads(done.stdout)


def decoded_frames(path):
    """The frames ffmpeg decodes from the file (after the gapless trim its Info tag asks for)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-ac", "1", "-"],
                         capture_output=True, timeout=60, check=True).stdout
    return len(raw) // 4


def export_mp3_through_dialog(desk):
    """File > Export Audio... opens the dialog for the tab's document; MP3 at 192 kbps, Export and
    a name in the chooser write an MP3 that decodes to the document's length within a frame."""
    tone = os.path.join(desk.work, "tone.wav")
    seconds, rate = 2.0, 44100
    write_tone(tone, seconds=seconds)
    main = start_with(desk, tone)

    # Export Audio... is the fifth of the File menu's nine items, below one separator; each of
    # the three separators weighs about half an item.
    main.choose("File", (4.5, 10.5))
    dialog = desk.window(EXPORT_TITLE, accept=lambda g: g[2] == 380)
    desk.wait_for_stillness("the export dialog drawn", dialog)
    desk.shot("dialog")

    # Format: the fifth of six. The dialog grows to six rows (the MP3 mode, bitrate and stereo
    # mode), 6 x 36 + 254 px.
    pick_from_box(desk, dialog, 0, 4, 6, "format")
    dialog = desk.window(EXPORT_TITLE, accept=lambda g: g[2] == 380 and g[3] == 6 * 36 + 254)
    desk.wait_for_stillness("the MP3 rows drawn", dialog)
    desk.shot("mp3")

    # Bitrate: 320, 256, 224, 192, ... 32 kbps at 44.1 kHz.
    pick_from_box(desk, dialog, MP3_BITRATE_ROW, 3, 10, "bitrate")
    desk.wait_for_stillness("the bitrate chosen", dialog)
    desk.shot("192")

    # Export, the primary button at the bottom right.
    x, y, width, height = dialog
    desk.click(x + width - 16 - 50, y + height - 16 - 15)
    target = os.path.join(desk.work, "exported.mp3")
    name_target_in_chooser(desk, "Export audio", target)
    wait_until("the exported file", lambda: os.path.exists(target) and os.path.getsize(target) > 1000, timeout=20)
    desk.window_gone(EXPORT_TITLE)
    desk.shot("exported")

    info = probe(target)
    stream = info["streams"][0]
    if stream.get("codec_name") != "mp3" or int(stream.get("sample_rate", 0)) != rate or int(stream.get("channels", 0)) != 2:
        raise JourneyFailed(f"the export's stream: {json.dumps(stream)[:400]}")
    if int(stream.get("bit_rate", 0)) != 192000:
        raise JourneyFailed(f"the export's bit rate: {stream.get('bit_rate')}")
    frames = decoded_frames(target)
    if abs(frames - seconds * rate) > 1152:
        raise JourneyFailed(f"the export decodes to {frames} frames, not {seconds * rate:g} within one frame")
    quit_clean(desk)


def export_where_the_chooser_proposes(desk):
    """A HOME without a Music folder: File > Export Audio..., Export, and the chooser's proposal
    taken as it is write the WAV in HOME, where the chooser proposed it, with no error."""
    tone = os.path.join(desk.work, "tone.wav")
    frames = write_tone(tone)
    main = start_with(desk, tone)
    home = os.path.join(desk.work, "home")

    main.choose("File", (4.5, 10.5))
    dialog = desk.window(EXPORT_TITLE, accept=lambda g: g[2] == 380)
    desk.wait_for_stillness("the export dialog drawn", dialog)
    desk.shot("dialog")
    # Export with the dialog's first choices: WAV as the file is.
    x, y, width, height = dialog
    desk.click(x + width - 16 - 50, y + height - 16 - 15)
    accept_proposal_in_chooser(desk, "Export audio")

    target = os.path.join(home, "tone.wav")

    def written():
        if desk.windows_titled("Export failed"):
            raise JourneyFailed("the export failed where the chooser proposed it")
        return os.path.exists(target) and os.path.getsize(target) > 1000
    wait_until("the export in HOME", written, timeout=20)
    # The dialog goes on a later turn of the message loop than the chooser's answer; a loaded
    # machine takes its time to get there.
    desk.window_gone(EXPORT_TITLE, timeout=30)
    desk.shot("exported")
    if os.path.exists(os.path.join(home, "Music")):
        raise JourneyFailed("the export made a Music folder")
    with wave.open(target, "rb") as exported:
        if exported.getnframes() != frames or exported.getnchannels() != 2:
            raise JourneyFailed(f"the export holds {exported.getnframes()} frames of {exported.getnchannels()} channels")
    quit_clean(desk)


def cancel_preview_at_another_rate(desk):
    """Minutes of 48 kHz stereo, File > Export Audio..., 192000 Hz, "Encoded" and Cancel at
    once: the preview's rate conversion stops between blocks, so the dialog goes at once, no
    worker is killed by force, the window answers, nothing is left in the temporary folder and
    the program ends cleanly."""
    temporary = os.path.join(desk.work, "tmp")
    os.makedirs(temporary)
    desk.env["TMPDIR"] = temporary
    tone = os.path.join(desk.work, "tone.wav")
    # Long enough that converting it takes seconds under the sanitizers, longer than the
    # dialog's wait for its worker.
    write_long_tone(tone, seconds=CANCELLED_SECONDS)
    main = start_with(desk, tone)

    main.choose("File", (4.5, 10.5))
    dialog = desk.window(EXPORT_TITLE, accept=lambda g: g[2] == 380)
    desk.wait_for_stillness("the export dialog drawn", dialog)
    # Sample rate: "Keep original", then WAV's eleven rates up to 192000 Hz.
    pick_from_box(desk, dialog, 1, 11, 12, "rate")
    desk.wait_for_stillness("the rate chosen", dialog)
    desk.shot("192k")

    desk.click(*dialog_button(dialog, "Encoded"))
    desk.click(*dialog_button(dialog, "Cancel"))
    pressed = time.monotonic()
    desk.window_gone(EXPORT_TITLE)
    closed_after = time.monotonic() - pressed
    desk.expect_running()
    desk.shot("cancelled")
    if closed_after > 2.0:
        raise JourneyFailed(f"the dialog took {closed_after:.1f} s to go after Cancel")
    # The window still answers: its menu opens and closes.
    main.open_menu("File")
    desk.key("Escape")
    desk.window_gone("menu")
    quit_clean(desk)
    left = os.listdir(temporary)
    if left:
        raise JourneyFailed(f"the cancelled preview left {left} in the temporary folder")


JOURNEYS = {journey.__name__: journey for journey in (export_mp3_through_dialog, export_where_the_chooser_proposes,
                                                       cancel_preview_at_another_rate)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
