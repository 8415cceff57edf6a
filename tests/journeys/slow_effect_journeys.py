#!/usr/bin/env python3
"""Journeys with an effect whose work takes long, on the desk and helpers of journeys.py.

Usage: slow_effect_journeys.py <program> <screens folder> <journey>
"""

import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
from array import array

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main, wait_until, wait_while_progressing  # noqa: E402
from export_journeys import name_target_in_chooser  # noqa: E402
from journeys import choose_in_picker, effect_bars, open_effect_picker, quit_without_saving, start_with  # noqa: E402

CLIPPED_RATE = 48000
# Declip's render of this much clipped audio takes ten seconds and more under the sanitizers.
CLIPPED_SECONDS = 3
EXPORT_TITLE = "Export Audio .* clipped[.]wav"  # "Export Audio — clipped.wav"; the dash as any character


def clipped_period(full_scale, hz=220):
    """One second of a tone (220 Hz unless told) at 1.6 times full scale, cut hard at full scale."""
    return [max(-full_scale, min(full_scale, 1.6 * full_scale * math.sin(2 * math.pi * hz * n / CLIPPED_RATE)))
            for n in range(CLIPPED_RATE)]


def write_clipped(path, seconds=CLIPPED_SECONDS, hz=220):
    """A stereo 16-bit tone cut hard at full scale: Declip's model fit has thousands of runs to rebuild."""
    second = b"".join(struct.pack("<hh", int(value), int(value)) for value in clipped_period(32767, hz))
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(CLIPPED_RATE)
        for _ in range(seconds):
            out.writeframes(second)
    return seconds * CLIPPED_RATE


def write_clipped_float(path, seconds=CLIPPED_SECONDS):
    """The same tone as 32-bit float samples cut at 1.0: a document of float samples exports them
    as floats, which keep the peaks Declip rebuilds beyond full scale."""
    second = b"".join(struct.pack("<ff", value, value) for value in clipped_period(1.0))
    data = second * seconds
    fmt = struct.pack("<HHIIHH", 3, 2, CLIPPED_RATE, CLIPPED_RATE * 8, 8, 32)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        out.write(b"data" + struct.pack("<I", len(data)) + data)
    return seconds * CLIPPED_RATE


def read_float_wav(path):
    """(channels, interleaved samples) of a 32-bit float WAV, plain or extensible. Python's wave
    module reads integer samples only."""
    with open(path, "rb") as source:
        riff = source.read()
    if riff[:4] != b"RIFF" or riff[8:12] != b"WAVE":
        raise JourneyFailed(f"{os.path.basename(path)} is no WAV file")
    at, channels, samples = 12, None, None
    while at + 8 <= len(riff):
        kind, size = riff[at:at + 4], struct.unpack_from("<I", riff, at + 4)[0]
        body = riff[at + 8:at + 8 + size]
        if kind == b"fmt ":
            tag, channels, _, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", body, 24)[0]  # the sub-format's first two bytes
            if (tag, bits) != (3, 32):
                raise JourneyFailed(f"the export holds format {tag} of {bits} bits, not 32-bit float")
        elif kind == b"data":
            samples = array("f")
            samples.frombytes(body[:len(body) // 4 * 4])
        at += 8 + size + (size & 1)
    if channels is None or samples is None:
        raise JourneyFailed(f"{os.path.basename(path)} lacks its format or its samples")
    return channels, samples


def read_line(picture):
    """What tesseract reads in a picture of one line of text, tried as drawn and inverted, and
    enlarged first (12 px text is too small for it). On one thread: on a loaded machine its
    threads spin against each other for longer than a journey waits."""
    folder = tempfile.mkdtemp(prefix="ocr-")
    try:
        drawn, enlarged = os.path.join(folder, "line.png"), os.path.join(folder, "enlarged.png")
        picture.save_png(drawn)
        texts = []
        for negate in ([], ["-negate"]):
            subprocess.run(["convert", drawn, "-colorspace", "Gray", *negate, "-resize", "400%", "-normalize", enlarged],
                           check=True, timeout=60)
            done = subprocess.run(["tesseract", enlarged, "-", "--psm", "7"], capture_output=True, text=True, timeout=120,
                                  env=dict(os.environ, OMP_THREAD_LIMIT="1"))
            texts.append(done.stdout.strip())
        return texts
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# The render indicator's track, from its own layout: 66 px in from the status row's left end, 9 px
# from the row's top and bottom, up to 96 px long.
STATUS_ROW_HEIGHT = 30


def render_indicator_shows(desk, main):
    """Whether the render indicator shows at the left of the status row: its track crosses the
    row's middle as one unbroken bar, where the status text that takes its place when it goes has
    gaps between its letters. Holds in either theme, and under the picker's veil."""
    picture = desk.picture()
    y = main.y + main.height - STATUS_ROW_HEIGHT + STATUS_ROW_HEIGHT // 2
    background = picture.pixel(main.x + 3, y)
    track = [picture.pixel(x, y) for x in range(main.x + 70, main.x + 158)]
    return sum(pixel != background for pixel in track) > 0.95 * len(track)


def wait_for_indicator(desk, main, what, timeout=10.0):
    wait_until(f"the render indicator after {what}", lambda: render_indicator_shows(desk, main), timeout)


def wait_for_render(desk, main, what):
    """Waits until the indicator has gone: the render has landed. However long the render takes
    on a loaded machine, while its threads work."""
    wait_while_progressing(f"{what} rendered (the render indicator gone)", lambda: not render_indicator_shows(desk, main),
                           desk.working())


def select_range(desk, main, start, end):
    """Drags across the waveform from start to end (fractions of its width) until the status row
    shows a selection. The button stays down until the selection reaches the end, as a hand
    holds it while it watches: a loaded machine may handle the press seconds late, and a
    release it finds by then makes the moves no drag. A drag is tried again after a click away
    from the range: a first drag answered late would otherwise give the second its edge to move."""
    (x0, y), (x1, _) = main.waveform_point(start), main.waveform_point(end)
    near_end = (x1 - 4, y)  # inside the range, where its wash shows last
    for attempt in (1, 2):
        if attempt == 2:
            desk.click(*main.waveform_point(0.95))
        unselected = desk.picture().pixel(*near_end)
        desk.xdotool("mousemove", x0, y, *desk.REST, "mousedown", 1, *desk.HOLD)
        try:
            for step in range(1, 9):
                desk.xdotool("mousemove", x0 + (x1 - x0) * step // 8, y, "sleep", "0.05")
            # Pictures now and then only: on a loaded machine, taking them without a pause
            # keeps the display server from the program's drawing.
            wait_until("the selection drawn to the end of the drag",
                       lambda: desk.picture().pixel(*near_end) != unselected
                       and desk.latest[0].crop(*main.selection_status).coverage() >= 0.02, timeout=30, interval=0.5)
        except JourneyFailed:
            if attempt == 2:
                raise
            continue
        finally:
            desk.xdotool("mouseup", 1)
        return desk.wait_for_stillness("the selection drawn", main.waveform)


def waveform_share(desk, main):
    """The share of the time line's width the first channel's waveform fills, along a row through
    its upper half where the tone fills every column it reaches: 1 while the view shows the
    whole file, less once the file is shorter than the view."""
    picture = desk.picture()
    _, y = main.waveform_point(0)
    left, right = main.x + 152, main.x + main.width - 384  # the lanes, right of the 150 px gutter
    fill = picture.pixel(left + 8, y)
    filled = sum(1 for x in range(left, right) if sum(abs(a - b) for a, b in zip(picture.pixel(x, y), fill)) <= 24)
    return filled / (right - left)


def place_declip(desk, main):
    """The effects drawer's "+ Add effect", "Declip" (its "Auto (AR)" method) and Return: its bar
    shows in the lanes at once, while its render is pending."""
    open_effect_picker(desk, main)
    choose_in_picker(desk, main, "Declip", "Declip's bar in the lanes", lambda: effect_bars(desk, main))
    try:
        wait_for_indicator(desk, main, "Declip's placement")
    except JourneyFailed:
        raise JourneyFailed("Declip's bar showed with no render pending: it was placed only once its render was done")
    # The picker fades out over the page.
    desk.wait_for_stillness("the picker gone", main.documents)


def toggle_theme(desk, main, what):
    """A click on the theme toggle, until the window shows the other theme."""
    title_bar = (main.x, main.y, main.width, 44)
    # The toggle's hover tint alone changes a few percent of the title bar; the other theme
    # changes nearly all of it. A click is now and then lost under Xvfb on a busy machine; a
    # window that does not answer misses both. The toggle is clicked again only after 8 s, for
    # a second click answered would switch the theme back.
    desk.until_change(lambda: desk.click(main.x + main.width - 49, main.y + 22), what, title_bar,
                      desk.picture().crop(*title_bar), (8.0, 16.0), threshold=0.5)
    desk.wait_for_stillness("the page repainted", main.documents)


def toggle_theme_while_rendering(desk, main, what, back=False):
    """Clicks on the theme toggle repaint the whole window in the other theme (and, with back,
    in its first theme again) while the render indicator still shows: the window answers while
    the effects render."""
    for turn in ("other", "first")[:1 + back]:
        toggle_theme(desk, main, f"the window repainted in its {turn} theme")
        if not render_indicator_shows(desk, main):
            raise JourneyFailed(f"the theme changed only once {what} had rendered: the window did not answer meanwhile")
        desk.shot(f"{turn}-theme-while-rendering")


def slow_effect_keeps_window_answering(desk):
    """Declip ("Auto (AR)") from the effect picker on a heavily clipped file: its bar shows at
    once and the render indicator with it; while the model fit runs, a click on the theme toggle
    repaints the window; then the indicator goes."""
    clipped = os.path.join(desk.work, "clipped.wav")
    write_clipped(clipped)
    main = start_with(desk, clipped)
    desk.shot("opened")

    place_declip(desk, main)
    desk.shot("placed-indicator-shows")
    toggle_theme_while_rendering(desk, main, "Declip")
    wait_for_render(desk, main, "Declip")
    if not effect_bars(desk, main):
        raise JourneyFailed("Declip's bar went from the lanes")
    desk.shot("rendered")
    quit_without_saving(desk)


def delete_and_undo_keep_window_answering(desk):
    """On a document holding Declip, rendered: a range deleted shows the render indicator while
    Declip renders again, the window answers meanwhile (the theme toggle), and once the render
    lands the waveform shows the shorter file. Ctrl+Z then brings back the rendered file as it
    was before the Delete."""
    clipped = os.path.join(desk.work, "clipped.wav")
    # A longer file, and a short range deleted: the Delete's render outlasts two theme changes.
    write_clipped(clipped, seconds=4)
    main = start_with(desk, clipped)
    place_declip(desk, main)
    wait_for_render(desk, main, "Declip")
    # The waveform as it is before the Delete. The waveforms compared are those drawn as a
    # render lands, in the theme the window started with: drawn again for the other theme, the
    # same audio may come out a few levels of colour apart.
    before = desk.wait_for_stillness("the rendered waveform", main.waveform)
    desk.shot("rendered")

    selected = select_range(desk, main, 0.4, 0.6)
    desk.shot("selected")
    # Pressed again only after a long wait: a second Delete answered would take nothing (the
    # selection is then empty), but the wait leaves a loaded machine time to answer the first.
    desk.key_until_change("Delete", "the range deleted", main.waveform, selected, attempts=2, step=10.0)
    wait_for_indicator(desk, main, "the Delete")
    desk.shot("deleted-indicator-shows")
    toggle_theme_while_rendering(desk, main, "the Delete", back=True)
    wait_for_render(desk, main, "the Delete")
    deleted = desk.wait_for_stillness("the shorter file's waveform", main.waveform)
    if not deleted.differs_from(before):
        raise JourneyFailed("the waveform after the Delete's render is as it was before the Delete")
    # The drag went across a fifth of the view, which showed the whole file.
    if not 0.72 < waveform_share(desk, main) < 0.88:
        raise JourneyFailed(f"after the Delete the file fills {waveform_share(desk, main):.0%} of the view")
    desk.shot("deleted-rendered")

    # Pressed again only after a long wait with nothing changed: a second Ctrl+Z would undo the
    # placement. Declip's pieces of the audio as it was are still remembered, so the undo's render
    # may land before a picture shows it pending.
    desk.key_until_change("ctrl+z", "the Delete undone", main.waveform, deleted, attempts=2, step=20.0)
    wait_for_render(desk, main, "the undo")
    # A waveform drawn again may differ from the first drawing in a few edge pixels; the caret
    # the Delete left where the range began is one of them.
    desk.wait_for_return("the waveform as before the Delete", main.waveform, before, threshold=0.01)
    desk.shot("undone-rendered")
    quit_without_saving(desk)


class RenderedTooSoon(Exception):
    """Declip's render landed before the journey could make its edit: the file was too short
    for this machine."""


def with_longer_files_while_too_soon(desk, journey, lengths=(6, 12, 24)):
    """Runs journey (desk, seconds of audio) with the first of lengths, and again with the next
    while the machine renders Declip before the journey's step is made."""
    for seconds in lengths:
        try:
            return journey(desk, seconds)
        except RenderedTooSoon as too_soon:
            print(f"{too_soon} with {seconds} s of audio: again with a longer file", flush=True)
            desk.stop()
    raise JourneyFailed(f"Declip rendered {lengths[-1]} s of audio before the journey's step could be made")


def export_during_render_writes_current_stack(desk):
    """Declip placed on a clipped file of float samples, and at once File > Export Audio... and
    Export while its render is pending: the dialog waits, saying so with the render's progress,
    then the chooser opens and the file written holds Declip's repair (peaks rebuilt beyond full
    scale), not the render before it, which was the clipped file itself."""
    with_longer_files_while_too_soon(desk, export_while_declip_renders)


def press_export_while_declip_renders(desk, main, title=EXPORT_TITLE):
    """File > Export Audio... and Export while Declip's render is pending: the dialog's geometry
    and its status line's region, once the click has changed the status. title: the dialog's,
    a pattern."""
    # Export Audio... is the fifth of the File menu's nine items, below one separator; each of
    # the three separators weighs about half an item.
    main.choose("File", (4.5, 10.5))
    dialog = desk.window(title, accept=lambda g: g[2] == 380)
    x, y, width, height = dialog
    desk.wait_for_stillness("the export dialog drawn", dialog)
    # The preview's status line, 16 px in, above the preview buttons (30 px) and the button row
    # (30 px) with their gaps.
    status = (x + 16, y + height - 16 - 30 - 10 - 30 - 4 - 20, width - 32, 20)
    idle = desk.shot("dialog").crop(*status)
    if not render_indicator_shows(desk, main):
        raise RenderedTooSoon("Declip rendered before Export could be pressed")

    # Export, the primary button at the bottom right. A second click answered would do nothing
    # more: Export is disabled while the dialog waits.
    try:
        desk.until_change(lambda: desk.click(x + width - 16 - 50, y + height - 16 - 15), "the dialog waiting for the render",
                          status, idle, (5.0, 10.0))
    except JourneyFailed:
        if desk.windows_titled("Export audio"):
            raise RenderedTooSoon("Declip rendered as Export was pressed")
        raise
    return dialog, status


def export_once_rendered(desk, status, frames):
    """The chooser opens once the render has landed, however long it takes while the render's
    threads work or the dialog's status moves; names the target and waits until the file of
    frames stereo float samples is whole. The target's path."""
    work = desk.working()
    wait_while_progressing("the chooser after the render", lambda: desk.windows_titled("Export audio"),
                           lambda: (work(), desk.picture().crop(*status).rgb))
    desk.window("Export audio")
    target = os.path.join(desk.work, "home", "exported.wav")
    name_target_in_chooser(desk, "Export audio", target)
    # The dialog's window goes on the turn of the message loop after the chooser opened.
    desk.window_gone(EXPORT_TITLE, timeout=30)
    # The writer gives the header its sizes when it closes the file: read once the file is whole
    # and has stopped growing.
    sizes = [None]

    def written():
        size = os.path.getsize(target) if os.path.exists(target) else 0
        whole, sizes[0] = size >= 44 + frames * 8 and size == sizes[0], size
        return whole

    wait_while_progressing("the exported file", written, lambda: sizes[0])
    return target


def check_declip_export(target, frames):
    """The exported file holds frames of stereo float samples with Declip's repair in them."""
    channels, exported = read_float_wav(target)
    if (channels, len(exported) // channels) != (2, frames):
        raise JourneyFailed(f"the export holds {len(exported) // channels} frames of {channels} channels, not {frames} of 2")
    peak = max(abs(value) for value in exported)
    # The clipped file peaks at 1.0; Declip rebuilds the tone's peaks towards 1.6.
    if peak < 1.2:
        raise JourneyFailed(f"the export peaks at {peak:.3f}: it does not hold Declip's repair")


def export_while_declip_renders(desk, seconds):
    clipped = os.path.join(desk.work, "clipped.wav")
    frames = write_clipped_float(clipped, seconds=seconds)
    main = start_with(desk, clipped)
    place_declip(desk, main)
    desk.shot("placed")

    dialog, status = press_export_while_declip_renders(desk, main)
    # The status first reads "Waiting for the effects to render…"; the render's progress follows
    # on the dialog's next tick.
    desk.wait_for_stillness("the waiting status drawn", status)
    waiting = desk.shot("waiting").crop(status[0], status[1] - 2, status[2], status[3] + 4)
    if not desk.windows_titled(EXPORT_TITLE):
        if not render_indicator_shows(desk, main):
            raise RenderedTooSoon("Declip rendered as Export was pressed")
        raise JourneyFailed("the export dialog went at once, without waiting for Declip's render")

    check_declip_export(export_once_rendered(desk, status, frames), frames)
    desk.shot("exported")
    quit_without_saving(desk)

    # Read last, when no render waits for the reading.
    texts = read_line(waiting)
    if not any(re.search(r"Waiting for the effects to render.*\d+ ?%", text) for text in texts):
        raise JourneyFailed(f'the dialog\'s status read {texts}, not "Waiting for the effects to render… NN%"')


def placement_then_edit_both_land(desk):
    """Declip placed, and while its render is pending a range selected and deleted: once the
    render lands, Declip's bar is in the lanes and the file is shorter: both changes took effect,
    in the order made."""
    with_longer_files_while_too_soon(desk, delete_while_declip_renders)


def delete_while_declip_renders(desk, seconds):
    clipped = os.path.join(desk.work, "clipped.wav")
    write_clipped(clipped, seconds=seconds)
    main = start_with(desk, clipped)
    # The status row's text, which gives the file's length at its end.
    info = (main.x, main.y + main.height - STATUS_ROW_HEIGHT, 400, STATUS_ROW_HEIGHT)
    opened = desk.shot("opened").crop(*info)
    if waveform_share(desk, main) < 0.98:
        raise JourneyFailed(f"the opened file fills {waveform_share(desk, main):.0%} of the view, not all of it")

    place_declip(desk, main)
    selected = select_range(desk, main, 0.3, 0.6)
    if not render_indicator_shows(desk, main):
        raise RenderedTooSoon("Declip rendered before the range could be deleted")
    desk.shot("selected-while-rendering")
    # Pressed again only after a long wait: a second Delete answered would take nothing (the
    # selection is then empty), but the wait leaves a loaded machine time to answer the first.
    desk.key_until_change("Delete", "the range deleted", main.waveform, selected, attempts=2, step=10.0)
    if not render_indicator_shows(desk, main):
        raise RenderedTooSoon("no render pending after the Delete")
    desk.shot("deleted-while-rendering")

    wait_for_render(desk, main, "Declip and the Delete")
    desk.wait_for_stillness("the rendered waveform", main.waveform)
    rendered = desk.shot("rendered")
    bars = effect_bars(desk, main)
    if len(bars) != 1:
        raise JourneyFailed(f"Declip's bar is not in the lanes after the Delete (bars at {bars})")
    # The drag went across about a third of the view, which showed the whole file.
    share = waveform_share(desk, main)
    if not 0.55 < share < 0.8:
        raise JourneyFailed(f"after the Delete the file fills {share:.0%} of the view")
    if not rendered.crop(*info).differs_from(opened):
        raise JourneyFailed("the status row gives the length it gave before the Delete")
    quit_without_saving(desk)


JOURNEYS = {
    journey.__name__: journey
    for journey in (
        slow_effect_keeps_window_answering,
        delete_and_undo_keep_window_answering,
        export_during_render_writes_current_stack,
        placement_then_edit_both_land,
    )
}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
