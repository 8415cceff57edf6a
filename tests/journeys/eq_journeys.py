#!/usr/bin/env python3
"""Journeys through the equaliser's editor in the "Effect" pane, on the desk and helpers of
journeys.py.

Usage: eq_journeys.py <program> <screens folder> <journey>
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main, wait_until  # noqa: E402
from journeys import place_effect, quit_clean, read_project, rendered_tone_db, save_again, select_effect_bar, start_with, write_steady_tone  # noqa: E402

DOCK_WIDTH = 376  # the right dock, where the "Effect" pane sits beside "Agent" and "Snippets"
PANE_TOP = 136  # below the title bar, the transport and the dock's pane tabs
# The editor sits under the pane's 8 px margin, 24 px title row and 4 px gap; its graph ends
# 244 px further down, where the band cards begin.
EDITOR_TOP = 36
GRAPH_BOTTOM = 244
FIRST_BAND = (0x5E, 0x9D, 0xF6)  # the first band's colour: its handle, drawn opaque


class EffectPane:
    def __init__(self, main):
        self.left, self.top = main.x + main.width - DOCK_WIDTH, main.y + PANE_TOP
        self.area = (self.left, self.top, DOCK_WIDTH, EDITOR_TOP + GRAPH_BOTTOM)




def band_handle(desk, pane):
    """The centre of the first band's handle in the graph: where the pixels of its colour
    crowd together (the curve through it may show a few of the same colour elsewhere)."""
    picture = desk.picture().crop(*pane.area)
    found = [(x, y) for y in range(EDITOR_TOP, picture.height) for x in range(picture.width) if picture.pixel(x, y) == FIRST_BAND]
    crowd = max(found, key=lambda p: sum(1 for q in found if abs(q[0] - p[0]) <= 6 and abs(q[1] - p[1]) <= 6), default=None)
    near = [q for q in found if crowd and abs(q[0] - crowd[0]) <= 10 and abs(q[1] - crowd[1]) <= 10]
    if len(near) < 20:
        raise JourneyFailed(f"no handle of the first band in the Effect pane ({len(found)} pixels of its colour)")
    cx = sum(x for x, _ in near) // len(near)
    cy = sum(y for _, y in near) // len(near)
    return pane.left + cx, pane.top + cy


def band_gain(manifest):
    effects = manifest["effects"]
    if len(effects) != 1 or effects[0].get("name") != "EQ":
        raise JourneyFailed(f"the project's effects: {effects}")
    values = [param["value"] for param in effects[0]["params"] if param.get("id") == "b0_gain"]
    if len(values) != 1:
        raise JourneyFailed(f"the EQ's parameters: {effects[0]['params']}")
    return float(values[0])


def drag_eq_band_then_undo(desk):
    """A Parametric EQ over a 1 kHz tone, its bar selected: the band's handle in the Effect pane
    dragged down cuts the tone in the rendered audio (the saved project rendered again), and one
    Ctrl+Z brings the band and the tone back."""
    tone = os.path.join(desk.work, "tone.wav")
    write_steady_tone(tone, 1000.0)
    main = start_with(desk, tone)
    pane = EffectPane(main)
    dock = desk.picture().crop(*pane.area)
    place_effect(desk, main, "Parametric EQ")
    select_effect_bar(desk, main, pane, dock)
    # Taken before the save: the area the chooser covered may not be drawn again yet after it went.
    loud = desk.wait_for_stillness("the waveform with its effect selected", main.waveform)
    desk.shot("selected")

    desk.key("ctrl+s")
    desk.name_in_chooser("Save project", "eq")
    project = os.path.join(desk.work, "eq.qel")
    if band_gain(read_project(project)) != 0.0:
        raise JourneyFailed("the EQ was not placed flat")
    flat = rendered_tone_db(desk, project, 1000.0, 1.2, 1.8)

    x, y = band_handle(desk, pane)
    desk.drag(x, y, x, y + 70, steps=10)
    try:
        desk.wait_for_change("the quieter waveform", main.waveform, loud)
    except JourneyFailed:
        # On a busy machine a press is now and then lost under Xvfb; a hand whose drag left the
        # handle where it was drags again.
        if band_handle(desk, pane) != (x, y):
            raise
        desk.drag(x, y, x, y + 70, steps=10)
        desk.wait_for_change("the quieter waveform", main.waveform, loud)
    desk.wait_for_stillness("the quieter waveform drawn", main.waveform)
    desk.wait_for_stillness("the moved handle drawn", pane.area)
    desk.shot("dragged")

    cut = band_gain(save_again(desk, project))
    if not cut < -6.0:
        raise JourneyFailed(f"the drag left the band's gain at {cut} dB")
    quieter = rendered_tone_db(desk, project, 1000.0, 1.2, 1.8)
    if not quieter < flat - 6.0:
        raise JourneyFailed(f"the rendered tone went from {flat:.1f} dB to {quieter:.1f} dB")

    # One press only: a second would take the EQ itself away.
    desk.key_once_until_return("ctrl+z", "the loud waveform again", main.waveform, loud)
    desk.wait_for_stillness("the undone waveform drawn", main.waveform)
    desk.shot("undone")
    restored = save_again(desk, project)
    if band_gain(restored) != 0.0:
        raise JourneyFailed(f"one Ctrl+Z left the band's gain at {band_gain(restored)} dB, not the 0 dB from before the drag")
    again = rendered_tone_db(desk, project, 1000.0, 1.2, 1.8)
    if abs(again - flat) > 0.5:
        raise JourneyFailed(f"after Ctrl+Z the rendered tone is at {again:.1f} dB, {flat:.1f} dB before the drag")
    wait_until("the handle back in place", lambda: band_handle(desk, pane) == (x, y), timeout=5.0)
    quit_clean(desk)


JOURNEYS = {journey.__name__: journey for journey in (drag_eq_band_then_undo,)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
