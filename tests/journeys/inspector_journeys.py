#!/usr/bin/env python3
"""Journeys through the "Effect" pane, on the desk and helpers of journeys.py.

Usage: inspector_journeys.py <program> <screens folder> <journey>
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main  # noqa: E402
from journeys import drag_until_change, place_effect, quit_clean, read_project, rendered_tone_db, save_again, select_effect_bar, start_with, write_tone  # noqa: E402

DOCK_WIDTH = 376  # the right dock, where the "Effect" pane sits beside "Agent" and "Snippets"
PANE_TOP = 136  # below the title bar, the transport and the dock's pane tabs
# The pane's layout: an 8 px margin, a 24 px title row and a 4 px gap above the scrolled
# controls; the first knob's cell is a third of the 352 px content, its 46 px knob centred at
# the top with the caption (13 px) and the value (16 px) below.
KNOB = (8 + 58, 34 + 23)


class EffectPane:
    def __init__(self, main):
        self.left, self.top = main.x + main.width - DOCK_WIDTH, main.y + PANE_TOP
        self.area = (self.left, self.top, DOCK_WIDTH, 160)

    def at(self, point):
        return self.left + point[0], self.top + point[1]




def gain_db(manifest):
    effects = manifest["effects"]
    if len(effects) != 1 or effects[0].get("name") != "Gain":
        raise JourneyFailed(f"the project's effects: {effects}")
    values = [param["value"] for param in effects[0]["params"] if param.get("id") == "db"]
    if len(values) != 1:
        raise JourneyFailed(f"the Gain's parameters: {effects[0]['params']}")
    return float(values[0])


def tone_db_if_renderable(desk, project):
    """The tone's level in the saved project's rendering, when the document tool is at hand."""
    if not os.environ.get("DOREZ_DOCUMENT_TOOL"):
        return None
    return rendered_tone_db(desk, project, 220, 0.8, 1.2)


def drag_knob_then_undo(desk):
    """A Gain's bar selected in the lane; its knob in the Effect pane dragged up: the waveform
    grows while the knob moves, the project holds the louder gain, and one Ctrl+Z gives back
    0 dB, the value from before the drag."""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone)
    main = start_with(desk, tone)
    pane = EffectPane(main)
    dock = desk.picture().crop(*pane.area)
    place_effect(desk, main, "Gain")
    select_effect_bar(desk, main, pane, dock)
    # Taken before the save: the area the chooser covered may not be drawn again yet after it went.
    quiet = desk.wait_for_stillness("the waveform with its effect selected", main.waveform)
    desk.shot("selected")

    desk.key("ctrl+s")
    desk.name_in_chooser("Save project", "knob")
    project = os.path.join(desk.work, "knob.qel")
    if gain_db(read_project(project)) != 0.0:
        raise JourneyFailed("the Gain was not placed at 0 dB")
    level_before = tone_db_if_renderable(desk, project)

    knob = pane.at(KNOB)
    drag_until_change(desk, (knob[0], knob[1], knob[0], knob[1] - 40), "the louder waveform", main.waveform, before=quiet)
    desk.wait_for_stillness("the louder waveform drawn", main.waveform)
    desk.shot("dragged")

    raised = gain_db(save_again(desk, project))
    if not 3.0 < raised <= 36.0:
        raise JourneyFailed(f"the knob drag left the gain at {raised} dB")
    level_after = tone_db_if_renderable(desk, project)
    if level_before is not None and not level_after > level_before + 2.0:
        raise JourneyFailed(f"the rendered tone went from {level_before:.1f} dB to {level_after:.1f} dB")

    # One press only: a second would take the Gain itself away.
    desk.key_once_until_return("ctrl+z", "the quiet waveform again", main.waveform, quiet)
    desk.wait_for_stillness("the undone waveform drawn", main.waveform)
    desk.shot("undone")
    restored = gain_db(save_again(desk, project))
    if restored != 0.0:
        raise JourneyFailed(f"one Ctrl+Z left the gain at {restored} dB, not the 0 dB from before the drag")
    quit_clean(desk)


def type_value_into_knob(desk):
    """A double-click on the knob opens its value for typing; "-6" and Return set the Gain to
    -6 dB in one step that Ctrl+Z takes back."""
    tone = os.path.join(desk.work, "tone.wav")
    write_tone(tone)
    main = start_with(desk, tone)
    pane = EffectPane(main)
    dock = desk.picture().crop(*pane.area)
    place_effect(desk, main, "Gain")
    select_effect_bar(desk, main, pane, dock)
    # Taken before the save: the area the chooser covered may not be drawn again yet after it went.
    loud = desk.wait_for_stillness("the waveform with its effect selected", main.waveform)
    desk.key("ctrl+s")
    desk.name_in_chooser("Save project", "typed")
    project = os.path.join(desk.work, "typed.qel")
    read_project(project)

    knob = pane.at(KNOB)
    value_row = (*pane.at((8, 34 + 59)), 117, 16)
    value = desk.picture().crop(*value_row)
    for attempt in (1, 2):
        desk.xdotool("mousemove", *knob, "sleep", "0.3", "click", "--repeat", "2", "--delay", "80", "1")
        try:
            desk.wait_for_change("the value editor", value_row, value, timeout=3 * attempt)
            break
        except JourneyFailed:
            if attempt == 2:
                raise
    desk.shot("editing")
    # The field opens with its text selected; xdotool would read "-6" typed as an option.
    desk.key("ctrl+a", "minus")
    desk.type("6")
    typed_text = desk.shot("typed-text").crop(*value_row)
    desk.key("Return")
    try:
        desk.wait_for_change("the quieter waveform", main.waveform, loud, timeout=10)
    except JourneyFailed:
        # A Return lost on a busy machine leaves the field open with its text: a hand presses again.
        if desk.picture().crop(*value_row).differs_from(typed_text):
            raise
        desk.key("Return")
        desk.wait_for_change("the quieter waveform", main.waveform, loud)
    desk.wait_for_stillness("the quieter waveform drawn", main.waveform)
    desk.shot("typed")
    typed = gain_db(save_again(desk, project))
    if typed != -6.0:
        raise JourneyFailed(f"typing -6 left the gain at {typed} dB")

    desk.key_once_until_return("ctrl+z", "the waveform as before", main.waveform, loud)
    restored = gain_db(save_again(desk, project))
    if restored != 0.0:
        raise JourneyFailed(f"Ctrl+Z left the gain at {restored} dB")
    quit_clean(desk)


JOURNEYS = {journey.__name__: journey for journey in (drag_knob_then_undo, type_value_into_knob)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
