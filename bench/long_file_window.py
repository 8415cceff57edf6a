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

Cases: wav<minutes> (48 kHz stereo 16-bit WAV of that many minutes, e.g. wav10, wav60, wav180),
flac<minutes> (48 kHz stereo 16-bit FLAC of pink noise at about -30 dBFS, e.g. flac600: ten
hours in 3.9 GB; the case first times ffmpeg decoding it to nothing on one thread, unless
$LONG_WINDOW_DECODE is 0) and project<minutes> (a project of the WAV under Gain, Compressor, EQ
and Reverb), with the sessions to run after a colon, separated by commas:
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
  budget    the anonymous memory (RssAnon, sampled every 0.1 s) and the time of each of: the
            open, a Delete, Effects > Normalize over the whole file and its undo, Edit >
            Sample Rate 44.1 kHz and its undo, a minute copied and pasted, LSP's compressor
            (LV2) over the whole file and a turn of its Ratio knob in its editor, an export to
            FLAC and a save as a project (the export's frames against the project's)
  beside    the open, a Delete, Normalize, the export and the save of "budget", while another
            program holds all but 8 GB of the machine's memory: whether either is ended
  exportonly the open, a Delete and the export to FLAC of "budget" (no save)
  besideopen the open and a Delete of "budget" beside the other program of "beside" (with
            $LONG_WINDOW_BESIDE_AVAILABLE=1 it holds all but 8 GB of the memory available at its
            start, not of the machine's)
  cost      the open, a Delete, Normalize, Sample Rate 44.1 kHz under it, the export and the
            save of "budget": the time each takes on what fits in memory
  export    the open, a Delete, the export and the save of "budget"
  normalize the open, a Delete, Normalize over the whole file and its undo of "budget"
  rate      "budget" up to the undo of Sample Rate 44.1 kHz
  plugin    the open, a Delete, LSP's compressor and the turn of its knob, and the export of
            "budget" (no save)
  overdub   the file open in one tab and pink-60.flac in a second; Overdub over the second
            with the first's file as its source (the editor's folder button), then its audition;
            RssAnon throughout
  drive     the open, a Delete, Normalize over the whole file and its undo, and the export to
            FLAC of "budget" (no save)
  smalldisk the open, Effects > Normalize over the whole file, a second Normalize and Edit >
            Sample Rate 44.1 kHz, with the disk cache on the disk of $LONG_WINDOW_CACHE_HOME
            (a small one): after each, the cache disk's free room (at its lowest, and after),
            any "Not enough room" warning, the effect lanes' bars and the render indicator;
            a picture of the screen after each, with the warning and with the Edit menu open
            (its Undo item), kept in $LONG_WINDOW_SCREENS (default /tmp/long-window-screens)
  preview   the open, then File > Export Audio... and its "Encoded" preview with the dialog's
            first choices, until the program is idle (the preview encoded, decoded and
            playing), RssAnon sampled every 0.1 s and VmHWM; a picture of the dialog after it
  figures   deletes, early, mono, files, snippet and agent
The files are made once in $LONG_FILES (default /tmp/long-files). A session of a long file
waits for the memory it needs ($LONG_FILES_GB_PER_HOUR, default 6.4 GB an hour of audio,
available as MemAvailable) and is skipped when it does not come within 20 minutes.
$LONG_WINDOW_WATCH caps each watch (default 900 s; a few seconds to try a sanitizer build).
$LONG_WINDOW_MEMORY_MB, where given, is handed to the programs as DOREZ_MEMORY_MB, and
$LONG_WINDOW_CACHE_HOME as XDG_CACHE_HOME (where the disk cache lies). The sessions
"budget" and "beside" do not wait for memory (the older build is expected to be ended), and end
a program whose disk cache leaves the disk less than 10.5 GB free ($LONG_WINDOW_DISK_KEPT_GB).
"""

import collections
import contextlib
import glob
import _thread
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
import window_manager  # noqa: E402
from desk import Desk, Display, JourneyFailed, wait_until  # noqa: E402
from export_journeys import pick_from_box  # noqa: E402
from fake_provider import FakeProvider, Reply, tool_results  # noqa: E402
from journeys import (MAIN_TITLE, AgentPane, MainWindow, ask_agent, effect_bars, give_agent, open_effect_picker,  # noqa: E402
                      quit_clean, select)
from long_file_journeys import anonymous_mb, write_long_recording  # noqa: E402
from plugin_journeys import plugin_known, scan_from_picker  # noqa: E402
from slow_effect_journeys import render_indicator_shows, wait_for_render  # noqa: E402

FILES = os.environ.get("LONG_FILES", "/tmp/long-files")
GB_PER_HOUR = float(os.environ.get("LONG_FILES_GB_PER_HOUR", "6.4"))
MEMORY_WAIT = 20 * 60
STRETCH = re.compile(r"away from the event loop at most ([0-9.]+) s.*peak (\d+) MB")
IDLE = re.compile(r"([0-9.]+) s until idle")
CASE = re.compile(r"(wav|project|flac)(\d+)(?::([a-z,]+))?")
FIGURES = ("deletes", "early", "mono", "files", "snippet", "agent")
SNIPPET_MINUTES = 30
LONG_WAIT = 900
# A watch ends once the program has been idle for 3 s, or after this many seconds (a sanitizer
# build never idles enough: give it a few seconds to try the sessions out).
WATCH_LIMIT = os.environ.get("LONG_WINDOW_WATCH", "900")
# An action the program is still busy with this long after it showed done names the threads
# that worked meanwhile.
LATE_WORK_SECONDS = 30
# The machine's memory as the programs are told it (DOREZ_MEMORY_MB), where given.
MEMORY_MB = os.environ.get("LONG_WINDOW_MEMORY_MB")
# Where the programs keep their disk cache (XDG_CACHE_HOME), where given.
CACHE_HOME = os.environ.get("LONG_WINDOW_CACHE_HOME")
SCREENS = os.environ.get("LONG_WINDOW_SCREENS", "/tmp/long-window-screens")


# The files.

def long_wav(minutes):
    path = os.path.join(FILES, f"noise-{minutes}.wav")
    if not os.path.exists(path):
        os.makedirs(FILES, exist_ok=True)
        write_long_recording(path + ".part", minutes)
        os.rename(path + ".part", path)
    return path


def long_flac(minutes):
    """Pink noise at about -30 dBFS in each channel (the two independent), 16-bit FLAC: the
    audio of a long night's recording that compresses to well under half of its WAV."""
    path = os.path.join(FILES, f"pink-{minutes}.flac")
    if not os.path.exists(path):
        os.makedirs(FILES, exist_ok=True)
        noise = "anoisesrc=color=pink:amplitude=0.0316:sample_rate=48000:duration={}:seed={}"
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y",
                        "-f", "lavfi", "-i", noise.format(minutes * 60, 1), "-f", "lavfi", "-i", noise.format(minutes * 60, 2),
                        "-filter_complex", "[0:a][1:a]amerge=inputs=2[a]", "-map", "[a]", "-sample_fmt", "s16",
                        "-c:a", "flac", "-f", "flac", path + ".part"], check=True)
        os.rename(path + ".part", path)
    return path


def flac_frames(path):
    """The frames a FLAC holds, as its stream header counts them."""
    found = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration_ts",
                            "-of", "default=noprint_wrappers=1:nokey=1", path], capture_output=True, text=True, check=True)
    return int(found.stdout.strip())


def decoding_seconds(path):
    """The wall time of decoding the file to nothing on one thread, the least of two runs."""
    times = []
    for _ in range(2):
        started = time.monotonic()
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", path, "-f", "null", "-"], check=True)
        times.append(time.monotonic() - started)
    return min(times)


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


class AnonymousSampler:
    """The program's RssAnon every 0.1 s on a thread of its own, its highest value under each
    label (the action under way) and over all. Should the program end while watched, the
    main thread is interrupted, so that no wait for a window outlives it."""

    def __init__(self, pid):
        self.pid, self.label, self.running = pid, "start", True
        self.peaks, self.highest, self.ended_during = {}, 0.0, None
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while self.running:
            now = anonymous_mb(self.pid)
            if now is None or not os.path.exists(f"/proc/{self.pid}/status") or zombie(self.pid):
                if self.running:
                    self.ended_during = self.label
                    _thread.interrupt_main()
                return
            self.peaks[self.label] = max(self.peaks.get(self.label, 0.0), now)
            self.highest = max(self.highest, now)
            time.sleep(0.1)

    def start(self, label):
        self.label = label
        self.peaks[label] = anonymous_mb(self.pid) or 0.0

    def stop(self):
        self.running = False
        self.thread.join(timeout=5)


def thread_cpu_ticks(pid):
    """Each thread's CPU time (user and system, in clock ticks), by thread id, with its name."""
    ticks = {}
    for thread in os.listdir(f"/proc/{pid}/task") if os.path.isdir(f"/proc/{pid}/task") else ():
        try:
            with open(f"/proc/{pid}/task/{thread}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        fields = text.rpartition(")")[2].split()
        ticks[thread] = (text[text.index("(") + 1:text.rindex(")")], int(fields[11]) + int(fields[12]))
    return ticks


def busiest_threads(before, after, count=3):
    """The threads that took the most CPU between two thread_cpu_ticks, as "name/id 12.3 s"."""
    hertz = os.sysconf("SC_CLK_TCK")
    used = sorted(((ticks - before.get(thread, (name, 0))[1], name, thread) for thread, (name, ticks) in after.items()),
                  reverse=True)
    return ", ".join(f"{name}/{thread} {ticks / hertz:.1f} s" for ticks, name, thread in used[:count] if ticks > 0)


def zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0] in ("Z", "X")
    except (OSError, IndexError):
        return True


def kernel_ended(pid):
    """The kernel's log lines about ending the process (an empty list where the log is not
    readable)."""
    log = subprocess.run(["dmesg"], capture_output=True, text=True)
    return [line for line in log.stdout.splitlines() if f"Killed process {pid} " in line or f"pid={pid}," in line]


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

# anon: the highest RssAnon sampled during the action (MB), where sampled; idle: the seconds from
# the action's first input until the program was idle again.
# took: the seconds act took, where it waits for the action to show it has done.
Reading = collections.namedtuple("Reading", "away resident peak note anon idle took", defaults=(None, None, None))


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
    if reading.anon is not None:
        text += f"; anon peak {reading.anon:,.0f} MB"
    if reading.idle is not None:
        text += f"; {reading.took:.1f} s taken, {reading.idle:.1f} s to idle"
    if reading.note:
        text += f" [{reading.note}]"
    return text


class Meter:
    """Times actions of one program; each reading goes to the results under the program's label."""

    def __init__(self, desk, tool, results, case, session, label):
        self.desk, self.tool, self.results = desk, tool, results
        self.case, self.session, self.label = case, session, label
        self.sampler = None  # an AnonymousSampler, for the sessions that watch RssAnon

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
        if self.sampler is not None:
            self.sampler.start(what)
        acting, outputs, starts = threading.Event(), [], []
        acting.set()

        def watch():
            while True:
                starts.append(time.monotonic())
                watcher = subprocess.Popen([self.tool, str(self.pid), WATCH_LIMIT], stdout=subprocess.PIPE, text=True)
                outputs.append(watcher.communicate()[0])
                if not acting.is_set() or "has ended" in outputs[-1]:
                    return

        watching = threading.Thread(target=watch)
        watching.start()
        time.sleep(0.3)
        note = ""
        began = time.monotonic()
        try:
            note = act() or ""
            took = time.monotonic() - began
        finally:
            acting.clear()
            done = thread_cpu_ticks(self.pid)
            watching.join()
        aways = [float(found.group(1)) for found in map(STRETCH.search, outputs) if found]
        away = max(aways) if aways else float("nan")
        last_idle = IDLE.search(outputs[-1]) if outputs else None
        idle = starts[-1] + float(last_idle.group(1)) - began if last_idle else None
        anon = self.sampler.peaks.get(what) if self.sampler is not None else None
        # Work going on long after the action showed done: which threads did it.
        if idle is not None and idle - took > LATE_WORK_SECONDS:
            note = "; ".join(filter(None, (note, "after it: " + busiest_threads(done, thread_cpu_ticks(self.pid)))))
        reading = Reading(away, status_mb(self.pid, "VmRSS"), status_mb(self.pid, "VmHWM") if peak else None, note, anon, idle, took)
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
        if reading.anon is not None:
            peak += f"   anon peak {reading.anon:7,.0f} MB"
        if reading.idle is not None:
            peak += f"   {reading.took:6.1f} s taken, {reading.idle:6.1f} s to idle"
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
def program_session(program, tool, results, case, name, label, path, minutes, prepare=None, manager=False):
    """With manager, a stand-in for a window manager's close button (session.manager), connected
    before the program starts, as a plug-in's editor needs to be closed."""
    work = tempfile.mkdtemp(prefix="long-window-")
    os.makedirs(os.path.join(work, "screens"))
    try:
        with Display() as display, (window_manager.WindowManager(display.name) if manager else contextlib.nullcontext()) as closer:
            desk = Desk(display, program, work, os.path.join(work, "screens"), case)
            if MEMORY_MB:
                desk.program_env["DOREZ_MEMORY_MB"] = MEMORY_MB
            if CACHE_HOME:
                desk.program_env["XDG_CACHE_HOME"] = CACHE_HOME
            if prepare is not None:
                prepare(desk)
            desk.start()
            try:
                main = MainWindow(desk)
                desk.wait_for_stillness("the empty window", (main.x, main.y, main.width, main.height), timeout=60)
                session = Session(desk, main, Meter(desk, tool, results, case, name, label), path, minutes, work)
                session.manager = closer
                yield session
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


# Within the memory budget.

COMPRESSOR = "LSP Compressor Stereo"
# What another program leaves the machine in the session "beside".
LEFT_BESIDE_MB = 8192
# The disk's room that the other work on the machine keeps: a program whose cache would take
# more is ended, and the session says so.
DISK_KEPT_GB = float(os.environ.get("LONG_WINDOW_DISK_KEPT_GB", "10.5"))


def disk_free_gb(path):
    stats = os.statvfs(path)
    return stats.f_bavail * stats.f_frsize / 1e9


def undo_rendered(session, what):
    session.desk.key("ctrl+z")
    return settled_render(session, what)


def until_converted(session, press):
    """press, then a wait until the status row has changed (the rate, or the render indicator
    where the conversion shows one) and no render indicator shows."""
    main = session.main
    row = (main.x, main.y + main.height - 28, 400, 26)

    def act():
        before = session.desk.picture().crop(*row)
        press()
        try:
            session.desk.wait_for_change("the status row after the conversion", row, before, timeout=LONG_WAIT)
        except JourneyFailed:
            return "the status row did not change"
        if render_indicator_shows(session.desk, main):
            wait_for_render(session.desk, main, "the conversion")
        return ""

    return act


def copy_a_minute_and_paste(session):
    desk, main, meter = session.desk, session.main, session.meter
    select(desk, main, 0.5, 0.5 + 1 / session.minutes)
    meter.measure("Ctrl+C (a minute)", session.press("ctrl+c"))
    # Clear of the copied range, which a paste would replace. On a loaded machine the click may
    # leave a selection of a pixel (tens of seconds of ten hours), which the paste then replaces:
    # the length changes all the same, and the export is checked against the saved project's.
    desk.click(*main.waveform_point(0.85))
    time.sleep(1)
    meter.measure("Ctrl+V (the minute)", session.press("ctrl+v"))


# The Ratio knob in LSP's compressor's editor, from the editor window's top left corner; the
# Effect pane's button that opens a plug-in's editor, from the main window's top right corner.
RATIO_KNOB = (566, 425)
OPEN_EDITOR = (-19, 154)
GREETING = "Update notification"  # LSP's first-run greeting, a window of its own


def close_plugin_windows(session):
    """Closes the compressor's editor and LSP's greeting as a window manager's close button
    does: an editor left open draws all the time, and the program would never be idle."""
    desk = session.desk
    for title in (GREETING, COMPRESSOR):
        for window in desk.windows_titled(title):
            session.manager.close_window(int(window))
    desk.window_gone(COMPRESSOR, timeout=30)
    for window in desk.windows_titled(MAIN_TITLE):
        desk.xdotool("windowfocus", window)


def compressor_and_a_change(session):
    """LSP's compressor over the whole file (found by the program's scan), rendered; then its
    editor opened again from the Effect pane, its Ratio knob turned up three notches of the
    mouse wheel and the editor closed, rendered again."""
    desk, main, meter = session.desk, session.main, session.meter
    meter.sampler.start("(plug-in scan)")
    if not plugin_known(desk):
        scan_from_picker(desk, main)
    desk.click(*main.waveform_point(0.2))  # a caret, no selection: the plug-in goes over the whole file

    def place():
        open_effect_picker(desk, main)
        desk.type(COMPRESSOR)
        desk.wait_for_stillness("the picker filtered", main.documents)
        desk.key("Return")
        wait_until("the plug-in's bar in the lanes", lambda: effect_bars(desk, main), timeout=60)
        desk.window(COMPRESSOR, timeout=60)
        with contextlib.suppress(JourneyFailed):
            desk.window(GREETING, timeout=5)
        close_plugin_windows(session)
        return settled_render(session, "the compressor")

    meter.measure("LV2 compressor over the whole file", place)

    def change():
        desk.click(main.x + main.width + OPEN_EDITOR[0], main.y + OPEN_EDITOR[1])
        x, y, _, _ = desk.window(COMPRESSOR, timeout=60)
        time.sleep(1)
        desk.xdotool("mousemove", x + RATIO_KNOB[0], y + RATIO_KNOB[1], "click", "4", "sleep", "0.2", "click", "4",
                     "sleep", "0.2", "click", "4")
        time.sleep(1)
        close_plugin_windows(session)
        return settled_render(session, "the compressor's change")

    meter.measure("its Ratio knob turned (editor opened and closed)", change)


def export_flac_and_save(session, save):
    """An export to FLAC and, with save, a save as a project; the export's length against the
    document's as the project states it."""
    meter = session.meter
    exported = os.path.join(session.work, "exported.flac")
    desk = session.desk

    def until_written(press, target, title):
        def act():
            press()
            wait_until(f"{target} written", lambda: os.path.exists(target) and not desk.windows_titled(title), LONG_WAIT, 0.1)
        return act

    export_wav(session, exported, lambda press: meter.measure("export to FLAC (from Return)",
                                                              until_written(press, exported, "Export Audio .*")), flac=True)
    frames = flac_frames(exported)
    os.remove(exported)
    if not save:
        return f"{frames} frames exported"
    project = os.path.join(session.work, "saved.qel")
    save_as_project(session, project, lambda press: meter.measure("save as a project (from Return)",
                                                                  until_written(press, project, "Save project")))
    with zipfile.ZipFile(project) as archive:
        stated = json.loads(archive.read("manifest.json"))["audio"]["frames"]
    os.remove(project)
    return f"{frames} frames exported, {stated} in the document: " + ("right to the frame" if frames == stated else "NOT THE SAME")


def within_budget(session, edits=True, save=True, rate=False, normalize=True, through_rate=False, plugin=False,
                  through_normalize=False, export_after=False):
    """The file opened, then (with edits) a Delete; Normalize over the whole file and its undo;
    Sample Rate 44100 and its undo (with through_rate, the session ends there); a minute copied
    and pasted; LSP's compressor over the whole file and a change of its parameter; then an
    export to FLAC (and a save as a project). The
    RssAnon peak of each action, sampled every 0.1 s; the highest over the session; the disk's
    free room at its lowest."""
    desk, main, meter = session.desk, session.main, session.meter
    meter.sampler = sampler = AnonymousSampler(meter.pid)
    lowest_disk = [disk_free_gb(session.work)]

    def watch_disk():
        while sampler.running:
            lowest_disk[0] = min(lowest_disk[0], disk_free_gb(session.work))
            if lowest_disk[0] < DISK_KEPT_GB and desk.running():
                print(f"   the disk is down to {lowest_disk[0]:.1f} GB free: the program is ended", flush=True)
                desk.process.kill()
                return
            time.sleep(0.5)

    threading.Thread(target=watch_disk, daemon=True).start()
    note = ""
    try:
        open_through_chooser(session)
        sampler.start("(opened, 5 s)")
        time.sleep(5)
        if edits:
            select(desk, main, 0.3, 0.302)
            meter.measure("Delete", lambda: delete_selected(session))
            meter.measure("Normalize over the whole file", lambda: place_normalize_over_all(session))
            meter.measure("Ctrl+Z (the Normalize goes)", lambda: undo_rendered(session, "the Normalize's undo"))
            if not through_normalize:
                meter.measure("Sample Rate 44100", until_converted(session, change_sample_rate(desk, main)))
                session.focus_window()
                meter.measure("Ctrl+Z (the rate back)", until_converted(session, session.press("ctrl+z")))
            if not through_rate and not through_normalize:
                copy_a_minute_and_paste(session)
                compressor_and_a_change(session)
        else:
            select(desk, main, 0.3, 0.302)
            meter.measure("Delete", lambda: delete_selected(session))
            if normalize:
                meter.measure("Normalize over the whole file", lambda: place_normalize_over_all(session))
            if rate:
                session.focus_window()
                meter.measure("Sample Rate 44100 (under the Normalize)", until_converted(session, change_sample_rate(desk, main)))
            if plugin:
                compressor_and_a_change(session)
        session.focus_window()
        if not through_rate and (not through_normalize or export_after):
            note = export_flac_and_save(session, save)
        sampler.start("(at rest)")
        time.sleep(3)
    except KeyboardInterrupt:
        if sampler.ended_during is None:
            raise
        note = f"ended during {sampler.ended_during} (status {desk.process.wait()})"
    finally:
        sampler.stop()
        if sampler.ended_during is None and not desk.running():
            sampler.ended_during = sampler.label
    if sampler.ended_during is not None:
        killed = kernel_ended(meter.pid)
        note = note or f"ended during {sampler.ended_during}"
        note += "; by the kernel: " + killed[-1].split("]", 1)[-1].strip() if killed else "; no kernel log line found"
    meter.results.add(meter.case, meter.session, meter.label, "(session)", Reading(
        math.nan, status_mb(meter.pid, "VmRSS"), None, f"{note}; lowest free disk {lowest_disk[0]:.1f} GB", sampler.highest))
    print(f"{meter.label:>8s} highest RssAnon {sampler.highest:,.0f} MB; lowest free disk {lowest_disk[0]:.1f} GB; {note}",
          flush=True)


NO_ROOM = "Not enough room"


def small_disk(session):
    """The open, two Normalizes over the whole file and a rate change with the disk cache on a
    small disk: after each, what the cache's disk has free, whether a warning refused it, the
    lanes' bars and the render indicator, and pictures of the screen to read the warning's words
    and the Edit menu's Undo item from."""
    desk, main, meter = session.desk, session.main, session.meter
    cache_disk = CACHE_HOME or session.work
    os.makedirs(SCREENS, exist_ok=True)
    meter.sampler = sampler = AnonymousSampler(meter.pid)
    lowest = [disk_free_gb(cache_disk)]

    def watch_disk():
        while sampler.running:
            lowest[0] = min(lowest[0], disk_free_gb(cache_disk))
            time.sleep(0.2)

    threading.Thread(target=watch_disk, daemon=True).start()

    def until_done_or_refused(press):
        """press, then a wait until the status row changes or a render shows and lands, or a
        warning refuses it."""
        row = (main.x, main.y + main.height - 28, 400, 26)

        def act():
            before = desk.picture().crop(*row)
            press()
            started = time.monotonic()
            while time.monotonic() - started < LONG_WAIT:
                if desk.windows_titled(NO_ROOM):
                    return "refused"
                if desk.picture().crop(*row).differs_from(before, 0.002):
                    if render_indicator_shows(desk, main):
                        wait_until("the render landed or refused", lambda: desk.windows_titled(NO_ROOM)
                                   or not render_indicator_shows(desk, main), LONG_WAIT, 0.2)
                        return "refused" if desk.windows_titled(NO_ROOM) else "done"
                    time.sleep(1)
                    return "refused" if desk.windows_titled(NO_ROOM) else "done"
                time.sleep(0.2)
            return "neither done nor refused"

        return act

    def normalize():
        session.focus_window()
        desk.key("ctrl+a")
        main.choose("Effects", (0, 9), (3, 6))

    def after(step, what, reading):
        time.sleep(3)
        refused = bool(desk.windows_titled(NO_ROOM))
        free = disk_free_gb(cache_disk)
        bars = len(effect_bars(desk, main)) if not refused else None
        desk.picture().save_png(os.path.join(SCREENS, f"{step}-{what}.png"))
        if refused:
            desk.key("Return")
            desk.window_gone(NO_ROOM, timeout=30)
            time.sleep(1)
            bars = len(effect_bars(desk, main))
        indicator = render_indicator_shows(desk, main)
        desk.picture().save_png(os.path.join(SCREENS, f"{step}-{what}-after.png"))
        session.focus_window()
        main.open_menu("Edit")
        time.sleep(1.5)
        desk.picture().save_png(os.path.join(SCREENS, f"{step}-{what}-edit-menu.png"))
        desk.key("Escape")
        desk.window_gone("menu")
        print(f"   after {what}: {reading.note}; cache disk {free:.2f} GB free now, {lowest[0]:.2f} GB at its lowest; "
              f"effect bars {bars}; render indicator {'SHOWS' if indicator else 'gone'}", flush=True)
        lowest[0] = free

    try:
        open_through_chooser(session)
        time.sleep(5)
        print(f"   opened: cache disk {disk_free_gb(cache_disk):.2f} GB free now, {lowest[0]:.2f} GB at its lowest", flush=True)
        lowest[0] = disk_free_gb(cache_disk)
        for step, what in enumerate(("normalize", "normalize-again"), 1):
            after(step, what, meter.measure(what, until_done_or_refused(normalize)))
        session.focus_window()
        after(3, "rate-44100", meter.measure("rate-44100", until_done_or_refused(change_sample_rate(desk, main))))
    finally:
        sampler.stop()
    print(f"{meter.label:>8s} highest RssAnon {sampler.highest:,.0f} MB", flush=True)


def encoded_preview(session):
    """File > Export Audio..., "Encoded" with the dialog's first choices, watched until the
    program is idle again; then Cancel."""
    desk, main, meter = session.desk, session.main, session.meter
    os.makedirs(SCREENS, exist_ok=True)
    meter.sampler = sampler = AnonymousSampler(meter.pid)
    try:
        open_through_chooser(session)
        sampler.start("(opened, 5 s)")
        time.sleep(5)
        dialog = open_export_dialog(desk, main)
        desk.wait_for_stillness("the export dialog drawn", dialog)
        x, y, width, height = dialog
        meter.measure("the encoded preview", lambda: desk.click(x + 16 + 158 + 75, y + height - 16 - 30 - 10 - 15), peak=True)
        desk.picture().save_png(os.path.join(SCREENS, "preview-dialog.png"))
        desk.click(x + width - 16 - 100 - 8 - 45, y + height - 16 - 15)
        desk.window_gone("Export Audio .*", timeout=120)
    finally:
        sampler.stop()
    print(f"{meter.label:>8s} highest RssAnon {sampler.highest:,.0f} MB; VmHWM {status_mb(meter.pid, 'VmHWM'):,} MB", flush=True)


def overdub_audition(session):
    """The case's file open in one tab, pink-60.flac in a second; Overdub over the whole of the
    second, its source the first tab's file through the editor's folder button; then its
    audition, RssAnon sampled every 0.1 s throughout."""
    desk, main, meter = session.desk, session.main, session.meter
    os.makedirs(SCREENS, exist_ok=True)
    meter.sampler = sampler = AnonymousSampler(meter.pid)
    other = session.path
    try:
        open_through_chooser(session, measured=False)
        session.path = os.path.join(FILES, "pink-60.flac")
        meter.measure("a second tab: pink-60.flac", lambda: open_through_chooser(session, measured=False))
        session.focus_window()
        desk.key("ctrl+a")
        main.choose("Effects", (6.4, 9), (0, 1))  # Layering, then Overdub
        time.sleep(3)
        right = main.x + main.width
        desk.click(right - 353, main.y + 219)  # the editor's folder button
        meter.measure("the overdub's source read", lambda: name_in_chooser(desk, "Choose an overdub source", other,
                                                                           lambda press: press()))
        time.sleep(30)
        desk.picture().save_png(os.path.join(SCREENS, "overdub-source.png"))
        meter.measure("the overdub audition", lambda: desk.click(right - 36, main.y + 186), peak=True)
        desk.picture().save_png(os.path.join(SCREENS, "overdub-audition.png"))
    finally:
        sampler.stop()
    print(f"{meter.label:>8s} highest RssAnon {sampler.highest:,.0f} MB; VmHWM {status_mb(meter.pid, 'VmHWM'):,} MB", flush=True)


def hog(megabytes):
    """Another program that takes and touches this much memory and sleeps: returns it once it
    holds all of it."""
    code = ("import sys, time\n"
            f"block = bytearray({megabytes} * 1024 * 1024)\n"
            "block[::4096] = b'\\x01' * len(range(0, len(block), 4096))\n"
            "print('holding', flush=True)\n"
            "time.sleep(86400)\n")
    process = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    if process.stdout.readline().strip() != "holding":
        process.kill()
        raise JourneyFailed("the other program could not take its memory")
    return process


def beside_another_program(session_run):
    """Runs the session while another program holds all but LEFT_BESIDE_MB of the machine's
    memory; says whether that program lived through it."""
    with open("/proc/meminfo") as info:
        total_mb = int(info.readline().split()[1]) // 1024
    if os.environ.get("LONG_WINDOW_BESIDE_AVAILABLE") == "1":
        # All but LEFT_BESIDE_MB of what is available now: the machine's other work keeps its own.
        total_mb = int(available_gb() * 1024)
    other = hog(total_mb - LEFT_BESIDE_MB)
    try:
        session_run()
    finally:
        alive = other.poll() is None
        other.kill()
        other.wait()
    print(f"   the other program ({total_mb - LEFT_BESIDE_MB:,} MB): " + ("lived through it" if alive else
          f"ENDED (status {other.returncode}): {kernel_ended(other.pid)}"), flush=True)
    return alive


SESSIONS = {
    "tour": tour,
    "edits": lambda session: tour(session, only_edits=True),
    "deletes": three_deletes_in_a_row,
    "early": two_deletes_after_opening,
    "mono": delete_then_convert,
    "files": export_save_and_edit_during_export,
    "snippet": snippet_of_half_an_hour,
    "stack": stack_undo_rate_and_clipboard,
    "budget": within_budget,
    "beside": lambda session: within_budget(session, edits=False, save=True),
    "cost": lambda session: within_budget(session, edits=False, save=True, rate=True),
    "export": lambda session: within_budget(session, edits=False, save=True, normalize=False),
    "rate": lambda session: within_budget(session, through_rate=True),
    "normalize": lambda session: within_budget(session, through_normalize=True),
    "plugin": lambda session: within_budget(session, edits=False, save=False, normalize=False, plugin=True),
    "overdub": overdub_audition,
    "exportonly": lambda session: within_budget(session, edits=False, save=False, normalize=False),
    "besideopen": lambda session: within_budget(session, edits=False, normalize=False, through_rate=True),
    "drive": lambda session: within_budget(session, through_normalize=True, save=False, export_after=True),
    "smalldisk": small_disk,
    "preview": encoded_preview,
    "agent": None,  # needs the provider, see run_session
}
WITHIN_BUDGET = ("budget", "beside", "cost", "export", "rate", "plugin", "normalize", "smalldisk", "preview", "drive", "overdub", "besideopen", "exportonly")


def run_session(name, program, label, tool, results, case, path, minutes):
    print(f"-- {case} {name}: {label} (load {os.getloadavg()[0]:.1f}, {available_gb():.1f} GB available, "
          f"{disk_free_gb(FILES):.1f} GB free on disk)", flush=True)
    if name not in WITHIN_BUDGET and not wait_for_memory(minutes):
        return
    try:
        if name in WITHIN_BUDGET:
            def run():
                with program_session(program, tool, results, case, name, label, path, minutes, manager=True) as session:
                    SESSIONS[name](session)
            if name in ("beside", "besideopen"):
                beside_another_program(run)
            else:
                run()
        elif name == "agent":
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
    path = {"wav": long_wav, "project": long_project, "flac": long_flac}[kind](minutes)
    print(f"== {case} ({os.path.getsize(path) / 1e9:.2f} GB on disk)", flush=True)
    if kind == "flac" and os.environ.get("LONG_WINDOW_DECODE") != "0":
        print(f"   decoding it to nothing on one thread (ffmpeg -threads 1): {decoding_seconds(path):.1f} s", flush=True)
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
