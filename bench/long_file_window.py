#!/usr/bin/env python3
"""How long each action on a long recording keeps the program's window from answering, measured
from outside with the window-stretch tool: the longest stretch the message thread spends away
from its event loop (busy or blocked alike), sampled every 0.1 s, and the resident memory once
the program is idle again (VmRSS; for a save and an export the peak, VmHWM, reset just before).
Drives the release build on a display of its own, as the journeys do.

Usage: long_file_window.py <program> [<program>...] <window-stretch> <case> [<case>...]
A program may be given as label=path (before=... after=...): each session of a case runs every
program in turn, one after the other, so that builds are compared under the same load; a table
of what each measured is printed at the end.

Cases: wav<minutes> (48 kHz stereo 16-bit WAV of that many minutes, e.g. wav10, wav60, wav180)
and project<minutes> (a project of the same audio under Gain, Compressor, EQ and Reverb), with
the sessions to run after a colon, separated by commas:
  tour      (the default) opens the file, deletes three selections of 0.2 % and undoes them, then
            Redo, Undo, Cut, Paste, Convert to Mono and its undo, Sample Rate 44.1 kHz and its
            undo, the export dialog, an export as WAV and a save as a project
  edits     the tour up to the undos
  deletes   three Deletes in a row, each a new selection about 1.5 s after the last, on a file
            opened and idle
  early     two Deletes, each a new selection, right after the waveform appears
  mono      a Delete, then Edit > Convert to Mono (resident after), its undo, Edit > Sample Rate
  files     an export as WAV and a save as a project (their peaks), then a Delete while an
            export to FLAC writes
  snippet   "Create Snippet" over 30 minutes of the file
  agent     the assistant's convert_channels (to mono), Undo, and set_sample_rate (44.1 kHz),
            answered by a local stand-in for the provider
  stack     Effects > Normalize over the whole file twice, each waited for until it has
            rendered, two Undos (the first re-renders), a Delete and Edit > Sample Rate, then
            Ctrl+A, Ctrl+C and Ctrl+V (the file pasted into itself): the resident memory after
            each and its peak
  figures   deletes, early, mono, files, snippet and agent
The files are made once in $LONG_FILES (default /tmp/long-files). A session of a long file
waits for the memory it needs ($LONG_FILES_GB_PER_HOUR, default 6.4 GB an hour of audio,
available as MemAvailable) and is skipped when it does not come within 20 minutes.
$LONG_WINDOW_WATCH caps each watch (default 900 s; a few seconds to try a sanitizer build).
"""

import collections
import contextlib
import glob
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "journeys"))
from desk import Desk, Display, JourneyFailed, wait_until  # noqa: E402
from export_journeys import pick_from_box  # noqa: E402
from fake_provider import FakeProvider, Reply, tool_results  # noqa: E402
from journeys import AgentPane, MainWindow, ask_agent, give_agent, quit_clean, select  # noqa: E402
from long_file_journeys import write_long_recording  # noqa: E402
from slow_effect_journeys import render_indicator_shows, wait_for_render  # noqa: E402

FILES = os.environ.get("LONG_FILES", "/tmp/long-files")
GB_PER_HOUR = float(os.environ.get("LONG_FILES_GB_PER_HOUR", "6.4"))
MEMORY_WAIT = 20 * 60
STRETCH = re.compile(r"away from the event loop at most ([0-9.]+) s.*peak (\d+) MB")
CASE = re.compile(r"(wav|project)(\d+)(?::([a-z,]+))?")
FIGURES = ("deletes", "early", "mono", "files", "snippet", "agent")
SNIPPET_MINUTES = 30
LONG_WAIT = 900
# A watch ends once the program has been idle for 3 s, or after this many seconds (a sanitizer
# build never idles enough: give it a few seconds to try the sessions out).
WATCH_LIMIT = os.environ.get("LONG_WINDOW_WATCH", "900")


# The files.

def long_wav(minutes):
    path = os.path.join(FILES, f"noise-{minutes}.wav")
    if not os.path.exists(path):
        os.makedirs(FILES, exist_ok=True)
        write_long_recording(path + ".part", minutes)
        os.rename(path + ".part", path)
    return path


def long_project(minutes):
    """The WAV stored as the project's audio, under the four effects with their defaults."""
    path = os.path.join(FILES, f"four-effects-{minutes}.qel")
    if os.path.exists(path):
        return path
    audio = long_wav(minutes)
    manifest = {
        "app": "DOR EZ", "version": 1,
        "audio": {"entry": "audio.wav", "codec": "wav", "sampleRate": 48000.0, "bitsPerSample": 16, "channels": 2,
                  "channelLayout": [1, 2], "frames": minutes * 60 * 48000},
        "effects": [{"id": i + 1, "name": name, "params": []} for i, name in enumerate(("Gain", "Compressor", "EQ", "Reverb"))],
        "nextEffectId": 5, "annotations": [], "nextAnnotationId": 1,
        "selection": {"start": 0, "end": 0},
    }
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_STORED, allowZip64=True) as archive:
        archive.writestr("manifest.json", json.dumps(manifest))
        archive.write(audio, "audio.wav")
    os.rename(path + ".part", path)
    return path


# Memory.

def status_mb(pid, field):
    """VmRSS, VmHWM... of the process, in MB (0 once it has ended)."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) // 1024
    except OSError:
        pass
    return 0


def reset_peak(pid):
    """Sets the process's VmHWM back to its VmRSS, so that the next peak is an action's own."""
    with open(f"/proc/{pid}/clear_refs", "w") as refs:
        refs.write("5")


def available_gb():
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) / 1024 / 1024
    return 0.0


def wait_for_memory(minutes):
    """Whether the machine has the memory a session of this length needs, waiting for it a while."""
    needed = GB_PER_HOUR * minutes / 60
    started = time.monotonic()
    while available_gb() < needed:
        if time.monotonic() - started > MEMORY_WAIT:
            print(f"   skipped: {available_gb():.1f} GB available, {needed:.1f} GB needed", flush=True)
            return False
        time.sleep(10)
    return True


# Measuring.

Reading = collections.namedtuple("Reading", "away resident peak note")


class Results:
    """Every reading, by case, action and program, for the table at the end."""

    def __init__(self):
        self.readings = collections.OrderedDict()
        self.labels = []

    def add(self, case, session, label, what, reading):
        if label not in self.labels:
            self.labels.append(label)
        self.readings.setdefault((case, session, what), {})[label] = reading

    def tables(self):
        cases = list(dict.fromkeys(case for case, _, _ in self.readings))
        for case in cases:
            print(f"\n{case}: seconds away from the event loop; resident GB after (peak GB where measured)")
            print("| session | action | " + " | ".join(self.labels) + " |")
            print("|---|---|" + "---|" * len(self.labels))
            for (row_case, session, what), by_label in self.readings.items():
                if row_case == case:
                    print(f"| {session} | {what} | " + " | ".join(describe(by_label.get(label)) for label in self.labels) + " |")


def describe(reading):
    if reading is None:
        return "-"
    text = ("" if math.isnan(reading.away) else f"{reading.away:.1f} s; ") + f"{reading.resident / 1024:.2f} GB"
    if reading.peak is not None:
        text += f" (peak {reading.peak / 1024:.2f})"
    if reading.note:
        text += f" [{reading.note}]"
    return text


class Meter:
    """Times actions of one program; each reading goes to the results under the program's label."""

    def __init__(self, desk, tool, results, case, session, label):
        self.desk, self.tool, self.results = desk, tool, results
        self.case, self.session, self.label = case, session, label

    @property
    def pid(self):
        return self.desk.process.pid

    def measure(self, what, act, peak=False):
        """Runs act while window-stretch watches; returns, with the reading, once the program is
        idle again. The tool ends after 3 s of idleness: should that come before act has done,
        another watch takes over and the longer stretch counts. With peak, the resident peak
        is reset before act and reported."""
        if peak:
            reset_peak(self.pid)
        acting, outputs = threading.Event(), []
        acting.set()

        def watch():
            while True:
                watcher = subprocess.Popen([self.tool, str(self.pid), WATCH_LIMIT], stdout=subprocess.PIPE, text=True)
                outputs.append(watcher.communicate()[0])
                if not acting.is_set() or "has ended" in outputs[-1]:
                    return

        watching = threading.Thread(target=watch)
        watching.start()
        time.sleep(0.3)
        note = ""
        try:
            note = act() or ""
        finally:
            acting.clear()
            watching.join()
        aways = [float(found.group(1)) for found in map(STRETCH.search, outputs) if found]
        away = max(aways) if aways else float("nan")
        reading = Reading(away, status_mb(self.pid, "VmRSS"), status_mb(self.pid, "VmHWM") if peak else None, note)
        self.report(what, reading, " | ".join(out.strip() for out in outputs))
        return reading

    def snapshot(self, what):
        """The resident memory now, without an action."""
        reading = Reading(float("nan"), status_mb(self.pid, "VmRSS"), None, "")
        self.report(what, reading, "")
        return reading

    def report(self, what, reading, detail):
        self.results.add(self.case, self.session, self.label, what, reading)
        peak = f"   peak {reading.peak / 1024:5.2f} GB" if reading.peak is not None else ""
        note = f"   [{reading.note}]" if reading.note else ""
        print(f"{self.label:>8s} {what:38s} away {reading.away:5.1f} s   resident {reading.resident / 1024:5.2f} GB{peak}{note}"
              + (f"   ({detail})" if detail else ""), flush=True)


# Driving the program.

class Session:
    """One program on a display of its own with the case's file to open."""

    def __init__(self, desk, main, meter, path, minutes, work):
        self.desk, self.main, self.meter = desk, main, meter
        self.path, self.minutes, self.work = path, minutes, work

    def press(self, chord):
        return lambda: self.desk.key(chord)

    def focus_window(self):
        """A click on the status row: the main window takes the keyboard, the selection stays."""
        self.desk.click(self.main.x + 400, self.main.y + self.main.height - 15)


@contextlib.contextmanager
def program_session(program, tool, results, case, name, label, path, minutes, prepare=None):
    work = tempfile.mkdtemp(prefix="long-window-")
    os.makedirs(os.path.join(work, "screens"))
    try:
        with Display() as display:
            desk = Desk(display, program, work, os.path.join(work, "screens"), case)
            if prepare is not None:
                prepare(desk)
            desk.start()
            try:
                main = MainWindow(desk)
                desk.wait_for_stillness("the empty window", (main.x, main.y, main.width, main.height), timeout=60)
                yield Session(desk, main, Meter(desk, tool, results, case, name, label), path, minutes, work)
            finally:
                desk.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def name_in_chooser(desk, title, path, confirm):
    """A full path typed into the chooser's name box: the first Return moves to its folder,
    the second, given to confirm, answers it; the chooser goes once the program has taken the
    answer."""
    x, y, width, height = desk.window(title)
    desk.click(x + width // 2, y + height - 64)
    desk.key("ctrl+a")
    desk.type(path)
    desk.key("Return")
    time.sleep(2)
    confirm(lambda: desk.key("Return"))
    wait_until(f"the chooser {title} gone", lambda: not desk.windows_titled(title), LONG_WAIT, 0.2)


def open_through_chooser(session, measured=True):
    """File > Open, the file named in the chooser; returns once the waveform shows (measured:
    once the program is idle again)."""
    desk = session.desk
    desk.key("ctrl+o")
    if measured:
        name_in_chooser(desk, "Open a project or audio file", session.path, lambda press: session.meter.measure("open", press))
    else:
        name_in_chooser(desk, "Open a project or audio file", session.path, lambda press: press())
    desk.wait_for_drawing("the long file's waveform", session.main.waveform, timeout=600)


def open_and_settle(session):
    """The file opened and left a moment, as a person takes it before the first edit."""
    open_through_chooser(session)
    time.sleep(5)
    session.meter.snapshot("open, 5 s later")


def edit_menu(main, index):
    # Undo, Redo | Cut, Copy, Paste, Delete | Select All | Convert to Mono, Convert to Stereo,
    # Sample Rate..., Surround Mix...: three separators weigh about one and a half items.
    main.choose("Edit", (index, 12.5))


def change_sample_rate(desk, main):
    """Edit > Sample Rate..., 44100 from the box (the first of four), Convert."""
    edit_menu(main, 10.5)
    x, y, width, height = desk.window("Sample Rate")
    desk.click(x + 165, y + 108)
    box = desk.window("menu")
    desk.click(box[0] + box[2] // 3, int(box[1] + 2 + 0.5 * (box[3] - 4) / 4))
    desk.window_gone("menu")
    return lambda: desk.click(x + 130, y + 156)


def open_export_dialog(desk, main):
    main.choose("File", (4.5, 10.5))
    try:
        return desk.window("Export Audio .*", timeout=300, accept=lambda g: g[2] == 380)
    except Exception:
        desk.picture().save_png("/tmp/export-dialog-missing.png")
        raise


def export_wav(session, target, confirm, measure_dialog=False, flac=False):
    """File > Export Audio..., Export with the dialog's first choices (WAV as the file is; with
    flac, FLAC, the third of six formats), the target named in the chooser and confirmed through
    confirm; waits for the file."""
    desk, main = session.desk, session.main
    found = []
    if measure_dialog:
        session.meter.measure("Export dialog opens", lambda: found.append(open_export_dialog(desk, main)))
    else:
        found.append(open_export_dialog(desk, main))
    x, y, width, height = found[0]
    desk.wait_for_stillness("the export dialog drawn", (x, y, width, height))
    if flac:
        pick_from_box(desk, found[0], 0, 2, 6, "format")
        x, y, width, height = desk.window("Export Audio .*", accept=lambda g: g[2] == 380)
        desk.wait_for_stillness("the FLAC rows drawn", (x, y, width, height))
    desk.click(x + width - 16 - 50, y + height - 16 - 15)
    name_in_chooser(desk, "Export audio", target, confirm)
    wait_until("the export written", lambda: os.path.exists(target), LONG_WAIT, 0.5)
    wait_until("the export dialog gone", lambda: not desk.windows_titled("Export Audio .*"), LONG_WAIT, 0.5)


def save_as_project(session, project, confirm):
    session.desk.key("ctrl+shift+s")
    name_in_chooser(session.desk, "Save project", project, confirm)
    wait_until("the project written", lambda: os.path.exists(project), LONG_WAIT, 0.5)


def delete_selection(session, where):
    select(session.desk, session.main, where, where + 0.002)
    return delete_selected(session)


def delete_selected(session):
    """Delete; returns a note unless the length in the status row changed, as it does once the
    edit shows (the noise's waveform looks the same without a few seconds)."""
    main = session.main
    length = (main.x, main.y + main.height - 28, 400, 26)
    before = session.desk.picture().crop(*length)
    session.desk.key("Delete")
    try:
        session.desk.wait_for_change("the Delete shown", length, before, timeout=120)
    except JourneyFailed:
        return "the Delete did not show"
    return ""


def snippet_entries(work):
    indexes = glob.glob(os.path.join(work, "home", ".config", "**", "snippets", "index.json"), recursive=True)
    if not indexes:
        return []
    try:
        with open(indexes[0], encoding="utf-8") as index:
            return json.load(index).get("snippets", [])
    except (OSError, ValueError):
        return []  # written meanwhile


def choose_create_snippet(desk, main, point):
    """The time line's context menu, "Create Snippet" (Cut, Copy, Paste | Select All | Add Note,
    Create Snippet | Show: seven rows and three separators of 10 px in a 2 px border)."""
    for attempt in (1, 2, 3):
        desk.click(*point, button=3)
        try:
            x, y, width, height = desk.window("menu", timeout=10)
        except JourneyFailed:
            if attempt == 3:
                raise
            continue
        row = (height - 4 - 3 * 10) / 7
        target = (x + width // 3, int(y + 2 + 5 * row + 2 * 10 + row / 2))
        desk.move(*target)
        desk.click(*target)
        try:
            return desk.window_gone("menu", timeout=LONG_WAIT)
        except JourneyFailed:
            if attempt == 3:
                raise
            desk.key("Escape")


def ask_assistant(session, provider, request, tool, arguments):
    """The request typed into the Agent pane, answered by a call to tool; returns once the
    call's result has gone back to the model, with what it said."""
    provider.script(Reply(["On it."], tool=(tool, arguments)), Reply(["Done."]))
    asked = len(provider.message_requests())
    ask_agent(session.desk, AgentPane(session.main), request)
    wait_until(f"the result of {tool}", lambda: len(provider.message_requests()) >= asked + 2, LONG_WAIT, 0.2)
    results = tool_results(provider.api_format, provider.message_requests()[-1])
    return "" if results and f'"applied":"{tool}"' in results[-1] else f"tool answered {results[-1][:120] if results else None}"


# The sessions: each opens the case's file in a program of its own.

def tour(session, only_edits=False):
    desk, main, meter = session.desk, session.main, session.meter
    open_through_chooser(session)
    time.sleep(5)
    for n, where in enumerate((0.3, 0.5, 0.7), 1):
        select(desk, main, where, where + 0.002)
        meter.measure(f"Delete {n}", lambda: delete_selected(session))
    for n in (1, 2, 3):
        meter.measure(f"Undo {n}", session.press("ctrl+z"))
    if only_edits:
        return
    meter.measure("Redo", session.press("ctrl+shift+z"))
    meter.measure("Undo", session.press("ctrl+z"))
    select(desk, main, 0.4, 0.402)
    meter.measure("Cut", session.press("ctrl+x"))
    desk.click(*main.waveform_point(0.6))
    time.sleep(1)
    meter.measure("Paste", session.press("ctrl+v"))
    meter.measure("Convert to Mono", lambda: edit_menu(main, 8.5))
    meter.measure("Undo Convert to Mono", session.press("ctrl+z"))
    meter.measure("Sample Rate 44.1 kHz", change_sample_rate(desk, main))
    meter.measure("Undo Sample Rate", session.press("ctrl+z"))
    exported = os.path.join(session.work, "exported.wav")
    export_wav(session, exported, lambda press: meter.measure("Export as WAV", press), measure_dialog=True)
    os.remove(exported)
    save_as_project(session, os.path.join(session.work, "saved.qel"), lambda press: meter.measure("Save as project", press))
    quit_clean(desk)


def three_deletes_in_a_row(session):
    open_and_settle(session)

    def deletes():
        last, notes = None, []
        for where in (0.3, 0.5, 0.7):
            select(session.desk, session.main, where, where + 0.002)
            if last is not None:
                time.sleep(max(0.0, last + 1.5 - time.monotonic()))
            last = time.monotonic()
            notes.append(delete_selected(session))
        return "; ".join(filter(None, notes))

    session.meter.measure("three Deletes in a row", deletes)


def two_deletes_after_opening(session):
    open_through_chooser(session, measured=False)

    def deletes():
        return "; ".join(filter(None, (delete_selection(session, where) for where in (0.3, 0.5))))

    session.meter.measure("two Deletes right after opening", deletes)


def delete_then_convert(session):
    open_and_settle(session)
    select(session.desk, session.main, 0.5, 0.502)
    session.meter.measure("Delete", lambda: delete_selected(session))
    session.meter.measure("Edit > Convert to Mono after it", lambda: edit_menu(session.main, 8.5))
    session.meter.measure("Undo Convert to Mono", session.press("ctrl+z"))
    session.meter.measure("Edit > Sample Rate 44.1 kHz", change_sample_rate(session.desk, session.main))


def export_save_and_edit_during_export(session):
    desk, meter = session.desk, session.meter
    open_and_settle(session)
    exported = os.path.join(session.work, "exported.wav")
    export_wav(session, exported, lambda press: meter.measure("Export as WAV (Return to written)", press, peak=True))
    os.remove(exported)
    save_as_project(session, os.path.join(session.work, "saved.qel"),
                    lambda press: meter.measure("Save as project (Return to written)", press, peak=True))

    select(desk, session.main, 0.5, 0.502)
    # FLAC: a WAV of an hour is written before a hand gets to the Delete.
    exported = os.path.join(session.work, "exported.flac")

    def delete_while_exporting(press):
        def act():
            press()
            wait_until("the chooser gone", lambda: not desk.windows_titled("Export audio"), LONG_WAIT, 0.1)
            session.focus_window()
            running = not os.path.exists(exported)
            shown = delete_selected(session)
            return shown if running else "the export had ended before the Delete"

        meter.measure("Delete during an export to FLAC (from Return)", act)

    export_wav(session, exported, delete_while_exporting, flac=True)


def snippet_of_half_an_hour(session):
    open_and_settle(session)
    half = min(0.5, SNIPPET_MINUTES / session.minutes / 2)
    select(session.desk, session.main, 0.5 - half, 0.5 + half)

    def create():
        choose_create_snippet(session.desk, session.main, session.main.waveform_point(0.5))
        wait_until("the snippet stored", lambda: snippet_entries(session.work), LONG_WAIT, 0.2)

    session.meter.measure(f"Create Snippet of {SNIPPET_MINUTES} min", create, peak=True)


def assistant_conversions(session, provider):
    open_and_settle(session)
    meter = session.meter
    meter.measure("assistant convert_channels 1", lambda: ask_assistant(session, provider, "Make this mono", "convert_channels",
                                                                        {"channels": 1}))
    session.focus_window()
    meter.measure("Undo (the request)", session.press("ctrl+z"))
    meter.measure("assistant set_sample_rate 44100", lambda: ask_assistant(session, provider, "Resample this to 44.1 kHz",
                                                                           "set_sample_rate", {"rate": 44100}))


def place_normalize_over_all(session):
    """Ctrl+A, Effects > Level & Utility > Normalize; returns once its render has landed."""
    desk, main = session.desk, session.main
    session.focus_window()
    desk.key("ctrl+a")
    main.choose("Effects", (0, 9), (3, 6))
    return settled_render(session, "the Normalize")


def settled_render(session, what):
    """Waits for a render the last action started, if one shows, until it has landed."""
    desk, main = session.desk, session.main
    try:
        wait_until(f"the render indicator after {what}", lambda: render_indicator_shows(desk, main), 5, 0.1)
    except JourneyFailed:
        return "no render showed"
    wait_for_render(desk, main, what)
    return ""


def stack_undo_rate_and_clipboard(session):
    desk, main, meter = session.desk, session.main, session.meter
    open_and_settle(session)
    meter.measure("Normalize over the whole file", lambda: place_normalize_over_all(session), peak=True)
    meter.measure("a second Normalize", lambda: place_normalize_over_all(session), peak=True)

    def undo():
        desk.key("ctrl+z")
        return settled_render(session, "the Undo")

    meter.measure("Ctrl+Z (the second goes)", undo, peak=True)
    meter.measure("Ctrl+Z (no effect left)", undo, peak=True)
    select(desk, main, 0.5, 0.502)
    meter.measure("Delete", lambda: delete_selected(session))
    meter.measure("Edit > Sample Rate 44.1 kHz", change_sample_rate(desk, main), peak=True)
    session.focus_window()
    desk.key("ctrl+a")
    meter.measure("Ctrl+A, Ctrl+C", session.press("ctrl+c"), peak=True)
    desk.click(*main.waveform_point(0.999))
    time.sleep(1)
    meter.measure("Ctrl+V (pasted into itself)", session.press("ctrl+v"), peak=True)
    time.sleep(5)
    meter.snapshot("5 s later")


SESSIONS = {
    "tour": tour,
    "edits": lambda session: tour(session, only_edits=True),
    "deletes": three_deletes_in_a_row,
    "early": two_deletes_after_opening,
    "mono": delete_then_convert,
    "files": export_save_and_edit_during_export,
    "snippet": snippet_of_half_an_hour,
    "stack": stack_undo_rate_and_clipboard,
    "agent": None,  # needs the provider, see run_session
}


def run_session(name, program, label, tool, results, case, path, minutes):
    print(f"-- {case} {name}: {label} (load {os.getloadavg()[0]:.1f}, {available_gb():.1f} GB available)", flush=True)
    if not wait_for_memory(minutes):
        return
    try:
        if name == "agent":
            provider = FakeProvider("anthropic")
            try:
                with program_session(program, tool, results, case, name, label, path, minutes,
                                     prepare=lambda desk: give_agent(desk, "anthropic", provider.base_url)) as session:
                    assistant_conversions(session, provider)
            finally:
                provider.close()
        else:
            with program_session(program, tool, results, case, name, label, path, minutes) as session:
                SESSIONS[name](session)
    except JourneyFailed as failure:
        print(f"   {label} {name} failed: {failure}", flush=True)
        results.add(case, name, label, "(failed)", Reading(math.nan, 0, None, str(failure)[:80]))


def run_case(programs, tool, results, case):
    kind, minutes, names = CASE.fullmatch(case).groups()
    minutes = int(minutes)
    path = long_wav(minutes) if kind == "wav" else long_project(minutes)
    print(f"== {case} ({os.path.getsize(path) / 1e9:.2f} GB on disk)", flush=True)
    sessions = []
    for name in (names or "tour").split(","):
        sessions += FIGURES if name == "figures" else [name]
    for name in sessions:
        if name not in SESSIONS:
            raise SystemExit(f"no session {name!r}: {', '.join(SESSIONS)} or figures")
        for label, program in programs:
            run_session(name, program, label, tool, results, case.split(":")[0], path, minutes)


def parse_programs(arguments):
    programs = []
    for argument in arguments:
        label, _, path = argument.rpartition("=") if "=" in argument else ("", "", argument)
        programs.append((label or f"#{len(programs) + 1}", os.path.abspath(path)))
    return programs


def main(arguments):
    first_case = next((i for i, argument in enumerate(arguments) if CASE.fullmatch(argument)), None)
    if first_case is None or first_case < 2:
        print(__doc__, file=sys.stderr)
        return 2
    programs, tool = parse_programs(arguments[:first_case - 1]), os.path.abspath(arguments[first_case - 1])
    print(f"{time.strftime('%Y-%m-%d %H:%M')}; {os.cpu_count()} processors; {available_gb():.1f} GB available; "
          + "; ".join(f"{label} = {path}" for label, path in programs), flush=True)
    results = Results()
    for case in arguments[first_case:]:
        run_case(programs, tool, results, case)
    results.tables()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
