#!/usr/bin/env python3
"""Journeys that end the program while one of its windows is open: the main window closed as a
window manager closes it (WM_DELETE_WINDOW), and the program exits with status 0 and no report
from the sanitizers, whatever was open over it.

Usage: quit_journeys.py <program> <screens folder> <journey>
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_manager  # noqa: E402
from fake_provider import Reply  # noqa: E402
from desk import JourneyFailed, journeys_main  # noqa: E402
from dialog_journeys import open_about  # noqa: E402
from export_journeys import EXPORT_TITLE  # noqa: E402
from journeys import (  # noqa: E402
    MAIN_TITLE, AgentPane, MainWindow, agent_journey, ask_agent, open_effect_picker, select, start_with, write_tone,
    write_wav_declaring_channels)


def press_for_window(desk, chord, title):
    """Presses chord until a window titled so shows."""
    for attempt in (1, 2):
        desk.key(chord)
        try:
            return desk.window(title, timeout=8 * attempt)
        except JourneyFailed:
            # A key right after a window appeared is now and then lost under Xvfb.
            if attempt == 2:
                raise


def click_for_menu(desk, point, button=1):
    for attempt in (1, 2):
        desk.click(*point, button=button)
        try:
            return desk.window("menu", timeout=5 * attempt)
        except JourneyFailed:
            # A press soon after the window appeared is now and then lost under Xvfb.
            if attempt == 2:
                raise


def open_settings(desk, main):
    press_for_window(desk, "ctrl+comma", "Settings")


def open_about_box(desk, main):
    open_about(desk, main)


def open_record(desk, main):
    press_for_window(desk, "ctrl+r", "Record Audio")


def open_export(desk, main):
    # Export Audio... is the fifth of the File menu's nine items, below one separator.
    main.choose("File", (4.5, 10.5))
    desk.window(EXPORT_TITLE, accept=lambda g: g[2] == 380)


def open_file_menu(desk, main):
    click_for_menu(desk, (main.x + MainWindow.MENU_ITEMS["File"], main.y + 22))


def open_chooser(desk, main):
    press_for_window(desk, "ctrl+o", "Open a project or audio file")


def open_note(desk, main):
    """A selection, the time line's menu and its "Add Note": the new note's call-out, typed into."""
    select(desk, main, 0.3, 0.5)
    x, y, width, height = click_for_menu(desk, main.waveform_point(0.4), button=3)
    # Add Note: the fifth of seven rows of items, below two of the menu's three 10 px separators.
    row = (height - 4 - 3 * 10) / 7
    desk.click(x + width // 3, int(y + 2 + 4 * row + 2 * 10 + row / 2))
    desk.window_gone("menu")
    desk.wait_for_stillness("the note's call-out drawn", (main.x, main.y, main.width, main.height), timeout=30, threshold=0.001)
    desk.type("Half written")


# What each journey opens over a file before the main window is closed.
OPENERS = {
    "settings": open_settings,
    "about": open_about_box,
    "record": open_record,
    "export": open_export,
    "file_menu": open_file_menu,
    "chooser": open_chooser,
    "note": open_note,
    "picker": open_effect_picker,
}

# Those that leave the document edited: closing the window asks about it first.
EDITING = {"note"}


def close_main_window(desk, manager):
    """WM_DELETE_WINDOW to the main window, as the close button of its frame sends it."""
    windows = [w for w in desk.windows_titled(MAIN_TITLE) if (desk.geometry(w) or (0, 0, 0, 0))[2] >= 1000]
    if not windows:
        raise JourneyFailed("no main window to close")
    manager.close_window(int(windows[-1]))


def expect_clean_exit(desk):
    status = desk.wait_for_exit(timeout=30)
    if status != 0:
        raise JourneyFailed(f"the program ended with status {status}")


def closing_over(what, opener):
    def journey(desk):
        with window_manager.WindowManager(desk.display.name) as manager:
            tone = os.path.join(desk.work, "tone.wav")
            write_tone(tone)
            main = start_with(desk, tone)
            opener(desk, main)
            desk.shot(what)
            close_main_window(desk, manager)
            if what in EDITING:
                desk.window("Unsaved changes")
                desk.answer("Unsaved changes", 0)  # Quit Without Saving
            expect_clean_exit(desk)

    journey.__name__ = "window_manager_closes_over_" + what
    journey.__doc__ = f"With the {what.replace('_', ' ')} open over a file, the main window closed as a window manager does."
    return journey


def window_manager_closes_over_message_box(desk):
    """The "Open failed" box for a file refused at start, and the main window closed under it."""
    with window_manager.WindowManager(desk.display.name) as manager:
        refused = os.path.join(desk.work, "many-channels.wav")
        write_wav_declaring_channels(refused, 65535)
        desk.start(refused)
        MainWindow(desk)
        desk.window("Open failed")
        desk.shot("message-box")
        close_main_window(desk, manager)
        expect_clean_exit(desk)


def file_quit_over_export(desk):
    """File > Quit with the export dialog open beside the main window (it is not modal): the same
    ordered end as the window manager's close button."""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone)
    main = start_with(desk, tone)
    open_export(desk, main)
    desk.shot("export")
    # Quit ends the File menu: its tenth item, below three separators of half an item each.
    main.choose("File", (9.5, 10.5))
    expect_clean_exit(desk)


def closes_mid_answer(desk, provider):
    """A long answer streaming into the Agent pane when the main window is closed as a window
    manager does: the stream's pending text goes nowhere and the program ends cleanly."""
    provider.script(Reply(["word "] * 600, pause=0.05))
    with window_manager.WindowManager(desk.display.name) as manager:
        tone = os.path.join(desk.work, "tone.wav")
        write_tone(tone)
        main = start_with(desk, tone)
        pane = AgentPane(main)
        ask_agent(desk, pane, "Tell me a long story")
        desk.wait_for_change("the answer streaming", pane.transcript, desk.picture().crop(*pane.transcript))
        desk.shot("streaming")
        close_main_window(desk, manager)
        expect_clean_exit(desk)


window_manager_closes_mid_answer = agent_journey("anthropic", closes_mid_answer)
window_manager_closes_mid_answer.__name__ = "window_manager_closes_mid_answer"

JOURNEYS = {journey.__name__: journey
            for journey in [closing_over(what, opener) for what, opener in OPENERS.items()]
            + [window_manager_closes_over_message_box, file_quit_over_export, window_manager_closes_mid_answer]}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
