#!/usr/bin/env python3
"""Journeys with an effect whose work takes long, on the desk and helpers of journeys.py.

Usage: slow_effect_journeys.py <program> <screens folder> <journey>
"""

import math
import os
import struct
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main, wait_until  # noqa: E402
from journeys import choose_in_picker, click_until_change, effect_bars, open_effect_picker, quit_without_saving, start_with  # noqa: E402

CLIPPED_RATE = 48000


def write_clipped(path, seconds):
    """A stereo tone cut hard at full scale: Declip's model fit has thousands of runs to rebuild."""
    frames = int(seconds * CLIPPED_RATE)
    period = [max(-32767, min(32767, int(32767 * 1.6 * math.sin(2 * math.pi * 220 * n / CLIPPED_RATE)))) for n in range(CLIPPED_RATE)]
    second = b"".join(struct.pack("<hh", value, value) for value in period)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(CLIPPED_RATE)
        for _ in range(frames // CLIPPED_RATE):
            out.writeframes(second)


def slow_effect_keeps_window_answering(desk):
    """Declip ("Auto (AR)") from the effect picker on a heavily clipped file: while its
    model fit runs, the render indicator shows and a click on the theme toggle repaints the
    window; the effect's bar appears once the fit is done."""
    clipped = os.path.join(desk.work, "clipped.wav")
    write_clipped(clipped, seconds=3)
    main = start_with(desk, clipped)
    indicator = (main.x, main.y + main.height - 28, 172, 26)
    idle = desk.shot("opened")

    def page_as_before():
        return not desk.picture().crop(*main.documents).differs_from(idle.crop(*main.documents))

    # The picker fades out over the page: only once the page is as it was before (no bar yet) do
    # the title bar and the lanes show what the program did, not the fading.
    open_effect_picker(desk, main)
    try:
        choose_in_picker(desk, main, "Declip", "the picker gone from an unchanged page", page_as_before)
    except JourneyFailed:
        if effect_bars(desk, main):
            raise JourneyFailed("Declip was placed before its model fit could have run")
        raise
    desk.wait_for_change("the render indicator", indicator, idle.crop(*indicator))
    if effect_bars(desk, main):
        raise JourneyFailed("Declip was placed before its model fit could have run")
    desk.shot("indicator-shows")

    # The theme toggle sits at the right of the title bar.
    title_bar = (main.x, main.y, main.width, 44)
    # A click is now and then lost under Xvfb on a busy machine; a window that does not answer
    # while Declip works misses both. The toggle is clicked again only after 8 s, for a second
    # click answered would switch the theme back.
    click_until_change(desk, main.x + main.width - 49, main.y + 22, "the window repainted in the other theme", title_bar, timeout=16)
    if effect_bars(desk, main):
        raise JourneyFailed("the theme changed only once Declip was done: the window did not answer meanwhile")
    desk.shot("theme-toggled-while-working")

    wait_until("Declip's bar in the lanes", lambda: effect_bars(desk, main), timeout=150)
    desk.wait_for_stillness("the render indicator stopped", indicator, timeout=30)
    desk.shot("placed")
    quit_without_saving(desk)


JOURNEYS = {journey.__name__: journey for journey in (slow_effect_keeps_window_answering,)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
