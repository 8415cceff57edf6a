#!/usr/bin/env python3
"""Journeys of actions made while a slow effect renders, on the desk and helpers of journeys.py:
each action is carried out on the document as it was when it was made, or plainly refused.

Usage: render_wait_journeys.py <program> <screens folder> <journey>
"""

import glob
import json
import math
import os
import re
import struct
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main, wait_while_progressing  # noqa: E402
from journeys import quit_without_saving, start_with  # noqa: E402
from slow_effect_journeys import (CLIPPED_RATE, EXPORT_TITLE, RenderedTooSoon, check_declip_export,  # noqa: E402
                                  export_once_rendered, place_declip, press_export_while_declip_renders, read_line,
                                  render_indicator_shows, select_range, with_longer_files_while_too_soon,
                                  write_clipped_float)
from snippet_journeys import open_context_menu  # noqa: E402

QUIET = 0.25  # the quiet tone's amplitude, far from full scale


def preview_click_during_waiting_export(desk):
    """Declip placed on a clipped file of float samples, File > Export Audio... and Export while
    its render is pending, then clicks on "Original" and "Encoded" while the export waits: the
    status says the export comes once the effects have rendered, the clicks start no preview and
    the chooser still opens once the render lands; the file written holds Declip's repair."""
    with_longer_files_while_too_soon(desk, preview_clicks_while_export_waits)


def preview_clicks_while_export_waits(desk, seconds):
    clipped = os.path.join(desk.work, "clipped.wav")
    frames = write_clipped_float(clipped, seconds=seconds)
    main = start_with(desk, clipped)
    place_declip(desk, main)

    (x, y, width, height), status = press_export_while_declip_renders(desk, main)
    # From the dialog's layout: 16 px margins, the button row (30 px), a 10 px gap, the preview
    # buttons (30 px, "Original" then "Encoded", 150 px each with 8 px between).
    buttons_y = y + height - 16 - 30 - 10 - 15
    original, encoded = (x + 16 + 75, buttons_y), (x + 16 + 158 + 75, buttons_y)
    if not desk.windows_titled(EXPORT_TITLE) or not render_indicator_shows(desk, main):
        raise RenderedTooSoon("Declip rendered as Export was pressed")

    # The preview clicks, made as a hand makes them while the dialog waits.
    desk.click(*original)
    desk.click(*encoded)
    desk.wait_for_stillness("the status after the preview clicks", status)
    waiting = desk.shot("preview-clicked-while-waiting").crop(status[0], status[1] - 2, status[2], status[3] + 4)
    if not render_indicator_shows(desk, main):
        raise RenderedTooSoon("Declip rendered before the preview clicks")

    # The export goes ahead once the render lands.
    check_declip_export(export_once_rendered(desk, status, frames), frames)
    desk.shot("exported")
    quit_without_saving(desk)

    texts = read_line(waiting)
    if not any(re.search(r"Waiting for the effects to render.*then export", text) for text in texts):
        raise JourneyFailed(f'the dialog\'s status read {texts}, not "Waiting for the effects to render… NN%, then exporting"')


def write_quiet_then_clipped(path, seconds):
    """A stereo 16-bit file: its first half a quiet 220 Hz tone, its second half the tone at
    1.6 times full scale, cut hard at full scale, which Declip repairs slowly."""
    half = seconds * CLIPPED_RATE // 2
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(CLIPPED_RATE)
        for loud in (False, True):
            scale = 1.6 if loud else QUIET
            values = (max(-1.0, min(1.0, scale * math.sin(2 * math.pi * 220 * n / CLIPPED_RATE))) for n in range(half))
            out.writeframes(b"".join(struct.pack("<hh", int(32767 * v), int(32767 * v)) for v in values))
    return 2 * half


def snippet_entries(desk, earlier=()):
    """The stored snippets' index entries but those whose clip file is in earlier, and the
    store's folder."""
    indexes = glob.glob(os.path.join(desk.work, "home", ".config", "**", "snippets", "index.json"), recursive=True)
    if not indexes:
        return [], None
    with open(indexes[0], encoding="utf-8") as index:
        entries = json.load(index).get("snippets", [])
    return [entry for entry in entries if entry.get("file") not in earlier], os.path.dirname(indexes[0])


def read_clip(path):
    """(frames, peak) of a snippet's 24-bit WAV clip."""
    with wave.open(path, "rb") as clip:
        if clip.getsampwidth() != 3:
            raise JourneyFailed(f"the clip holds {clip.getsampwidth() * 8}-bit samples, not 24-bit")
        frames = clip.getnframes()
        data = clip.readframes(frames)
    peak = max(abs(int.from_bytes(data[i:i + 3], "little", signed=True)) for i in range(0, len(data), 3))
    return frames, peak / float(1 << 23)


def create_snippet_without_waiting(desk, main, at):
    """The time line's "Create Snippet" from its context menu over the selection; the snippet
    is not looked for: it comes once the render lands."""
    x, y, width, height = open_context_menu(desk, main.waveform_point(at))
    desk.shot("menu")
    # Seven rows of items and three separators of 10 px in a 2 px border; "Create Snippet" is
    # the sixth row, below two separators.
    row = (height - 4 - 3 * 10) / 7
    item = (x + width // 3, int(y + 2 + 5 * row + 2 * 10 + row / 2))
    desk.move(*item)
    desk.click(*item)
    desk.window_gone("menu", timeout=6)


def snippet_captured_during_render_holds_selection(desk):
    """Declip placed on a file whose first half is a quiet tone and whose second half is clipped;
    while its render is pending, a range of the quiet half is selected and captured with "Create
    Snippet", and a range before it deleted, which moves loud audio where the selection was. Once
    the renders land, the snippet holds the quiet range that was selected: its length and its
    level."""
    with_longer_files_while_too_soon(desk, capture_then_delete_while_declip_renders)


def capture_then_delete_while_declip_renders(desk, seconds):
    path = os.path.join(desk.work, "halves.wav")
    frames = write_quiet_then_clipped(path, seconds)
    main = start_with(desk, path)
    place_declip(desk, main)
    # A try on a shorter file before this one may have stored its snippet once its render landed.
    earlier = {entry.get("file") for entry in snippet_entries(desk)[0]}

    # The selection: from 30 % to 45 % of the file, in the quiet half.
    select_range(desk, main, 0.3, 0.45)
    if not render_indicator_shows(desk, main):
        raise RenderedTooSoon("Declip rendered before the range could be captured")
    create_snippet_without_waiting(desk, main, 0.38)
    desk.shot("captured-while-rendering")
    if snippet_entries(desk, earlier)[0]:
        # Stored while the indicator still shows is the fault; once it is gone, the render may
        # simply have landed during the menu, and a longer file tells.
        if render_indicator_shows(desk, main):
            raise JourneyFailed("the snippet was stored before the render it needs had landed")
        raise RenderedTooSoon("Declip rendered while the snippet was captured")

    # A range before it deleted: from 5 % to 20 %, which brings the clipped half's start into
    # where the selection was.
    selected = select_range(desk, main, 0.05, 0.2)
    desk.key_until_change("Delete", "the range deleted", main.waveform, selected, attempts=2, step=10.0)
    if not render_indicator_shows(desk, main):
        raise RenderedTooSoon("Declip rendered before the range before the selection was deleted")
    desk.shot("deleted-while-rendering")

    wait_while_progressing("the snippet stored", lambda: len(snippet_entries(desk, earlier)[0]) == 1, desk.working())
    entries, folder = snippet_entries(desk, earlier)
    desk.shot("snippet-stored")
    clip_frames, peak = read_clip(os.path.join(folder, entries[0]["file"]))
    quit_without_saving(desk)

    # The selection was drawn by hand across 15 % of the view, which showed the whole file.
    if not 0.12 * frames < clip_frames < 0.18 * frames:
        raise JourneyFailed(f"the snippet holds {clip_frames} frames of the file's {frames}")
    if not 0.8 * QUIET < peak < 1.2 * QUIET:
        raise JourneyFailed(f"the snippet peaks at {peak:.3f}, not at the quiet tone's {QUIET}: it holds other audio")


JOURNEYS = {
    journey.__name__: journey
    for journey in (
        preview_click_during_waiting_export,
        snippet_captured_during_render_holds_selection,
    )
}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
