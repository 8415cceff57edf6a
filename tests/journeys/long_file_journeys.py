#!/usr/bin/env python3
"""Journeys on an hour-long recording, on the desk and helpers of journeys.py.

Usage: long_file_journeys.py <program> <screens folder> <journey>
"""

import os
import random
import struct
import subprocess
import sys
import threading
import time
import wave
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main, wait_until, wait_while_progressing  # noqa: E402
from export_journeys import name_target_in_chooser  # noqa: E402
from journeys import (MainWindow, effect_bars, place_effect, quit_clean, quit_without_saving,  # noqa: E402
                      read_project, select)
from slow_effect_journeys import wait_for_render  # noqa: E402

RATE = 48000
MINUTES = 60
# The time after which a desktop offers to end a window that does not answer. Under the
# sanitizers on a loaded machine an edit of the hour answers in 1 to 4 s; a window that waits
# for the whole file (fresh pages of it, its coding) misses this by seconds to tens of seconds.
ANSWER_SECONDS = 5.0
OPEN_TIMEOUT = 240.0
SETTLE_SECONDS = 10.0


FRAME_BYTES = 4  # 16-bit stereo


def one_second_of_noise():
    """The second of 16-bit stereo noise the long recording repeats, as its bytes."""
    generator = random.Random(11)
    return struct.pack(f"<{2 * RATE}h", *(generator.randint(-6000, 6000) for _ in range(2 * RATE)))


def write_long_recording(path, minutes=MINUTES):
    """An hour of 16-bit stereo noise: one second of it, written again and again (the program
    never sees that it repeats). Returns the frames."""
    second = one_second_of_noise()
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        for _ in range(minutes * 60):
            out.writeframes(second)
    return minutes * 60 * RATE


def write_long_flac(stem, minutes):
    """The long recording as 16-bit FLAC (ffmpeg codes the WAV, which then goes). Returns its path."""
    wav, flac = stem + ".wav", stem + ".flac"
    write_long_recording(wav, minutes=minutes)
    coded = subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "flac", flac],
                           capture_output=True, text=True)
    os.remove(wav)
    if coded.returncode != 0:
        raise JourneyFailed(f"ffmpeg could not code the recording as FLAC: {coded.stderr[:300]}")
    return flac


def toggle_theme_at_once(desk, main, what):
    """One click on the theme toggle repaints the title bar in the other theme within
    ANSWER_SECONDS: the window answers while what runs."""
    title_bar = (main.x, main.y, main.width, 44)
    before = desk.picture().crop(*title_bar)
    clicked = time.monotonic()
    desk.click(main.x + main.width - 49, main.y + 22)
    try:
        desk.wait_for_change(f"the theme toggled during {what}", title_bar, before, ANSWER_SECONDS, threshold=0.5)
    except JourneyFailed:
        raise JourneyFailed(f"the window did not repaint within {ANSWER_SECONDS:g} s of a click during {what}")
    print(f"the theme toggled {time.monotonic() - clicked:.2f} s after the click during {what}", flush=True)
    desk.shot(f"theme-during-{what.replace(' ', '-')}")


def start_long(desk, path):
    desk.start(path)
    main = MainWindow(desk)
    desk.wait_for_drawing("the long file's waveform", main.waveform, timeout=OPEN_TIMEOUT)
    desk.wait_for_stillness("the window drawn", (main.x, main.y, main.width, main.height), timeout=60)
    return main


def delete_undo_and_save_keep_window_answering(desk):
    """On an hour of stereo: a few seconds deleted and the Delete undone, then three Deletes in a
    row, as a user cuts a few bits one after another, and the edited file saved as a project,
    each followed at once by a click on the theme toggle that repaints the window within seconds.
    The saved project holds the hour with just the three cuts, sample for sample, and opens again
    showing the same waveform as the document it was saved from. There a Gain placed over the
    whole hour is undone once rendered, and half an hour is copied and pasted, each again followed
    at once by a click on the theme toggle."""
    recording = os.path.join(desk.work, "interview.wav")
    frames = write_long_recording(recording)
    main = start_long(desk, recording)
    desk.wait_for_stillness("the whole hour drawn", main.waveform, timeout=60)
    desk.shot("opened")

    # A moment's listening before the first edit, as a person takes it.
    time.sleep(SETTLE_SECONDS)
    select(desk, main, 0.5, 0.502)
    desk.key("Delete")
    toggle_theme_at_once(desk, main, "the Delete")
    desk.wait_for_stillness("the window after the Delete", (main.x, main.y, main.width, main.height), timeout=60)
    desk.shot("deleted")

    desk.key("ctrl+z")
    toggle_theme_at_once(desk, main, "the undo")
    desk.wait_for_stillness("the window after the undo", (main.x, main.y, main.width, main.height), timeout=60)
    desk.shot("undone")

    # Three bits cut one right after another, each a new selection: no render is ready ahead
    # for the second and third.
    for number, start in enumerate((0.2, 0.45, 0.7), 1):
        select(desk, main, start, start + 0.002)
        desk.key("Delete")
        toggle_theme_at_once(desk, main, f"Delete {number} in a row")
    desk.wait_for_stillness("the window after the Deletes", (main.x, main.y, main.width, main.height), timeout=60)
    desk.shot("three-deleted")
    # The view keeps its zoom through the Deletes; "Fit" shows the shorter file as a project
    # opened from it shows it.
    desk.click(main.x + main.width - 176, main.y + 71)
    desk.wait_for_stillness("the shorter file fitted", main.waveform, timeout=60)

    project = os.path.join(desk.work, "interview.qel")
    desk.key("ctrl+s")
    desk.name_in_chooser("Save project", "interview")
    toggle_theme_at_once(desk, main, "the save")
    # In the theme the program starts with next time (it keeps the last one chosen).
    shown = desk.wait_for_stillness("the waveform while the save runs", main.waveform, timeout=60)
    # The save codes an hour on its worker: waited for as long as that worker works.
    manifest = wait_while_progressing("the project written", lambda: os.path.exists(project) and read_project(project), desk.working())
    if manifest["audio"]["channels"] != 2 or not frames - 3 * 0.004 * frames < manifest["audio"]["frames"] < frames:
        raise JourneyFailed(f"the project holds {manifest['audio']['frames']} frames of {manifest['audio']['channels']} channels")
    check_cuts(saved_samples(project, manifest), 3)
    quit_clean(desk)

    main = start_long(desk, project)
    # The caret the last Delete left is the one difference allowed.
    desk.wait_for_return("the project's waveform as the document showed it", main.waveform, shown, OPEN_TIMEOUT, threshold=0.01)
    desk.shot("reopened")
    undo_whole_file_effect(desk, main)
    copy_and_paste_half_an_hour(desk, main)
    quit_without_saving(desk)


def undo_whole_file_effect(desk, main):
    """Gain from the effect picker over the whole hour, rendered, then Ctrl+Z: the window answers
    at once and the bar goes from the lanes."""
    place_effect(desk, main, "Gain")
    wait_for_render(desk, main, "Gain over the hour")
    desk.shot("gain-rendered")
    desk.key("ctrl+z")
    toggle_theme_at_once(desk, main, "the undone Gain")
    try:
        wait_until("the Gain's bar gone", lambda: not effect_bars(desk, main), timeout=20, interval=0.5)
    except JourneyFailed:
        # A key lost on a busy machine; a second Ctrl+Z has nothing else to undo in the project
        # as it opened.
        desk.key("ctrl+z")
        wait_until("the Gain's bar gone", lambda: not effect_bars(desk, main), timeout=20, interval=0.5)
    desk.wait_for_stillness("the window after the undo", (main.x, main.y, main.width, main.height), timeout=60)
    desk.shot("gain-undone")


def copy_and_paste_half_an_hour(desk, main):
    """Half the hour selected and copied, the caret put further on and the copy pasted there: the
    window answers at once after each, and the status row shows the pasted range selected."""
    select(desk, main, 0.1, 0.6)
    desk.key("ctrl+c")
    toggle_theme_at_once(desk, main, "the copy")
    desk.wait_for_stillness("the window after the copy", (main.x, main.y, main.width, main.height), timeout=60)
    # A click leaves an empty selection: the status row shows none until the paste selects what it put in.
    desk.click(*main.waveform_point(0.8))
    wait_until("the selection given up for the caret", lambda: desk.picture().crop(*main.selection_status).coverage() < 0.02,
               timeout=20, interval=0.5)
    desk.key("ctrl+v")
    toggle_theme_at_once(desk, main, "the paste")
    desk.wait_for_drawing("the pasted range selected in the status row", main.selection_status, timeout=60)
    desk.wait_for_stillness("the window after the paste", (main.x, main.y, main.width, main.height), timeout=60)
    desk.shot("pasted")


def saved_samples(project, manifest):
    """The project's audio as 16-bit stereo bytes, decoded by ffmpeg from the archive's entry."""
    with zipfile.ZipFile(project) as archive:
        coded = archive.read(manifest["audio"]["entry"])
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", "-", "-f", "s16le", "-acodec", "pcm_s16le", "-"],
                             input=coded, capture_output=True, timeout=300)
    if decoded.returncode != 0:
        raise JourneyFailed(f"ffmpeg could not decode the project's audio: {decoded.stderr[:300]}")
    if len(decoded.stdout) != manifest["audio"]["frames"] * FRAME_BYTES:
        raise JourneyFailed(f"the project's audio decodes to {len(decoded.stdout) // FRAME_BYTES} frames, "
                            f"its manifest says {manifest['audio']['frames']}")
    return decoded.stdout


def check_cuts(saved, cuts):
    """saved is the recording, sample for sample, with cuts stretches taken out: the repeated
    second of noise runs on unbroken but at cuts places, each where it goes on from another
    point of the second."""
    pattern = one_second_of_noise()
    twice = pattern + pattern
    second = len(pattern)
    position, phase, found = 0, 0, []
    while position < len(saved):
        length = min(second, len(saved) - position)
        if saved[position:position + length] == twice[phase:phase + length]:
            position, phase = position + length, (phase + length) % second
            continue
        # The first frame that differs, by halving: where the recording was cut.
        low, high = 0, length // FRAME_BYTES
        while high - low > 1:
            middle = (low + high) // 2
            same = saved[position:position + middle * FRAME_BYTES] == twice[phase:phase + middle * FRAME_BYTES]
            low, high = (middle, high) if same else (low, middle)
        position += low * FRAME_BYTES
        found.append(position // FRAME_BYTES)
        phase = resumed_phase(saved[position:position + 256], pattern, twice)
        if phase is None:
            raise JourneyFailed(f"the saved audio at frame {position // FRAME_BYTES} is not the recording's")
    if len(found) != cuts:
        raise JourneyFailed(f"the saved audio has {len(found)} cuts (at frames {found[:10]}), not {cuts}")
    print(f"the saved audio is the recording with cuts at frames {found}", flush=True)


def resumed_phase(after_cut, pattern, twice):
    """Where in the repeated second the audio after a cut goes on, as a byte offset into it."""
    at = twice.find(after_cut)
    while at >= 0 and at % FRAME_BYTES != 0:
        at = twice.find(after_cut, at + 1)
    return None if at < 0 else at % len(pattern)


# A machine of half a gigabyte as the program sees it: the audio it may hold in memory is a
# quarter of a gigabyte, a small part of half an hour of stereo (691 MB as float).
SMALL_MACHINE_MB = 512
AUDIO_BUDGET_MB = SMALL_MACHINE_MB // 2
# What may lie above the budget besides the audio: blocks at work, the views' caches, and the
# sanitizers' own bookkeeping of what the program allocates. Budget and margin together stay well
# below one copy of the half hour as the program holds it (659 MB of float).
ABOVE_BUDGET_MB = 160
QUARANTINE_MB = 16


def anonymous_mb(pid):
    """The process's anonymous resident memory (RssAnon), in MB; None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        return None
    return None


class PeakAnonymous:
    """The highest RssAnon of a process, sampled a few times a second on a thread of its own."""

    def __init__(self, pid):
        self.pid, self.peak, self.running = pid, 0.0, True
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while self.running:
            now = anonymous_mb(self.pid)
            if now is None:
                return
            self.peak = max(self.peak, now)
            time.sleep(0.1)

    def stage(self, what):
        """Prints the highest so far, so a report shows which step took the memory."""
        print(f"anonymous memory at the highest by {what}: {self.peak:.0f} MB", flush=True)

    def stop(self):
        self.running = False
        self.thread.join(timeout=5)
        return self.peak


def exported_matches_scaled(exported, frames):
    """The exported WAV holds frames frames of the recording times one gain, within a step of
    16 bits, at its start, its middle and its end."""
    with wave.open(exported, "rb") as out:
        if out.getnframes() != frames or out.getnchannels() != 2 or out.getsampwidth() != 2:
            raise JourneyFailed(f"the export holds {out.getnframes()} frames of {out.getnchannels()} channels "
                                f"at {8 * out.getsampwidth()} bits, not {frames} of 2 at 16")
        pattern = struct.unpack(f"<{2 * RATE}h", one_second_of_noise())
        gain = None
        for second in (0, frames // RATE // 2, frames // RATE - 1):
            out.setpos(second * RATE)
            got = struct.unpack(f"<{2 * RATE}h", out.readframes(RATE))
            if gain is None:
                loudest = max(range(len(pattern)), key=lambda n: abs(pattern[n]))
                gain = got[loudest] / pattern[loudest]
            worst = max(abs(g - p * gain) for g, p in zip(got, pattern))
            if not gain > 1.0 or worst > 2.0:
                raise JourneyFailed(f"second {second} of the export is not the recording times {gain:.3f} "
                                    f"(off by up to {worst:.1f} steps)")
    print(f"the export is the recording times {gain:.3f}, all {frames} frames", flush=True)


def longer_than_memory_opens_edits_and_exports(desk):
    """With the program told the machine has half a gigabyte, half an hour of stereo FLAC (far
    more than the quarter gigabyte it may then hold in memory) opens, Normalize renders over the
    whole of it, and File > Export Audio... writes the normalized half hour as WAV, right to the
    frame; the program's anonymous memory never grows by more than its budget and a small
    margin, well below one copy of the audio."""
    desk.program_env["DOREZ_MEMORY_MB"] = str(SMALL_MACHINE_MB)
    # AddressSanitizer keeps up to 256 MB of freed blocks back from reuse by default: its
    # bookkeeping, not the program's memory, so it is kept small here.
    sanitizer = os.environ.get("ASAN_OPTIONS", "")
    desk.program_env["ASAN_OPTIONS"] = f"{sanitizer}:quarantine_size_mb={QUARANTINE_MB}" if sanitizer \
        else f"quarantine_size_mb={QUARANTINE_MB}"
    # The program's own memory with no document, under the same sanitizers.
    desk.start()
    empty = MainWindow(desk)
    desk.wait_for_stillness("the empty window drawn", (empty.x, empty.y, empty.width, empty.height), timeout=60)
    baseline = anonymous_mb(desk.process.pid)
    quit_clean(desk)

    recording = write_long_flac(os.path.join(desk.work, "night"), minutes=30)
    frames = 30 * 60 * RATE
    desk.start(recording)
    peak = PeakAnonymous(desk.process.pid)
    main = MainWindow(desk)
    desk.wait_for_drawing("the half hour's waveform", main.waveform, timeout=OPEN_TIMEOUT)
    desk.wait_for_stillness("the half hour drawn", main.waveform, timeout=60)
    desk.shot("opened")
    peak.stage("the open")

    place_effect(desk, main, "Normalize")
    wait_for_render(desk, main, "Normalize over the half hour")
    desk.shot("normalized")
    peak.stage("the Normalize")

    # Export Audio... is the fifth of the File menu's nine items, below one separator; the
    # dialog's first choices export WAV as the file is.
    main.choose("File", (4.5, 10.5))
    dialog = desk.window("Export Audio .* night[.]flac", accept=lambda g: g[2] == 380)
    desk.wait_for_stillness("the export dialog drawn", dialog)
    x, y, width, height = dialog
    desk.click(x + width - 16 - 50, y + height - 16 - 15)
    exported = os.path.join(desk.work, "exported.wav")
    name_target_in_chooser(desk, "Export audio", exported)
    expected_bytes = frames * FRAME_BYTES

    def written():
        if desk.windows_titled("Export failed"):
            raise JourneyFailed("the export failed")
        return os.path.exists(exported) and os.path.getsize(exported) >= expected_bytes and not desk.windows_titled("Export Audio")
    wait_while_progressing("the half hour exported", written, desk.working())
    desk.shot("exported")
    exported_matches_scaled(exported, frames)

    highest = peak.stop()
    grown = highest - baseline
    print(f"anonymous memory: {baseline:.0f} MB with no document, {highest:.0f} MB at the highest", flush=True)
    if grown > AUDIO_BUDGET_MB + ABOVE_BUDGET_MB:
        raise JourneyFailed(f"the program's anonymous memory grew by {grown:.0f} MB, over its budget of "
                            f"{AUDIO_BUDGET_MB} MB and {ABOVE_BUDGET_MB} MB besides")
    quit_without_saving(desk)


JOURNEYS = {journey.__name__: journey for journey in (delete_undo_and_save_keep_window_answering,
                                                      longer_than_memory_opens_edits_and_exports)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
