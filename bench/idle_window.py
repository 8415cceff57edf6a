#!/usr/bin/env python3
"""What an open window costs while nothing plays, records, renders or moves: the CPU time of
the program and of its message thread over a quiet spell, with a long WAV open and again once a
Denoise render of the whole file has landed. Each program runs on a display of its own, as the
journeys do; the programs are measured one after the other in one run, so builds compare
under the same load.

Usage: idle_window.py [--seconds N] [--no-render] <label>=<program> [<label>=<program>...]
The WAV (ten minutes of 48 kHz stereo 16-bit) is made once in $LONG_FILES (default
/tmp/long-files). Denoise's published graphs are looked for in $DOREZ_MODEL_DIR (default
../shared/models/DeepFilterNet3 beside the clone). Prints, per program and state, the share of one core used by the process, by
its message thread and by its busiest other threads.
"""

import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "journeys"))
from desk import Desk, Display, wait_until  # noqa: E402
from journeys import MainWindow, place_effect  # noqa: E402
from long_file_window import long_wav  # noqa: E402

MINUTES = 10
SETTLE_SECONDS = 5.0


def cpu_seconds(stat_path):
    with open(stat_path) as stat:
        fields = stat.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def threads(pid):
    """Each thread's name and CPU seconds so far."""
    found = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as name:
                found[tid] = (name.read().strip(), cpu_seconds(f"/proc/{pid}/task/{tid}/stat"))
        except OSError:
            pass  # ended meanwhile
    return found


def measure(pid, seconds):
    """The shares of one core (per cent) the process, its message thread and its other threads
    used over the next seconds."""
    process_before, threads_before, started = cpu_seconds(f"/proc/{pid}/stat"), threads(pid), time.monotonic()
    time.sleep(seconds)
    process_after, threads_after, elapsed = cpu_seconds(f"/proc/{pid}/stat"), threads(pid), time.monotonic() - started
    shares = {}
    for tid, (name, after) in threads_after.items():
        used = after - threads_before.get(tid, (name, 0.0))[1]
        key = "message thread" if tid == str(pid) else name
        shares[key] = shares.get(key, 0.0) + 100.0 * used / elapsed
    return 100.0 * (process_after - process_before) / elapsed, shares


def report(label, state, pid, seconds):
    process, shares = measure(pid, seconds)
    message = shares.pop("message thread", 0.0)
    others = ", ".join(f"{name} {share:.2f}" for name, share in sorted(shares.items(), key=lambda item: -item[1])[:4] if share > 0.0)
    print(f"{label:10s} {state:22s} process {process:5.2f} %   message thread {message:5.2f} %   ({others or 'no other thread'})",
          flush=True)


def work_off_the_message_thread(pid):
    """The CPU seconds every thread but the message thread has used, whatever the program names
    its workers (older builds name their piece workers otherwise); None once it has ended."""
    try:
        return sum(seconds for tid, (_, seconds) in threads(pid).items() if tid != str(pid))
    except OSError:
        return None


def settled(desk, what, quiet_seconds=5.0):
    """Waits until the program's threads besides the message thread have done no work worth
    counting (0.05 s of CPU in half a second) for quiet_seconds: the file read and its overview
    drawn, or a render landed."""
    pid = desk.process.pid
    last, still_since = [work_off_the_message_thread(pid)], [time.monotonic()]

    def quiet():
        work = work_off_the_message_thread(pid)
        if work is None or last[0] is None or work - last[0] > 0.05:
            last[0], still_since[0] = work, time.monotonic()
            return False
        return time.monotonic() - still_since[0] >= quiet_seconds

    wait_until(what, quiet, timeout=1800, interval=0.5)


def started_working(desk, what, seconds=2.0):
    """Waits until the threads besides the message thread have used seconds of CPU: a render
    that has begun (a quiet spell before it begins would otherwise pass for one that landed)."""
    pid = desk.process.pid
    first = work_off_the_message_thread(pid)
    wait_until(what, lambda: (work_off_the_message_thread(pid) or first) - first >= seconds, timeout=300, interval=0.2)


def run(label, program, path, seconds, with_render):
    work = tempfile.mkdtemp(prefix="idle-window-")
    os.makedirs(os.path.join(work, "screens"))
    with Display() as display:
        desk = Desk(display, program, work, os.path.join(work, "screens"), "idle")
        try:
            desk.start(path)
            main = MainWindow(desk)
            desk.wait_for_drawing("the file's waveform", main.waveform, timeout=600)
            settled(desk, "the file read")
            time.sleep(SETTLE_SECONDS)
            report(label, "file open", desk.process.pid, seconds)
            if with_render:
                place_effect(desk, main, "Denoise")
                started_working(desk, "the render begun")
                settled(desk, "the render landed")
                time.sleep(SETTLE_SECONDS)
                report(label, "after a Denoise render", desk.process.pid, seconds)
        finally:
            desk.stop()
    subprocess.run(["rm", "-rf", work])


def main(arguments):
    seconds, with_render = 30.0, True
    while arguments and arguments[0].startswith("--"):
        option = arguments.pop(0)
        if option == "--seconds":
            seconds = float(arguments.pop(0))
        elif option == "--no-render":
            with_render = False
        else:
            print(__doc__, file=sys.stderr)
            return 2
    if not arguments or not all("=" in argument for argument in arguments):
        print(__doc__, file=sys.stderr)
        return 2
    os.environ.setdefault("DOREZ_MODEL_DIR", os.path.join(os.path.dirname(os.path.dirname(HERE)), "shared", "models", "DeepFilterNet3"))
    path = long_wav(MINUTES)
    for argument in arguments:
        label, program = argument.split("=", 1)
        run(label, os.path.abspath(program), path, seconds, with_render)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
