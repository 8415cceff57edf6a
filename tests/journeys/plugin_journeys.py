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
from desk import (SCREEN_HEIGHT, SCREEN_WIDTH, JourneyFailed, LoadClock, _cpu_seconds, journeys_main,  # noqa: E402
                  wait_until, wait_while_progressing)
from export_journeys import name_target_in_chooser  # noqa: E402
from journeys import MAIN_TITLE, MainWindow, effect_bars, open_effect_picker, quit_clean, quit_without_saving  # noqa: E402
from long_file_journeys import toggle_theme_at_once  # noqa: E402
from render_wait_journeys import create_snippet_without_waiting, read_clip, snippet_entries  # noqa: E402
from slow_effect_journeys import (RenderedTooSoon, read_line, render_indicator_shows, select_range,  # noqa: E402
                                  wait_for_render)
from snippet_journeys import DOCK_TOP, DOCK_WIDTH, LIST_TOP, ROW_HEIGHT, TAB_STRIP  # noqa: E402
from two_document_journeys import SAVE_TITLE  # noqa: E402

RATE = 48000
# The tone's amplitude in the file's first and second half: below the gate's threshold, and far
# above it.
QUIET, LOUD = 0.02, 0.9
# LSP's multiband compressor: eight bands of crossovers and dynamics on every sample, which its
# defaults (1:1 in every band) leave at the tone's level. Rendering a minute of audio through it
# takes the sanitizer build one to two seconds: the placement's render of 12 minutes outlasts the
# capture and the Delete made while it is pending.
PLUGIN = "LSP Multiband Compressor Stereo x8"
PLUGIN_URI = "http://lsp-plug.in/plugins/lv2/mb_compressor_stereo"
# LSP's gate, fast beside it: its defaults close it below -24 dB, where it brings the tone down
# by its reduction of -24 dB, and leave louder audio as it is. Audio that holds the quiet tone at
# QUIET * GATE_REDUCTION went through the plug-ins; audio without them holds it at QUIET.
GATE = "LSP Gate Stereo"
GATE_REDUCTION = 0.0631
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


def scan_progress(desk):
    """A progress signal for a wait on the program's plug-in scan, which moves only with the scan
    itself: the crash-protection file the scan writes before and after every plug-in file it
    reads, and, until that file is first written, the CPU seconds of the message thread (the LV2
    scan starts there, loading the LV2 world). An idle or stalled program does not move it, nor
    do the other threads' work, nor a scan that has ended. None once the program has ended."""
    noted = os.path.join(desk.work, "home", ".config", "DOR EZ", "PluginScan.dmp")
    first = [None]

    def progress():
        if not desk.running():
            return None
        try:
            written = os.stat(noted).st_mtime_ns
        except OSError:
            written = None
        if first[0] is None:
            first[0] = ("unwritten", written)
        if written != first[0][1]:
            return ("noted", written)
        try:
            return ("starting", int(_cpu_seconds(f"/proc/{desk.process.pid}/task/{desk.process.pid}/stat")))
        except (OSError, ValueError, IndexError):
            return None

    return progress


def plugin_known(desk):
    """Whether the program's settings list the plug-in: the scan has ended and kept it."""
    for settings in glob.glob(os.path.join(desk.work, "home", ".config", "*", "*.settings")):
        try:
            with open(settings, encoding="utf-8", errors="replace") as text:
                if PLUGIN_URI in text.read():
                    return True
        except OSError:
            pass  # the file the settings are written through, renamed meanwhile
    return False


def scan_from_picker(desk, main):
    """The picker's "Scan for Plugins…", the only item of its Plugins group before any scan,
    until the scan has kept the LSP plug-in in the settings."""
    open_effect_picker(desk, main)
    desk.type("Scan for Plugins")
    desk.wait_for_stillness("the picker filtered", main.documents)
    desk.shot("scan-in-picker")
    desk.key("Return")
    wait_while_progressing("the plug-ins scanned", lambda: plugin_known(desk), scan_progress(desk))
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


def place_plugin(desk, main, manager, name=PLUGIN, keep_editor=False):
    """The plug-in named so from the picker: its bar shows in the lanes, its render is pending
    and its editor window opens over the time line, with LSP's greeting beside it; both are
    closed as a window manager closes them, or, with keep_editor, the greeting only, and the
    editor is moved to the screen's lower right corner, clear of the menus, the dialogs and the
    render indicator."""
    give_main_window_the_keys(desk)
    open_effect_picker(desk, main)
    desk.type(name)
    desk.wait_for_stillness("the picker filtered", main.documents)
    desk.key("Return")
    wait_until("the plug-in's bar in the lanes", lambda: effect_bars(desk, main), timeout=30)
    if keep_editor:
        desk.window(name, timeout=60)
        close_windows_titled(desk, manager, GREETING, timeout=10)
        aside = (SCREEN_WIDTH - 240, SCREEN_HEIGHT - 160)
        for window in desk.windows_titled(name):
            desk.xdotool("windowmove", window, *aside)
        wait_until("the editor moved aside", lambda: all(
            (desk.geometry(window) or (0, 0))[0] >= aside[0] - 40 for window in desk.windows_titled(name)), timeout=10)
        return
    if not close_windows_titled(desk, manager, name, timeout=60):
        raise JourneyFailed(f"the editor of {name} did not open as it was placed")
    close_windows_titled(desk, manager, GREETING, timeout=10)
    give_main_window_the_keys(desk)
    desk.wait_for_stillness("the editor gone", main.documents, timeout=30)


def give_main_window_the_keys(desk):
    """A plug-in's editor window takes the keyboard as it opens, and no window manager hands it
    back to the main window once that window has gone: the journey does, as a click on the main
    window's title bar would with one."""
    for window in desk.windows_titled(MAIN_TITLE):
        desk.xdotool("windowfocus", window)


def wait_for_steady(desk, what, region, timeout=30.0):
    """Waits until the region shows the same in two pictures half a second apart. For waits
    while an LSP editor is open: its drawing keeps the program's message thread busy, so the
    desk's wait for stillness, which waits for that thread to sleep, would not end."""
    last = [None]

    def steady():
        now = desk.picture().crop(*region)
        same = last[0] is not None and not now.differs_from(last[0], threshold=0)
        last[0] = now
        return now if same else None

    return wait_until(what, steady, timeout, 0.5)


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
    """LSP's gate and multiband compressor, found by "Scan for Plugins…" in the effect picker,
    placed on a long tone that is quiet in its first half and loud in its second. While the
    compressor's render is pending, a quiet range is captured with "Create Snippet" and a range
    before it deleted, which brings loud audio where the selection was: once that render lands,
    the capture renders the moment it kept through the plug-ins on its own worker. While it does,
    the Delete is undone (a render is pending again) and the tab closed with Discard. The window
    answers a click on the theme toggle throughout, the tab goes at once, and the snippet is
    stored and listed in the Snippets pane, holding the quiet range as the plug-ins made it (the
    gate brought it down). Files are made longer while the renders land before the journey's
    steps are made."""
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

    place_plugin(desk, main, manager, GATE)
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
    # The quiet tone as the gate brought it down, not the loud one the Delete brought where the
    # selection was, nor the quiet tone without the plug-ins.
    gated = QUIET * GATE_REDUCTION
    if not 0.7 * gated < peak < 1.4 * gated:
        raise JourneyFailed(f"the snippet peaks at {peak:.5f}, not at the gated quiet tone's {gated:.5f} (the quiet tone "
                            f"without the plug-ins peaks at {QUIET}, the loud one at {LOUD}): it holds other audio")


# "Export Audio — halves.wav"; the dash as any character.
EXPORT_TITLE = "Export Audio .* halves[.]wav"


def editor_left_open_while_export_waits(desk):
    """LSP's gate and multiband compressor, found by "Scan for Plugins…", placed on a long tone
    that is quiet in its first half and loud in its second; the compressor's editor is left
    open. While its render is pending, File > Export Audio... and Export: the dialog waits while
    the editor's window looks at its edits ten times a second, the window answers a click on the
    theme toggle at once, the chooser opens once the render has landed, and the file written
    holds the quiet tone as the gate brought it down and the loud tone as it was. Files are made
    longer while the render lands before Export."""
    keep_lsp_libraries_loaded(desk)
    with window_manager.WindowManager(desk.display.name) as manager:
        for minutes in (6, 12, 20):
            try:
                return export_with_editor_open(desk, manager, minutes)
            except RenderedTooSoon as too_soon:
                print(f"{too_soon} with {minutes} minutes of audio: again with a longer file", flush=True)
                desk.stop()
        raise JourneyFailed("the plug-in rendered 20 minutes of audio before Export could be pressed")


def start_with_halves(desk, minutes):
    """The program on a new tone of that many minutes, quiet then loud; its frames and the main
    window."""
    path = os.path.join(desk.work, "halves.wav")
    frames = write_quiet_then_loud(path, minutes)
    desk.start(path)
    main = MainWindow(desk)
    desk.wait_for_drawing("the file's waveform", main.waveform, timeout=60)
    desk.wait_for_stillness("the window drawn", (main.x, main.y, main.width, main.height), timeout=30)
    return frames, main


def press_export_while_rendering(desk, main):
    """File > Export Audio... and Export while a render is pending, with an LSP editor open: the
    status line's region of the dialog, once the click has changed it."""
    # Export Audio... is the fifth of the File menu's nine items, below one separator; each of
    # the three separators weighs about half an item.
    main.choose("File", (4.5, 10.5))
    dialog = desk.window(EXPORT_TITLE, accept=lambda g: g[2] == 380)
    x, y, width, height = dialog
    wait_for_steady(desk, "the export dialog drawn", dialog)
    # The preview's status line, above the preview buttons and the button row.
    status = (x + 16, y + height - 16 - 30 - 10 - 30 - 4 - 20, width - 32, 20)
    idle = desk.shot("dialog").crop(*status)
    if not render_indicator_shows(desk, main):
        raise RenderedTooSoon("the plug-in rendered before Export could be pressed")
    try:
        desk.until_change(lambda: desk.click(x + width - 16 - 50, y + height - 16 - 15), "the dialog waiting for the render",
                          status, idle, (5.0, 10.0))
    except JourneyFailed:
        if desk.windows_titled("Export audio"):
            raise RenderedTooSoon("the plug-in rendered as Export was pressed")
        raise
    if not desk.windows_titled(EXPORT_TITLE):
        raise RenderedTooSoon("the plug-in rendered as Export was pressed")
    return status


def wav_layout(path):
    """(sample format tag, channels, bits, data offset, data bytes) of a WAV file's header, or
    None while it is not whole."""
    try:
        with open(path, "rb") as source:
            head = source.read(4096)
            size = os.fstat(source.fileno()).st_size
    except OSError:
        return None
    if head[:4] != b"RIFF" or head[8:12] != b"WAVE":
        return None
    at, layout = 12, None
    while at + 8 <= len(head):
        kind, length = head[at:at + 4], struct.unpack_from("<I", head, at + 4)[0]
        if kind == b"fmt ":
            tag, channels, _, _, _, bits = struct.unpack_from("<HHIIHH", head, at + 8)
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", head, at + 8 + 24)[0]  # the sub-format's first two bytes
            layout = (tag, channels, bits)
        elif kind == b"data":
            whole = layout is not None and at + 8 + length <= size and length > 0
            return (*layout, at + 8, length) if whole else None
        at += 8 + length + (length & 1)
    return None


def wav_peak(path, layout, first, count):
    """The peak of the first channel over count frames from first."""
    tag, channels, bits, offset, _ = layout
    width = bits // 8
    with open(path, "rb") as source:
        source.seek(offset + first * channels * width)
        data = source.read(count * channels * width)
    frames = range(0, len(data) - channels * width + 1, channels * width)
    if tag == 3 and bits == 32:
        return max(abs(struct.unpack_from("<f", data, at)[0]) for at in frames)
    if tag == 1 and bits in (16, 24, 32):
        scale = float(1 << (bits - 1))
        return max(abs(int.from_bytes(data[at:at + width], "little", signed=True)) for at in frames) / scale
    raise JourneyFailed(f"the export holds samples of format {tag} and {bits} bits")


def export_with_editor_open(desk, manager, minutes):
    frames, main = start_with_halves(desk, minutes)
    if not plugin_known(desk):
        scan_from_picker(desk, main)
    place_plugin(desk, main, manager, GATE)
    place_plugin(desk, main, manager, keep_editor=True)
    desk.shot("placed-with-editor-open")
    if not render_indicator_shows(desk, main):
        raise RenderedTooSoon("the plug-in rendered before Export could be pressed")

    status = press_export_while_rendering(desk, main)
    try:
        toggle_theme_at_once(desk, main, "the export's wait with the editor open")
    except JourneyFailed:
        # The chooser is modal: a render that landed just before the click opened it, and the
        # main window then takes no click.
        if desk.windows_titled("Export audio"):
            raise RenderedTooSoon("the plug-in rendered before the click on the theme toggle")
        raise
    desk.shot("waiting-with-editor-open")
    if not desk.windows_titled(PLUGIN):
        raise JourneyFailed("the plug-in's editor closed while the export waited")

    # However long the render takes while the render's threads work or the dialog's status moves.
    work = desk.working()
    wait_while_progressing("the chooser after the render", lambda: desk.windows_titled("Export audio"),
                           lambda: (work(), desk.picture().crop(*status).rgb))
    target = os.path.join(desk.work, "home", "exported.wav")
    name_target_in_chooser(desk, "Export audio", target)
    desk.window_gone(EXPORT_TITLE, timeout=30)
    sizes = [None]

    def written():
        size = os.path.getsize(target) if os.path.exists(target) else 0
        still, sizes[0] = size == sizes[0], size
        return still and wav_layout(target)

    layout = wait_while_progressing("the exported file", written, lambda: sizes[0])
    desk.shot("exported-with-editor-open")
    for window in desk.windows_titled(PLUGIN):
        manager.close_window(int(window))
    desk.window_gone(PLUGIN)
    quit_without_saving(desk)

    tag, channels, bits, _, length = layout
    exported = length // (channels * bits // 8)
    if (channels, exported) != (2, frames):
        raise JourneyFailed(f"the export holds {exported} frames of {channels} channels, not {frames} of 2")
    # A second from the middle of each half, clear of the gate's opening where the halves meet.
    quiet, loud = (wav_peak(target, layout, int(frames * share), RATE) for share in (0.25, 0.75))
    gated = QUIET * GATE_REDUCTION
    if not 0.7 * gated < quiet < 1.4 * gated:
        raise JourneyFailed(f"the export's quiet half peaks at {quiet:.5f}, not at the gated {gated:.5f} (without the "
                            f"plug-ins at {QUIET}): it does not hold the plug-ins' render")
    if not 0.9 * LOUD < loud < 1.1 * LOUD:
        raise JourneyFailed(f"the export's loud half peaks at {loud:.3f}, not at {LOUD}")


JOURNEYS = {journey.__name__: journey for journey in (tab_closed_while_snippet_renders_plugin,
                                                      editor_left_open_while_export_waits)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
