#!/usr/bin/env python3
"""How long each action on a long recording keeps the program's window from answering, measured
from outside with the window-stretch tool: the longest stretch the message thread spends away
from its event loop (busy or blocked alike), sampled every 0.1 s, and the resident memory once
the program is idle again. Drives the release build on a display of its own, as the journeys do.

Usage: long_file_window.py <program> <window-stretch> <case> [<case>...]
Cases: wav60, wav180 (48 kHz stereo 16-bit WAV of 60 or 180 minutes) and project60 (a project
of the same hour under Gain, Compressor, EQ and Reverb); a case ending in ":edits" stops after
the Deletes and their Undos. The files are made once in
$LONG_FILES (default /tmp/long-files). Prints one line per action.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "journeys"))
from desk import Desk, Display, wait_until  # noqa: E402
from journeys import MainWindow, quit_clean, select  # noqa: E402
from long_file_journeys import write_long_recording  # noqa: E402

FILES = os.environ.get("LONG_FILES", "/tmp/long-files")
STRETCH = re.compile(r"away from the event loop at most ([0-9.]+) s.*peak (\d+) MB")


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


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) // 1024
    return 0


class Meter:
    def __init__(self, desk, tool):
        self.desk, self.tool = desk, tool

    def measure(self, what, act):
        """Runs act while window-stretch watches; returns when the program is idle again."""
        watcher = subprocess.Popen([self.tool, str(self.desk.process.pid), "900"], stdout=subprocess.PIPE, text=True)
        time.sleep(0.3)
        act()
        out, _ = watcher.communicate()
        found = STRETCH.search(out)
        away = float(found.group(1)) if found else float("nan")
        print(f"{what:28s} away {away:5.1f} s   resident {resident_mb(self.desk.process.pid) / 1024:5.2f} GB   ({out.strip()})",
              flush=True)
        return away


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
    wait_until(f"the chooser {title} gone", lambda: not desk.windows_titled(title), 900, 0.2)


def open_through_chooser(desk, main, meter, path):
    desk.key("ctrl+o")
    name_in_chooser(desk, "Open a project or audio file", path, lambda press: meter.measure("open", press))
    desk.wait_for_drawing("the long file's waveform", main.waveform, timeout=600)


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


def export_wav(desk, main, meter, target):
    """File > Export Audio..., Export with the dialog's first choices (WAV as the file is), and
    the target named in the chooser."""
    found = []
    meter.measure("Export dialog opens", lambda: found.append(open_export_dialog(desk, main)))
    x, y, width, height = found[0]
    desk.wait_for_stillness("the export dialog drawn", (x, y, width, height))
    desk.click(x + width - 16 - 50, y + height - 16 - 15)
    name_in_chooser(desk, "Export audio", target, lambda press: meter.measure("Export as WAV", press))
    wait_until("the export written", lambda: not desk.windows_titled("Export Audio .*"), 900, 0.5)


def run_case(program, tool, case):
    kind, minutes, only_edits = re.fullmatch(r"(wav|project)(\d+)(:edits)?", case).groups()
    minutes = int(minutes)
    path = long_wav(minutes) if kind == "wav" else long_project(minutes)
    work = tempfile.mkdtemp(prefix="long-window-")
    os.makedirs(os.path.join(work, "screens"))
    with Display() as display:
        desk = Desk(display, program, work, os.path.join(work, "screens"), case)
        desk.start()
        main = MainWindow(desk)
        desk.wait_for_stillness("the empty window", (main.x, main.y, main.width, main.height), timeout=60)
        meter = Meter(desk, tool)
        print(f"== {case} ({os.path.getsize(path) / 1e9:.2f} GB on disk)", flush=True)
        open_through_chooser(desk, main, meter, path)
        time.sleep(5)
        for n, where in enumerate((0.3, 0.5, 0.7), 1):
            select(desk, main, where, where + 0.002)
            meter.measure(f"Delete {n}", lambda: desk.key("Delete"))
        for n in (1, 2, 3):
            meter.measure(f"Undo {n}", lambda: desk.key("ctrl+z"))
        if only_edits:
            desk.stop()
            return
        meter.measure("Redo", lambda: desk.key("ctrl+shift+z"))
        meter.measure("Undo", lambda: desk.key("ctrl+z"))
        select(desk, main, 0.4, 0.402)
        meter.measure("Cut", lambda: desk.key("ctrl+x"))
        desk.click(*main.waveform_point(0.6))
        time.sleep(1)
        meter.measure("Paste", lambda: desk.key("ctrl+v"))
        meter.measure("Convert to Mono", lambda: edit_menu(main, 8.5))
        meter.measure("Undo Convert to Mono", lambda: desk.key("ctrl+z"))
        meter.measure("Sample Rate 44.1 kHz", change_sample_rate(desk, main))
        meter.measure("Undo Sample Rate", lambda: desk.key("ctrl+z"))
        export_wav(desk, main, meter, os.path.join(work, "exported.wav"))
        os.remove(os.path.join(work, "exported.wav"))
        project = os.path.join(work, "saved.qel")

        desk.key("ctrl+shift+s")
        name_in_chooser(desk, "Save project", project, lambda press: meter.measure("Save as project", press))
        wait_until("the project written", lambda: os.path.exists(project), 900, 0.5)
        quit_clean(desk)
    subprocess.run(["rm", "-rf", work])


def main(arguments):
    if len(arguments) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, tool = os.path.abspath(arguments[0]), os.path.abspath(arguments[1])
    for case in arguments[2:]:
        run_case(program, tool, case)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
