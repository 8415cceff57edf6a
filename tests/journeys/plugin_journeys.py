#!/usr/bin/env python3
"""Journeys with a real LV2 plug-in (LSP's, from Debian's lsp-plugins-lv2), found by the
program's own scan, on the desk and helpers of journeys.py.

Usage: plugin_journeys.py <program> <screens folder> <journey>
"""

import glob
import math
import os
import struct
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_manager  # noqa: E402
from desk import JourneyFailed, LoadClock, _cpu_seconds, journeys_main, wait_until, wait_while_progressing  # noqa: E402
from journeys import MainWindow, effect_bars, open_effect_picker, quit_clean  # noqa: E402
from long_file_journeys import toggle_theme_at_once  # noqa: E402
from render_wait_journeys import create_snippet_without_waiting, read_clip, snippet_entries  # noqa: E402
from slow_effect_journeys import (RenderedTooSoon, read_line, render_indicator_shows, select_range,  # noqa: E402
                                  wait_for_render)
from snippet_journeys import DOCK_TOP, DOCK_WIDTH, LIST_TOP, ROW_HEIGHT, TAB_STRIP  # noqa: E402
from two_document_journeys import SAVE_TITLE  # noqa: E402

RATE = 48000
QUIET, LOUD = 0.25, 0.9  # the tone's amplitude in the file's first and second half
# LSP's multiband compressor: eight bands of crossovers and dynamics on every sample, which its
# defaults (1:1 in every band) leave at the tone's level. Rendering a minute of audio through it
# takes the sanitizer build one to two seconds: the placement's render of 12 minutes outlasts the
# capture and the Delete made while it is pending.
PLUGIN = "LSP Multiband Compressor Stereo x8"
PLUGIN_URI = "http://lsp-plug.in/plugins/lv2/mb_compressor_stereo"
GREETING = "Update notification"  # LSP's first-run greeting, a window of its own
# From the click on Discard to the tab gone: the click, and a second one after 3 s when a busy
# display lost the first. A close that waits for the snippet's render takes as long as that render.
CLOSE_SECONDS = 8.0


def write_quiet_then_loud(path, minutes):
    """A stereo 16-bit 200 Hz tone, QUIET in its first half and LOUD in its second: one second
    of each (a whole number of periods) written again and again. Returns the frames."""
    def second(amplitude):
        values = (int(32767 * amplitude * math.sin(2 * math.pi * 200 * n / RATE)) for n in range(RATE))
        return b"".join(struct.pack("<hh", value, value) for value in values)

    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        for amplitude in (QUIET, LOUD):
            data = second(amplitude)
            for _ in range(minutes * 30):
                out.writeframes(data)
    return minutes * 60 * RATE


def keep_lsp_libraries_loaded(desk):
    """Has the program start with LSP's plug-in and UI libraries loaded, as the hosting tests
    hold them open: the libraries keep allocations in their own globals, which the leak checker
    takes for leaks once the host unloads them at the end. The sanitizer's runtime stays first
    among the libraries loaded, as it must."""
    libraries = sorted(glob.glob("/usr/lib/lv2/lsp-plugins.lv2/lsp-plugins-lv2*.so"))
    linked = subprocess.run(["ldd", desk.program], capture_output=True, text=True, check=True).stdout
    runtime = [line.split("=>")[1].split()[0] for line in linked.splitlines() if "libasan" in line and "=>" in line]
    desk.program_env["LD_PRELOAD"] = ":".join(runtime + libraries)


def program_seconds(desk):
    """The program's CPU seconds in whole seconds, as progress for a wait on its message thread
    (the LV2 scan runs there); None once it has ended."""
    try:
        return int(_cpu_seconds(f"/proc/{desk.process.pid}/stat"))
    except (OSError, ValueError, IndexError):
        return None


def plugin_known(desk):
    """Whether the program's settings list the plug-in: the scan has ended and kept it."""
    for settings in glob.glob(os.path.join(desk.work, "home", ".config", "*", "*.settings")):
        with open(settings, encoding="utf-8", errors="replace") as text:
            if PLUGIN_URI in text.read():
                return True
    return False


def scan_from_picker(desk, main):
    """The picker's "Scan for Plugins…", the only item of its Plugins group before any scan,
    until the scan has kept the LSP plug-in in the settings."""
    open_effect_picker(desk, main)
    desk.type("Scan for Plugins")
    desk.wait_for_stillness("the picker filtered", main.documents)
    desk.shot("scan-in-picker")
    desk.key("Return")
    wait_while_progressing("the plug-ins scanned", lambda: plugin_known(desk), lambda: program_seconds(desk))
    desk.wait_for_stillness("the picker gone", main.documents, timeout=30)


def close_windows_titled(desk, manager, title, timeout):
    """Waits up to timeout for a window titled so, and closes each as a window manager's close
    button does; False when none showed."""
    try:
        desk.window(title, timeout=timeout)
    except JourneyFailed:
        if desk.windows_titled(title):
            raise
        return False
    for window in desk.windows_titled(title):
        manager.close_window(int(window))
    desk.window_gone(title)
    return True


def place_plugin(desk, main, manager):
    """The plug-in from the picker: its bar shows in the lanes, its render is pending and its
    editor window opens over the time line, with LSP's greeting beside it; both are closed as a
    window manager closes them."""
    open_effect_picker(desk, main)
    desk.type(PLUGIN)
    desk.wait_for_stillness("the picker filtered", main.documents)
    desk.key("Return")
    wait_until("the plug-in's bar in the lanes", lambda: effect_bars(desk, main), timeout=30)
    if not close_windows_titled(desk, manager, PLUGIN, timeout=60):
        raise JourneyFailed("the plug-in's editor did not open as it was placed")
    close_windows_titled(desk, manager, GREETING, timeout=10)
    desk.wait_for_stillness("the editor gone", main.documents, timeout=30)


def snippet_render_seconds(desk):
    """The CPU seconds of the capture's worker while it renders a kept moment (the thread takes
    the name "Snippet render"); None while no thread has that name."""
    found = None
    try:
        for thread in os.listdir(f"/proc/{desk.process.pid}/task"):
            try:
                with open(f"/proc/{desk.process.pid}/task/{thread}/comm") as name:
                    if name.read().strip() == "Snippet render":
                        found = (found or 0.0) + _cpu_seconds(f"/proc/{desk.process.pid}/task/{thread}/stat")
            except (OSError, ValueError, IndexError):
                pass
    except OSError:
        return None
    return found


def snippet_renders(desk, since):
    """Whether the capture's worker works on a kept moment now: its seconds grow beyond since."""
    before = snippet_render_seconds(desk)
    if before is None or before <= since:
        time.sleep(0.5)
        before = snippet_render_seconds(desk)
        return before is not None and before > since + 0.2
    return True


def tab_closed_while_snippet_renders_plugin(desk):
    """LSP's multiband compressor, found by "Scan for Plugins…" in the effect picker, placed on a
    long tone that is quiet in its first half and loud in its second. While its render is pending,
    a quiet range is captured with "Create Snippet" and a range before it deleted, which brings
    loud audio where the selection was: once that render lands, the capture renders the moment it
    kept through the plug-in on its own worker. While it does, the Delete is undone (a render is
    pending again) and the tab closed with Discard. The window answers a click on the theme toggle
    throughout, the tab goes at once, and the snippet is stored and listed in the Snippets pane,
    holding the quiet range as the plug-in made it. Files are made longer while the renders land
    before the journey's steps are made."""
    keep_lsp_libraries_loaded(desk)
    with window_manager.WindowManager(desk.display.name) as manager:
        for minutes in (12, 20):
            try:
                return close_tab_while_snippet_renders(desk, manager, minutes)
            except RenderedTooSoon as too_soon:
                print(f"{too_soon} with {minutes} minutes of audio: again with a longer file", flush=True)
                desk.stop()
        raise JourneyFailed("the plug-in rendered 20 minutes of audio before the journey's steps could be made")


def close_tab_while_snippet_renders(desk, manager, minutes):
    path = os.path.join(desk.work, "halves.wav")
    frames = write_quiet_then_loud(path, minutes)
    desk.start(path)
    main = MainWindow(desk)
    desk.wait_for_drawing("the file's waveform", main.waveform, timeout=60)
    desk.wait_for_stillness("the window drawn", (main.x, main.y, main.width, main.height), timeout=30)
    if not plugin_known(desk):
        scan_from_picker(desk, main)
    earlier = {entry.get("file") for entry in snippet_entries(desk)[0]}

    place_plugin(desk, main, manager)
    desk.shot("placed")
    select_range(desk, main, 0.3, 0.45)
    if not render_indicator_shows(desk, main):
        raise RenderedTooSoon("the plug-in rendered before the range could be captured")
    create_snippet_without_waiting(desk, main, 0.38)
    if snippet_entries(desk, earlier)[0]:
        raise RenderedTooSoon("the plug-in rendered while the range was captured")
    desk.shot("captured-while-rendering")

    # From 5 % to 20 %: loud audio comes where the selection was. Once this render lands, the
    # capture renders the moment it kept.
    rendering_before = snippet_render_seconds(desk) or 0.0
    selected = select_range(desk, main, 0.05, 0.2)
    desk.key_until_change("Delete", "the range deleted", main.waveform, selected, attempts=2, step=10.0)
    if not render_indicator_shows(desk, main):
        raise RenderedTooSoon("the plug-in rendered before the range before the selection was deleted")
    desk.shot("deleted-while-rendering")
    wait_for_render(desk, main, "the Delete")
    wait_until("the capture rendering its kept moment, or its snippet stored",
               lambda: snippet_renders(desk, rendering_before) or snippet_entries(desk, earlier)[0], timeout=20)
    if snippet_entries(desk, earlier)[0]:
        # Kept from the placement's render, landed as the Delete was pressed, or rendered already.
        raise RenderedTooSoon("the capture had its snippet before the Delete could be undone")
    deleted = desk.wait_for_stillness("the shorter file drawn", main.waveform, timeout=20)

    # A change while the capture's render has the plug-in.
    desk.key_until_change("ctrl+z", "the Delete undone", main.waveform, deleted, attempts=2, step=20.0)
    if not render_indicator_shows(desk, main):
        raise RenderedTooSoon("the plug-in rendered the undo before the window could be tried")
    # Twice: the close's box is then drawn in the theme the window started with.
    toggle_theme_at_once(desk, main, "the snippet's render")
    toggle_theme_at_once(desk, main, "the snippet's render, back")

    tabs = desk.picture().crop(*main.tab_strip)
    desk.key("ctrl+w")
    desk.window(SAVE_TITLE, timeout=10)
    if snippet_entries(desk, earlier)[0] or not snippet_renders(desk, rendering_before):
        raise RenderedTooSoon("the capture had rendered its moment before the tab was closed")
    desk.shot("closing-while-snippet-renders")
    discarded, clock = time.monotonic(), LoadClock()
    desk.answer(SAVE_TITLE, 1)  # Discard
    desk.wait_for_change("the tab gone", main.tab_strip, tabs, timeout=CLOSE_SECONDS, threshold=0.01)
    counted = clock.tick()
    print(f"the tab went {time.monotonic() - discarded:.2f} s after Discard ({counted:.2f} s counted)", flush=True)
    if counted > CLOSE_SECONDS:
        raise JourneyFailed(f"the tab went {counted:.1f} s after Discard: the close waited for the snippet's render")
    if snippet_entries(desk, earlier)[0]:
        print("the capture stored its snippet as the tab went", flush=True)
    toggle_theme_at_once(desk, main, "the snippet's render after the close")

    wait_while_progressing("the snippet stored", lambda: len(snippet_entries(desk, earlier)[0]) == 1, desk.working())
    entries, folder = snippet_entries(desk, earlier)
    # The first row of the Snippets pane's list: the snippet's name on its upper line.
    pane_x, list_top = main.x + main.width - DOCK_WIDTH, main.y + DOCK_TOP + TAB_STRIP + LIST_TOP
    desk.wait_for_stillness("the Snippets pane", (pane_x, list_top, DOCK_WIDTH, ROW_HEIGHT), timeout=20)
    name = desk.picture().crop(pane_x + 16, list_top, 200, 20)
    desk.shot("snippet-stored")
    clip_frames, peak = read_clip(os.path.join(folder, entries[0]["file"]))
    quit_clean(desk)

    texts = read_line(name)
    if not any(entries[0].get("name", "?") in text for text in texts):
        raise JourneyFailed(f'the Snippets pane\'s first row reads {texts}, not the stored "{entries[0].get("name")}"')
    # The selection was drawn by hand across 15 % of the view, which showed the whole file.
    if not 0.12 * frames < clip_frames < 0.18 * frames:
        raise JourneyFailed(f"the snippet holds {clip_frames} frames of the file's {frames}")
    # The plug-in's defaults leave the tone's level: the quiet tone, not the loud one the Delete
    # brought where the selection was.
    if not 0.8 * QUIET < peak < 1.2 * QUIET:
        raise JourneyFailed(f"the snippet peaks at {peak:.3f}, not at the quiet tone's {QUIET}: it holds other audio")


JOURNEYS = {journey.__name__: journey for journey in (tab_closed_while_snippet_renders_plugin,)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
