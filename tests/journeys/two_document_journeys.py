#!/usr/bin/env python3
"""Journeys with two documents rendering at once, on the desk and helpers of journeys.py.

Usage: two_document_journeys.py <program> <screens folder> <journey>
"""

import os
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main, wait_until, wait_while_progressing  # noqa: E402
from export_journeys import name_target_in_chooser  # noqa: E402
from journeys import effect_bars, quit_without_saving, start_with, write_tone  # noqa: E402
from slow_effect_journeys import (EXPORT_TITLE, RenderedTooSoon, check_declip_export,  # noqa: E402
                                  export_once_rendered, place_declip, press_export_while_declip_renders,
                                  render_indicator_shows, toggle_theme, wait_for_render,
                                  with_longer_files_while_too_soon, write_clipped, write_clipped_float)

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


# Tabs as wide as their shortest, for names as short as these: 120 px each from the strip's left.
TAB_WIDTH = 120


def click_tab(desk, main, index, what):
    """Clicks the index-th tab left of its name's middle, away from its close cross, until the
    tab strip shows another tab in front."""
    x, y, _, height = main.tab_strip
    before = desk.picture().crop(*main.tab_strip)
    desk.until_change(lambda: desk.click(x + index * TAB_WIDTH + 30, y + height // 2), what, main.tab_strip, before,
                      (5.0, 10.0))
    desk.wait_for_stillness(what, main.documents)


def export_kept_across_a_tab_switch(desk):
    """Two files in two tabs; Declip placed on the first (clipped) and, while its render is
    pending, File > Export Audio... and Export, then a click on the second file's tab. Once the
    render lands the chooser opens all the same, and the file written holds the first file with
    Declip's repair."""
    with_longer_files_while_too_soon(desk, export_then_switch_tabs)


def export_then_switch_tabs(desk, seconds):
    clipped, other = os.path.join(desk.work, "clipped.wav"), os.path.join(desk.work, "other.wav")
    frames = write_clipped_float(clipped, seconds=seconds)
    write_tone(other, seconds=1.0)
    main = start_with(desk, clipped)
    one_tab = desk.shot("first-opened").crop(*main.tab_strip)
    press_for_box(desk, "ctrl+o", OPEN_TITLE)
    name_target_in_chooser(desk, OPEN_TITLE, other)
    desk.wait_for_change("the second file's tab", main.tab_strip, one_tab, threshold=0.01)
    desk.wait_for_stillness("the second file drawn", main.waveform, timeout=30)
    click_tab(desk, main, 0, "the first file in front")
    desk.shot("first-in-front")

    place_declip(desk, main)
    _, status = press_export_while_declip_renders(desk, main)
    click_tab(desk, main, 1, "the second file in front")
    desk.shot("second-in-front-while-export-waits")
    # The dialog goes as the render lands: still there with no chooser, the click came first.
    if not desk.windows_titled(EXPORT_TITLE) or desk.windows_titled("Export audio"):
        raise RenderedTooSoon("Declip rendered before the second file's tab was clicked")

    check_declip_export(export_once_rendered(desk, status, frames), frames)
    desk.shot("exported")
    quit_without_saving(desk)


CHOOSER_TITLE = "Export audio"


def export_title(name):
    """The export dialog's title for a file of that name, as a pattern: "Export Audio — name"."""
    return "Export Audio .* " + name.replace(".", "[.]")


def exports_of_two_tabs_each_get_their_chooser(desk):
    """Declip placed on each of two clipped files in two tabs, and while both render, File >
    Export Audio... and Export in each tab: both dialogs wait. Once both renders have landed, a
    chooser opens for one export and, once it is answered, another for the other: each file
    written holds its own document."""
    with_longer_files_while_too_soon(desk, export_both_while_both_render)


def export_both_while_both_render(desk, seconds):
    first, second = os.path.join(desk.work, "first.wav"), os.path.join(desk.work, "second.wav")
    # Another tone (Declip's repaired pieces are kept by their content) and another length, which
    # tells the files written apart.
    documents = {write_clipped(first, seconds=seconds): "first.wav",
                 write_clipped(second, seconds=seconds + 1, hz=330): "second.wav"}
    main = start_with(desk, first)
    one_tab = desk.shot("first-opened").crop(*main.tab_strip)
    press_for_box(desk, "ctrl+o", OPEN_TITLE)
    name_target_in_chooser(desk, OPEN_TITLE, second)
    desk.wait_for_change("the second file's tab", main.tab_strip, one_tab, threshold=0.01)
    desk.wait_for_stillness("the second file drawn", main.waveform, timeout=30)
    place_declip(desk, main)
    click_tab(desk, main, 0, "the first file in front")
    place_declip(desk, main)
    desk.shot("both-rendering")

    press_export_while_declip_renders(desk, main, export_title("first.wav"))
    if desk.windows_titled(CHOOSER_TITLE):
        raise RenderedTooSoon("a Declip rendered before the second file's tab was clicked")
    click_tab(desk, main, 1, "the second file in front")
    press_export_while_declip_renders(desk, main, export_title("second.wav"))
    # Both dialogs wait, and no chooser has opened yet: both exports are asked for at once.
    waiting = [desk.windows_titled(export_title(name)) for name in ("first.wav", "second.wav")]
    if desk.windows_titled(CHOOSER_TITLE) or not all(waiting):
        raise RenderedTooSoon("a Declip rendered before both exports were asked for")
    desk.shot("both-exports-waiting")

    wait_while_progressing("both renders landed (both export dialogs gone)",
                           lambda: not any(desk.windows_titled(export_title(name)) for name in ("first.wav", "second.wav")),
                           desk.working())
    desk.shot("both-rendered")
    targets = [os.path.join(desk.work, "home", name) for name in ("one.wav", "two.wav")]
    answered = set()
    for ordinal, target in zip(("first", "second"), targets):
        name_in_next_chooser(desk, target, answered, ordinal)
    for target in targets:
        wait_until(f"{os.path.basename(target)} written", lambda target=target: os.path.exists(target), timeout=60)
    desk.shot("both-exported")
    quit_without_saving(desk)

    # Each target holds one of the two documents, whichever rendered first.
    written = {}
    for target in targets:
        with wave.open(target, "rb") as exported:
            if exported.getnchannels() != 2:
                raise JourneyFailed(f"{os.path.basename(target)} holds {exported.getnchannels()} channels, not 2")
            written[exported.getnframes()] = os.path.basename(target)
    if set(written) != set(documents):
        raise JourneyFailed(f"the exports hold {sorted(written)} frames, not the documents' {sorted(documents)}")


def name_in_next_chooser(desk, target, answered, ordinal):
    """Waits for an export chooser other than those answered (their windows), names target in
    it and waits until that chooser has gone; adds its window to answered. ordinal: which
    chooser this is, for the journey's words."""
    def next_chooser():
        fresh = [window for window in desk.windows_titled(CHOOSER_TITLE) if window not in answered]
        return fresh[-1] if fresh else None

    # The next chooser opens once the one before has answered; both renders have landed.
    window = wait_until(f"the {ordinal} export chooser", next_chooser, timeout=30)
    x, y, width, height = desk.window(CHOOSER_TITLE)  # settled in its place
    desk.shot(ordinal + "-chooser")
    # No window manager gives the new window the keyboard: click into its file name box. The
    # chooser first moves to the path's folder and keeps the name; a second Return confirms it.
    desk.click(x + width // 2, y + height - 64)
    desk.key("ctrl+a")
    desk.type(target)
    desk.key("Return")
    answered.add(window)
    for attempt in (1, 2):
        try:
            return wait_until(f"the {ordinal} export chooser gone",
                              lambda: window not in desk.windows_titled(CHOOSER_TITLE), timeout=3)
        except JourneyFailed:
            if attempt == 2:
                raise
            desk.key("Return")


JOURNEYS = {
    journey.__name__: journey
    for journey in (closing_a_rendering_tab_leaves_the_other_rendering, export_kept_across_a_tab_switch,
                    exports_of_two_tabs_each_get_their_chooser)
}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
