#!/usr/bin/env python3
"""Journeys on an hour-long recording, on the desk and helpers of journeys.py.

Usage: long_file_journeys.py <program> <screens folder> <journey>
"""

import os
import random
import struct
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main, wait_while_progressing  # noqa: E402
from journeys import MainWindow, quit_clean, read_project, select  # noqa: E402

RATE = 48000
MINUTES = 60
# The time after which a desktop offers to end a window that does not answer. Under the
# sanitizers on a loaded machine an edit of the hour answers in 1 to 4 s; a window that waits
# for the whole file (fresh pages of it, its coding) misses this by seconds to tens of seconds.
ANSWER_SECONDS = 5.0
OPEN_TIMEOUT = 240.0
SETTLE_SECONDS = 10.0


def write_long_recording(path, minutes=MINUTES):
    """An hour of 16-bit stereo noise: one second of it, written again and again (the program
    never sees that it repeats). Returns the frames."""
    generator = random.Random(11)
    second = struct.pack(f"<{2 * RATE}h", *(generator.randint(-6000, 6000) for _ in range(2 * RATE)))
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        for _ in range(minutes * 60):
            out.writeframes(second)
    return minutes * 60 * RATE


def toggle_theme_at_once(desk, main, what):
    """One click on the theme toggle repaints the title bar in the other theme within
    ANSWER_SECONDS: the window answers while what runs."""
    title_bar = (main.x, main.y, main.width, 44)
    before = desk.picture().crop(*title_bar)
    clicked = time.monotonic()
    desk.click(main.x + main.width - 49, main.y + 22)
    try:
        desk.wait_for_change(f"the theme toggled during {what}", title_bar, before, ANSWER_SECONDS, threshold=0.5)
    except JourneyFailed:
        raise JourneyFailed(f"the window did not repaint within {ANSWER_SECONDS:g} s of a click during {what}")
    print(f"the theme toggled {time.monotonic() - clicked:.2f} s after the click during {what}", flush=True)
    desk.shot(f"theme-during-{what.replace(' ', '-')}")


def start_long(desk, path):
    desk.start(path)
    main = MainWindow(desk)
    desk.wait_for_drawing("the long file's waveform", main.waveform, timeout=OPEN_TIMEOUT)
    desk.wait_for_stillness("the window drawn", (main.x, main.y, main.width, main.height), timeout=60)
    return main


def delete_undo_and_save_keep_window_answering(desk):
    """On an hour of stereo: a few seconds deleted, the Delete undone and the file saved as a
    project, each followed at once by a click on the theme toggle that repaints the window
    within seconds. The saved project holds the whole hour, and opens again showing the same
    waveform as the document it was saved from."""
    recording = os.path.join(desk.work, "interview.wav")
    frames = write_long_recording(recording)
    main = start_long(desk, recording)
    desk.wait_for_stillness("the whole hour drawn", main.waveform, timeout=60)
    desk.shot("opened")

    # A moment's listening before the first edit, as a person takes it: meanwhile the program
    # maps the storage the edit's render goes to, on a thread of its own.
    time.sleep(SETTLE_SECONDS)
    select(desk, main, 0.5, 0.502)
    desk.key("Delete")
    toggle_theme_at_once(desk, main, "the Delete")
    desk.wait_for_stillness("the window after the Delete", (main.x, main.y, main.width, main.height), timeout=60)
    desk.shot("deleted")

    desk.key("ctrl+z")
    toggle_theme_at_once(desk, main, "the undo")
    desk.wait_for_stillness("the window after the undo", (main.x, main.y, main.width, main.height), timeout=60)
    desk.shot("undone")

    project = os.path.join(desk.work, "interview.qel")
    desk.key("ctrl+s")
    desk.name_in_chooser("Save project", "interview")
    toggle_theme_at_once(desk, main, "the save")
    # In the theme the program starts with next time (it keeps the last one chosen).
    shown = desk.wait_for_stillness("the waveform while the save runs", main.waveform, timeout=60)
    # The save codes an hour on its worker: waited for as long as that worker works.
    manifest = wait_while_progressing("the project written", lambda: os.path.exists(project) and read_project(project), desk.working())
    if manifest["audio"]["frames"] != frames or manifest["audio"]["channels"] != 2:
        raise JourneyFailed(f"the project holds {manifest['audio']['frames']} frames of {manifest['audio']['channels']} channels")
    quit_clean(desk)

    main = start_long(desk, project)
    # The caret the Delete left in the middle is the one difference allowed.
    desk.wait_for_return("the project's waveform as the document showed it", main.waveform, shown, OPEN_TIMEOUT, threshold=0.01)
    desk.shot("reopened")
    quit_clean(desk)


JOURNEYS = {journey.__name__: journey for journey in (delete_undo_and_save_keep_window_answering,)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
