#!/usr/bin/env python3
"""Journeys through the snippets pane and the effect picker, on the desk and helpers of
journeys.py.

Usage: snippet_journeys.py <program> <screens folder> <journey>
"""

import glob
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main, wait_until  # noqa: E402
from journeys import place_effect, quit_clean, read_project, select, start_with, write_tone  # noqa: E402

DOCK_WIDTH = 376  # the right dock, where the "Snippets" pane sits beside "Agent" and "Effect"
DOCK_TOP = 100  # below the title bar and the transport
TAB_STRIP = 36
LIST_TOP = 52  # the pane's list, below its button row and hint line
ROW_HEIGHT = 34


def snippet_entries(desk):
    """The snippet store's index entries, as the program last wrote them."""
    indexes = glob.glob(os.path.join(desk.work, "home", ".config", "**", "snippets", "index.json"), recursive=True)
    if not indexes:
        return []
    with open(indexes[0], encoding="utf-8") as index:
        return json.load(index).get("snippets", [])


def snippet_names(desk):
    """The names in the snippet store's index, as the program last wrote it."""
    return [entry.get("name") for entry in snippet_entries(desk)]


def open_context_menu(desk, point):
    for attempt in (1, 2):
        desk.click(*point, button=3)
        try:
            return desk.window("menu", timeout=5 * attempt)
        except JourneyFailed:
            # A press soon after the window appeared is now and then lost under Xvfb.
            if attempt == 2:
                raise


def create_snippet(desk, main):
    """The time line's "Create Snippet" over the selection, until the store holds "Snippet 1"."""
    for attempt in (1, 2, 3):
        x, y, width, height = open_context_menu(desk, main.waveform_point(0.6))
        desk.shot("menu")
        # Cut, Copy, Paste, a separator, Select All, a separator, Add Note, Create Snippet, a
        # separator and Show: seven rows of items and three separators of 10 px in a 2 px border.
        row = (height - 4 - 3 * 10) / 7
        desk.move(x + width // 3, int(y + 2 + 5 * row + 2 * 10 + row / 2))
        desk.click(x + width // 3, int(y + 2 + 5 * row + 2 * 10 + row / 2))
        try:
            desk.window_gone("menu", timeout=4)
            wait_until('"Snippet 1" in the store', lambda: snippet_names(desk) == ["Snippet 1"], timeout=5)
            break
        except JourneyFailed:
            # A click soon after a menu appeared is now and then lost under Xvfb on a busy
            # machine: a hand closes the menu and goes through it again.
            if attempt == 3:
                raise
            if desk.windows_titled("menu"):
                desk.key("Escape")
                desk.window_gone("menu")


def drag_snippet_to(desk, row, target):
    """Presses on a snippet's row and moves, as a hand does, onto the time line; the drop opens
    the time line's drop menu."""
    x0, y0 = row
    x1, y1 = target
    for attempt in (1, 2):
        desk.xdotool("mousemove", x0, y0, *desk.REST, "mousedown", 1, *desk.HOLD)
        for i in range(1, 21):
            desk.xdotool("mousemove", x0 + (x1 - x0) * i // 20, y0 + (y1 - y0) * i // 20, "sleep", "0.03")
        desk.xdotool("mousemove", x1, y1, *desk.REST, "mouseup", 1)
        # JUCE may read the release from the server while it answers another request and then
        # wait for the next event before handling it: a hand always moves a little after letting go.
        for _ in range(3):
            desk.xdotool("mousemove_relative", "--", 1, 0, "sleep", "0.1", "mousemove_relative", "--", -1, 0, "sleep", "0.1")
        try:
            return desk.window("menu", timeout=5 * attempt)
        except JourneyFailed:
            if attempt == 2:
                raise


def capture_rename_and_drop_snippet(desk):
    """A selection, the time line's "Create Snippet": the Snippets pane shows "Snippet 1" with
    its name open for editing; typing "Kick" and Return names it. Dragging it from the pane
    onto the time line and choosing "Insert here" makes the document about half a second longer."""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone, seconds=2.0)
    main = start_with(desk, tone)
    select(desk, main, 0.5, 0.75)
    desk.shot("selected")

    create_snippet(desk, main)

    pane_x = main.x + main.width - DOCK_WIDTH
    first_row = (pane_x + 120, main.y + DOCK_TOP + TAB_STRIP + LIST_TOP + ROW_HEIGHT // 2)
    desk.wait_for_stillness("the snippets pane", (pane_x, main.y + DOCK_TOP, DOCK_WIDTH, 200))
    desk.shot("captured")

    # The name is open for editing in the row. The window takes the keyboard back when the menu
    # closes, so a hand clicks into the field before typing.
    desk.click(pane_x + 100, first_row[1] - ROW_HEIGHT // 2 + 10)
    desk.key("ctrl+a")
    desk.type("Kick")
    desk.key("Return")
    wait_until('the snippet renamed "Kick"', lambda: snippet_names(desk) == ["Kick"])
    desk.wait_for_stillness("the renamed row", (pane_x, main.y + DOCK_TOP, DOCK_WIDTH, 200))
    desk.shot("renamed")

    # Outside the selection the drop offers "Insert here" and "Overdub"; the first inserts the
    # clip's half second where it landed.
    x, y, width, height = drag_snippet_to(desk, first_row, main.waveform_point(0.2))
    desk.shot("drop menu")
    status = (main.x, main.y + main.height - 28, 400, 26)  # the length shows at the status row's left
    before = desk.picture().crop(*status)
    desk.click(x + width // 2, y + height // 4)
    desk.window_gone("menu")
    desk.xdotool("mousemove_relative", "--", 1, 0, "sleep", "0.1", "mousemove_relative", "--", -1, 0)
    desk.wait_for_change("the longer document in the status row", status, before)
    desk.wait_for_stillness("the inserted clip drawn", main.documents)
    desk.shot("inserted")

    desk.key("ctrl+s")
    desk.name_in_chooser("Save project", "dropped")
    audio = read_project(os.path.join(desk.work, "dropped.qel"))["audio"]
    # The selection was drawn by hand: the clip is half a second to within a few pixels.
    seconds = audio.get("frames", 0) / audio.get("sampleRate", 1)
    if not 2.45 < seconds < 2.55:
        raise JourneyFailed(f"the saved audio: {json.dumps(audio)[:400]}")
    quit_clean(desk)


def place_effect_from_picker(desk):
    """The effects drawer's "+ Add effect" opens the picker over the page; "Normalize" typed
    into its search and Return places that effect: a bar in the drawer's lanes, and the saved
    project holds one Normalize."""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone, seconds=2.0)
    main = start_with(desk, tone)
    desk.shot("opened")
    place_effect(desk, main, "Normalize")
    desk.shot("placed")

    desk.key("ctrl+s")
    desk.name_in_chooser("Save project", "picked")
    effects = read_project(os.path.join(desk.work, "picked.qel"))["effects"]
    if [effect.get("name") for effect in effects] != ["Normalize"]:
        raise JourneyFailed(f"the project's effects: {json.dumps(effects)[:400]}")
    quit_clean(desk)


JOURNEYS = {journey.__name__: journey for journey in (capture_rename_and_drop_snippet, place_effect_from_picker)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
