#!/usr/bin/env python3
"""Journeys through the program's dialogs, on the desk and helpers of journeys.py.

Usage: dialog_journeys.py <program> <screens folder> <journey>
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main  # noqa: E402
from journeys import quit_clean, start_with, write_tone  # noqa: E402

ABOUT_TITLE = "About DOR EZ"
ABOUT_SIZE = (480, 420)
# The version label, from the dialog's layout: 12 px in, the 64 px icon and 12 px beside it,
# 8 px down, under the 26 px name.
VERSION_LABEL = (88, 46, 380, 18)
SEPARATOR = 10  # a menu separator's height, as the menus draw it


def program_version():
    """The version the build gives the program, from the project's own CMake file."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as cmake:
        found = re.search(r"project\s*\(\s*DOREZ\s+VERSION\s+([0-9.]+)", cmake.read())
    if not found:
        raise JourneyFailed("no version in CMakeLists.txt")
    return found.group(1)


def read_text(picture):
    """What tesseract reads in a picture of one line of text, tried as drawn and inverted:
    the line is enlarged first, as 12 px text is too small for it."""
    folder = tempfile.mkdtemp(prefix="ocr-")
    try:
        drawn = os.path.join(folder, "line.png")
        picture.save_png(drawn)
        texts = []
        for negate in ([], ["-negate"]):
            enlarged = os.path.join(folder, "enlarged.png")
            subprocess.run(["convert", drawn, "-colorspace", "Gray", *negate, "-resize", "400%", "-normalize", enlarged],
                           check=True, timeout=20)
            done = subprocess.run(["tesseract", enlarged, "-", "--psm", "7"], capture_output=True, text=True, timeout=30)
            texts.append(done.stdout.strip())
        return texts
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def open_about(desk, main):
    """Help, then About DOR EZ, the last of its five items below two separators."""
    for attempt in (1, 2):
        x, y, width, height = main.open_menu("Help")
        desk.shot("help-menu")
        row = (height - 4 - 2 * SEPARATOR) / 5
        desk.click(x + width // 3, int(y + 2 + 4 * row + 2 * SEPARATOR + row / 2))
        try:
            return desk.window(ABOUT_TITLE, timeout=5 * attempt)
        except JourneyFailed:
            # A click soon after a menu appeared is now and then lost under Xvfb.
            if attempt == 2:
                raise
            desk.key("Escape", "Escape")


def about_shows_the_version(desk):
    """Help > About DOR EZ opens the about box at its size, showing the program's version
    under its name; Close takes it away and the program quits cleanly."""
    if shutil.which("tesseract") is None:
        raise JourneyFailed("tesseract is not installed (scripts/bootstrap installs it)")
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone)
    main = start_with(desk, tone)

    x, y, width, height = open_about(desk, main)
    if (width, height) != ABOUT_SIZE:
        raise JourneyFailed(f"the about box is {width} x {height}")
    desk.wait_for_drawing("the version label", (x + VERSION_LABEL[0], y + VERSION_LABEL[1], 120, VERSION_LABEL[3]))
    picture = desk.shot("about")
    label = picture.crop(x + VERSION_LABEL[0], y + VERSION_LABEL[1] - 2, 160, VERSION_LABEL[3] + 4)
    expected = "Version " + program_version()
    texts = read_text(label)
    if not any(expected in text for text in texts):
        raise JourneyFailed(f'the version label reads {texts}, not "{expected}"')

    # Close, at the right end of the bottom strip.
    desk.click(x + 378 + 45, y + 378 + 15)
    try:
        desk.window_gone(ABOUT_TITLE, timeout=4)
    except JourneyFailed:
        # A click soon after a window appeared is now and then lost under Xvfb.
        desk.click(x + 378 + 45, y + 378 + 15)
        desk.window_gone(ABOUT_TITLE)
    desk.shot("closed")
    quit_clean(desk)


JOURNEYS = {journey.__name__: journey for journey in (about_shows_the_version,)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
