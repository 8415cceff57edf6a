#!/usr/bin/env python3
"""Journeys with two documents rendering at once, on the desk and helpers of journeys.py.

Usage: two_document_journeys.py <program> <screens folder> <journey>
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main  # noqa: E402
from export_journeys import name_target_in_chooser  # noqa: E402
from journeys import effect_bars, quit_without_saving, start_with  # noqa: E402
from slow_effect_journeys import (RenderedTooSoon, place_declip, render_indicator_shows,  # noqa: E402
                                  toggle_theme, wait_for_render, with_longer_files_while_too_soon,
                                  write_clipped)

OPEN_TITLE = "Open a project or audio file"
SAVE_TITLE = "Save changes[?]"  # a pattern: the question mark as itself


def press_for_box(desk, chord, title):
    """Presses chord until the box titled title shows: a key lost under a busy Xvfb is pressed
    again, only once the first press has had long enough to show it."""
    for attempt in (1, 2):
        desk.key(chord)
        try:
            return desk.window(title, timeout=10 * attempt)
        except JourneyFailed:
            if attempt == 2:
                raise


def closing_a_rendering_tab_leaves_the_other_rendering(desk):
    """Declip placed on each of two clipped files in two tabs, and while both render, Ctrl+W and
    Discard on the second: its tab goes, the window answers (the theme toggle) while the first
    document's render runs on, that render lands with Declip's bar in its lanes, and the program
    reports no fault (a thread killed by force, a sanitizer report) up to its exit. The files
    are long enough that the first one's render still has a long way to go when the second tab
    closes: a close whose render had to wait for the first one's would keep the window away far
    beyond the wait for the tab to go."""
    with_longer_files_while_too_soon(desk, close_second_while_both_render, lengths=(24, 48))


def close_second_while_both_render(desk, seconds):
    first, second = os.path.join(desk.work, "first.wav"), os.path.join(desk.work, "second.wav")
    write_clipped(first, seconds=seconds)
    # Another tone: Declip's repaired pieces are kept by their content, so the same audio in the
    # second tab would render from the first one's pieces at once.
    write_clipped(second, seconds=seconds, hz=330)
    main = start_with(desk, first)
    place_declip(desk, main)
    one_tab = desk.shot("first-placed").crop(*main.tab_strip)

    press_for_box(desk, "ctrl+o", OPEN_TITLE)
    name_target_in_chooser(desk, OPEN_TITLE, second)
    desk.wait_for_change("the second file's tab", main.tab_strip, one_tab, threshold=0.01)
    desk.wait_for_stillness("the second file drawn", main.waveform, timeout=30)
    place_declip(desk, main)
    both = desk.shot("both-rendering")

    press_for_box(desk, "ctrl+w", SAVE_TITLE)
    desk.answer(SAVE_TITLE, 1)  # Discard
    desk.wait_for_return("the first file's tab alone", main.tab_strip, one_tab, threshold=0.01)
    if not both.crop(*main.tab_strip).differs_from(one_tab, threshold=0.01):
        raise JourneyFailed("the second file's tab never showed")
    desk.wait_for_stillness("the first file shown again", main.waveform, timeout=30)
    if not render_indicator_shows(desk, main):
        raise RenderedTooSoon("the first file's Declip rendered before the second tab closed")
    desk.shot("second-closed")

    # The window answers a click on the theme toggle at once, whether or not the first file's
    # render lands meanwhile.
    toggle_theme(desk, main, "the window repainted in its other theme")
    desk.shot("other-theme")
    wait_for_render(desk, main, "the first file's Declip")
    if len(effect_bars(desk, main)) != 1:
        raise JourneyFailed("Declip's bar is not in the first file's lanes")
    desk.expect_running()
    desk.shot("first-rendered")
    quit_without_saving(desk)


JOURNEYS = {journey.__name__: journey for journey in (closing_a_rendering_tab_leaves_the_other_rendering,)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
