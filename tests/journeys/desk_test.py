#!/usr/bin/env python3
"""The desk's waits on a loaded machine, with a small stand-in for the program: a wait does not
count the time the program waits for a processor, a wait on work follows the work, and a fault
in the program's output ends a wait at once.

Usage: desk_test.py
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desk  # noqa: E402
from desk import Desk, JourneyFailed, wait_until, wait_while_progressing  # noqa: E402

# Spins its first thread (or, with "worker", a second one named as the program names its render
# thread) for the given CPU seconds, then touches the file named; with "idle" after, it then
# sleeps instead. With "audio", a third thread named as JUCE names an audio device's thread
# works a little all the while, as one that plays silence does.
STAND_IN = r"""
import sys, threading, time
seconds, done, where, then = float(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
def named(name):
    import ctypes  # only here: a program that spins on its first thread starts as it did
    ctypes.CDLL(None).prctl(15, name.encode(), 0, 0, 0)  # PR_SET_NAME
def spin():
    if where != "main":
        named("Render")
    started = time.thread_time()
    while time.thread_time() - started < seconds:
        pass
    if then == "touch":
        open(done, "w").close()
def play():
    named("JUCE ALSA")
    while True:
        started = time.monotonic()
        while time.monotonic() - started < 0.01:
            pass
        time.sleep(0.01)
if "audio" in sys.argv[5:]:
    threading.Thread(target=play, daemon=True).start()
if where == "main":
    spin()
else:
    threading.Thread(target=spin).start()
time.sleep(600)
"""
BUSY_LOOP = "while True: pass"
# A tool of the journey's (a screen grab) that works half a second.
TOOL = "import time\nstarted = time.process_time()\nwhile time.process_time() - started < 0.5: pass"


def append(path, text):
    with open(path, "ab") as log:
        log.write(text)


def one_processor():
    return {min(os.sched_getaffinity(0))}


class StandIn:
    """The stand-in program on a desk; with busy loops, all of them on one processor."""

    def __init__(self, cpu_seconds, where="main", then="touch", busy_loops=0, audio=False):
        self.folder = tempfile.mkdtemp(prefix="desk-test-")
        self.done = os.path.join(self.folder, "done")
        self.log_path = os.path.join(self.folder, "program.log")
        self.log = open(self.log_path, "wb")
        cpus = one_processor() if busy_loops else os.sched_getaffinity(0)

        def spawn(command, **streams):
            return subprocess.Popen(command, preexec_fn=lambda: os.sched_setaffinity(0, cpus), **streams)

        self.busy = [spawn([sys.executable, "-c", BUSY_LOOP]) for _ in range(busy_loops)]
        self.process = spawn([sys.executable, "-c", STAND_IN, str(cpu_seconds), self.done, where, then] + ["audio"] * audio,
                             stdout=self.log, stderr=subprocess.STDOUT)
        self.desk = Desk(type("Display", (), {"name": ":0"})(), sys.executable, self.folder, self.folder, "test")
        self.desk.process = self.process
        desk.watch_program(self.process, self.log_path)

    def finished(self):
        return os.path.exists(self.done)

    def close(self):
        for process in [self.process, *self.busy]:
            process.kill()
            process.wait()
        self.log.close()
        desk.watch_program(None, None)
        shutil.rmtree(self.folder, ignore_errors=True)


class WaitsOnALoadedMachine(unittest.TestCase):
    def run_stand_in(self, *arguments, **options):
        stand_in = StandIn(*arguments, **options)
        self.addCleanup(stand_in.close)
        return stand_in

    def test_time_spent_waiting_for_a_processor_is_not_counted(self):
        # 1.5 s of work beside three busy loops on one processor takes about 6 s: more than the
        # wait's 3 s, which the program could not use.
        stand_in = self.run_stand_in(1.5, busy_loops=3)
        started = time.monotonic()
        wait_until("the stand-in's work", stand_in.finished, timeout=3.0)
        self.assertGreater(time.monotonic() - started, 3.0, "the machine was not loaded: the test shows nothing")

    def test_time_the_journeys_tools_wait_for_a_processor_is_not_counted(self):
        # Each look at the program runs a tool: beside three busy loops on one processor, its
        # half second of work takes about 2 s, most of it waiting for a processor.
        stand_in = self.run_stand_in(0.0, then="idle", busy_loops=3)
        tool = ["taskset", "-c", str(min(one_processor())), sys.executable, "-c", TOOL]
        looks = []

        def third_look():
            looks.append(desk.run_tool(tool, env=stand_in.desk.env).returncode)
            return len(looks) == 3

        started = time.monotonic()
        wait_until("three looks", third_look, timeout=3.0)
        self.assertEqual(looks, [0, 0, 0])
        self.assertGreater(time.monotonic() - started, 3.0, "the machine was not loaded: the test shows nothing")

    def test_a_wait_on_a_program_that_does_nothing_ends_at_its_limit(self):
        stand_in = self.run_stand_in(0.0, then="idle")
        started = time.monotonic()
        with self.assertRaisesRegex(JourneyFailed, "timed out after 2 s waiting for nothing"):
            wait_until("nothing", lambda: False, timeout=2.0)
        self.assertLess(time.monotonic() - started, 4.0)
        self.assertTrue(stand_in.process.poll() is None)

    def wait_on_work(self, stand_in, **limits):
        """wait_while_progressing on the stand-in's work, stopped after 60 s should it hang: it
        raises what the wait raised."""
        progress, ended = stand_in.desk.working(step=0.25), []

        def wait():
            try:
                wait_while_progressing("the work", stand_in.finished, progress, **limits)
                ended.append(None)
            except Exception as error:  # handed to the test's thread
                ended.append(error)

        waiting = threading.Thread(target=wait, daemon=True)
        waiting.start()
        waiting.join(60.0)
        self.assertTrue(ended, "the wait went on for a minute")
        if ended[0] is not None:
            raise ended[0]

    def test_a_wait_on_work_holds_while_the_work_goes_on_and_fails_once_it_stops(self):
        cases = [
            # (CPU seconds of the worker, what it does after, an audio thread beside it, the
            # wait's limits, its failure if any)
            (6.0, "touch", True, {}, None),
            (1.0, "idle", False, {}, "nothing progressed for 3 s waiting for the work"),
            # A stalled render beside a thread that always works a little.
            (1.0, "idle", True, {}, "nothing progressed for 3 s waiting for the work"),
            # Work that never ends what the wait waits for.
            (1000.0, "idle", False, {"limit": 5.0}, "the work had not come after 5 s of progress"),
        ]
        for seconds, then, audio, limits, failure in cases:
            with self.subTest(seconds=seconds, then=then, audio=audio):
                stand_in = self.run_stand_in(seconds, where="worker", then=then, audio=audio)
                started = time.monotonic()
                if failure is None:
                    self.wait_on_work(stand_in, stall=3.0, **limits)
                    # Twice the stall window: the wait held for as long as the work went on.
                    self.assertGreater(time.monotonic() - started, 6.0)
                else:
                    with self.assertRaisesRegex(JourneyFailed, failure):
                        self.wait_on_work(stand_in, stall=3.0, **limits)
                    self.assertLess(time.monotonic() - started, 15.0)
                stand_in.close()

    def test_a_wait_on_work_ends_before_ctest_would_end_the_journey(self):
        # Work that goes on and on, with the journey's time nearly up: the wait's limit, counted
        # on the load clock, is far off, and ctest would end the journey without a word.
        stand_in = self.run_stand_in(1000.0, where="worker", then="idle")
        self.addCleanup(setattr, desk._Journey, "seconds", desk._Journey.seconds)
        desk._Journey.seconds = time.monotonic() - desk._Journey.started + desk.STOP_ALLOWANCE + 3.0
        started = time.monotonic()
        with self.assertRaisesRegex(JourneyFailed, r"the work had not come \d+ s into the wait .* nearly up"):
            self.wait_on_work(stand_in, stall=3.0)
        self.assertLess(time.monotonic() - started, 10.0)

    def test_every_wait_ends_before_ctest_would_end_the_journey(self):
        # With the journey's time nearly up, a wait for a window (a minute counted on the load
        # clock, ten on a loaded machine) and a tool that hangs end with their own message
        # instead of running into ctest's limit.
        # A tool may use a third of the time left to stop, to grab the screen after a failure.
        self.run_stand_in(0.0, then="idle")
        self.addCleanup(setattr, desk._Journey, "seconds", desk._Journey.seconds)
        waits = [
            ("a window", desk.STOP_ALLOWANCE, lambda: wait_until("a window", lambda: False, timeout=60.0)),
            ("a tool", desk.STOP_ALLOWANCE * 2 / 3,
             lambda: desk.run_tool([sys.executable, "-c", "import time; time.sleep(60)"], timeout=60)),
        ]
        for what, stopping, wait in waits:
            with self.subTest(wait=what):
                desk._Journey.seconds = time.monotonic() - desk._Journey.started + stopping + 3.0
                started = time.monotonic()
                with self.assertRaisesRegex(JourneyFailed, "nearly up"):
                    wait()
                self.assertLess(time.monotonic() - started, 10.0)

    def test_a_fault_in_the_programs_output_ends_a_wait_at_once(self):
        for marker in ("ERROR: AddressSanitizer: heap-use-after-free", "JUCE Assertion failure in juce_Component.cpp:12"):
            with self.subTest(marker=marker):
                stand_in = self.run_stand_in(0.0, then="idle")
                started = time.monotonic()
                # Written in two pieces, the second while the wait reads: the program's output
                # may reach the file so.
                with open(stand_in.log_path, "ab") as log:
                    log.write(b"a line before\n" + marker[:8].encode())
                rest = threading.Timer(1.0, append, (stand_in.log_path, marker[8:].encode() + b"\n"))
                rest.start()
                self.addCleanup(rest.cancel)
                with self.assertRaisesRegex(JourneyFailed, "the program reported"):
                    wait_until("nothing", lambda: False, timeout=60.0)
                self.assertLess(time.monotonic() - started, 10.0)
                stand_in.close()


if __name__ == "__main__":
    unittest.main()
