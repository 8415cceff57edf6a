"""A desk for journeys through the real program: a display of its own, the program on it, real
input through XTEST and pictures of the screen.

Input goes through xdotool without --window: events sent to a window are synthetic, and a
toolkit may ignore them. There is no window manager on the display, so no frames and no focus
from a manager: what the program does with the focus is what the journey sees.
"""

import os
import selectors
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SCREEN_WIDTH, SCREEN_HEIGHT = 1440, 960
# What a sanitizer or a JUCE assertion leaves in the program's output.
FAULT_MARKERS = (
    "ERROR: AddressSanitizer",
    "ERROR: LeakSanitizer",
    "runtime error:",
    "SUMMARY: UndefinedBehaviorSanitizer",
    "JUCE Assertion failure",
    "killing thread by force",
    "FATAL: exception not rethrown",
)


class JourneyFailed(Exception):
    pass


# A wait's limit counts the time the program could use: the seconds in which its message
# thread, the display server or the journey itself stood in the scheduler's queue are not
# counted, so a loaded machine stretches every limit by as much as it holds them up. A wait
# still ends after LOAD_ALLOWANCE times its limit, however loaded the machine.
LOAD_ALLOWANCE = 10

# ctest ends a journey after the seconds its TIMEOUT gives it, which CMakeLists.txt passes on in
# DOREZ_JOURNEY_SECONDS, and says nothing of what it waited for. Every wait ends itself first,
# with its own message, leaving this long to stop the program and report; that time is real, not
# counted, as ctest's is.
STOP_ALLOWANCE = 45.0


class _Journey:
    """When this journey began and the seconds ctest gives it (None: no limit)."""

    started = time.monotonic()
    seconds = float(os.environ.get("DOREZ_JOURNEY_SECONDS") or 0) or None


def _journey_time_left():
    """The real seconds a wait may still take before ctest would end the journey, or None."""
    if _Journey.seconds is None:
        return None
    return _Journey.started + _Journey.seconds - STOP_ALLOWANCE - time.monotonic()


def _fail_if_the_journey_is_nearly_up(what, started, counted):
    """Ends a wait with its own message once the journey's time is nearly up, before ctest
    would end the journey without a word."""
    left = _journey_time_left()
    if left is not None and left <= 0:
        raise JourneyFailed(f"{what} had not come {time.monotonic() - started:.0f} s into the wait ({counted:.0f} s "
                            f"counted), and the journey's {_Journey.seconds:g} s are nearly up")


class _Watched:
    """The processes whose time in the scheduler's queue the waits leave out (the display
    server, the program), and the program's output, read as it grows for a fault."""

    display = None
    program = None
    log_path = None
    log_read = 0
    log_tail = ""
    tools_queued = 0.0  # the seconds the journey's tools have waited for a processor


def watch_program(process, log_path):
    _Watched.program, _Watched.log_path, _Watched.log_read, _Watched.log_tail = process, log_path, 0, ""


def _cpu_seconds(stat_path):
    """The user and system CPU seconds in a /proc stat file (a process's, with its ended
    threads, or one thread's)."""
    with open(stat_path) as stat:
        fields = stat.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def _queued_seconds(pid):
    """The seconds the process's first thread (a JUCE program's message thread) has spent
    runnable but waiting for a processor, or None when it has gone."""
    try:
        with open(f"/proc/{pid}/schedstat") as stat:
            return int(stat.read().split()[1]) / 1e9
    except (OSError, ValueError, IndexError):
        return None


def _read_to_end(process, timeout):
    """The whole output and error output of process, read as it writes them."""
    deadline, chunks = time.monotonic() + timeout, {process.stdout: [], process.stderr: []}
    with selectors.DefaultSelector() as selector:
        for stream in chunks:
            selector.register(stream, selectors.EVENT_READ)
        while selector.get_map():
            left = deadline - time.monotonic()
            if left <= 0:
                raise subprocess.TimeoutExpired(process.args, timeout)
            for key, _ in selector.select(left):
                data = os.read(key.fd, 1 << 16)
                if data:
                    chunks[key.fileobj].append(data)
                else:
                    selector.unregister(key.fileobj)
    return b"".join(chunks[process.stdout]), b"".join(chunks[process.stderr])


def run_tool(command, env=None, timeout=60):
    """Runs one of the journey's tools (a screen grab, an input) to its end with its output
    captured, as subprocess.run does, and keeps the time it waited for a processor: the journey
    waits for its tools in turn, so that time is the journey's own, which a wait leaves out."""
    # A tool may run a third of the way into the time left to stop and report, so that the
    # screen is still grabbed after a wait that gave up; never up to ctest's limit.
    left, started = _journey_time_left(), time.monotonic()
    if left is not None:
        left += STOP_ALLOWANCE / 3
    cut_short = left is not None and left < timeout
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        with process.stdout, process.stderr:
            try:
                stdout, stderr = _read_to_end(process, max(left, 0.0) if cut_short else timeout)
            except subprocess.TimeoutExpired:
                if cut_short:
                    raise JourneyFailed(f"{command[0]} had not ended {time.monotonic() - started:.0f} s after it started, "
                                        f"and the journey's {_Journey.seconds:g} s are nearly up")
                raise
        # Ended but not yet reaped, its scheduler statistics are still there to read.
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
        _Watched.tools_queued += _queued_seconds(process.pid) or 0.0
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
    return subprocess.CompletedProcess(command, process.returncode, stdout, stderr)


class LoadClock:
    """The seconds that count for a wait since the clock was made: the real ones less the time
    the program's message thread, the display server or this journey (with its tools) waited
    for a processor, but never less than 1/LOAD_ALLOWANCE of them."""

    def __init__(self):
        self.real, self.queued, self.elapsed = time.monotonic(), self._queued(), 0.0

    @staticmethod
    def _queued():
        processes = [_Watched.display, _Watched.program]
        pids = [os.getpid()] + [process.pid for process in processes if process is not None and process.poll() is None]
        queued = {pid: _queued_seconds(pid) for pid in pids}
        queued[os.getpid()] += _Watched.tools_queued
        return queued

    def tick(self):
        now, queued = time.monotonic(), self._queued()
        step = now - self.real
        # The processes queue side by side: the longest queueing is the time lost.
        starved = max((queued[pid] - self.queued[pid] for pid in queued
                       if queued[pid] is not None and self.queued.get(pid) is not None), default=0.0)
        self.elapsed += max(step - starved, step / LOAD_ALLOWANCE)
        self.real, self.queued = now, queued
        return self.elapsed


def check_for_faults():
    """Ends a wait at once when the program has reported a sanitizer error or a JUCE assertion:
    it would fail the journey when it ends anyway."""
    if _Watched.log_path is None:
        return
    try:
        with open(_Watched.log_path, "rb") as log:
            log.seek(_Watched.log_read)
            new = log.read()
    except OSError:
        return
    _Watched.log_read += len(new)
    # A marker may be split between two reads.
    text = _Watched.log_tail + new.decode("utf-8", "replace")
    _Watched.log_tail = text[-64:]
    for marker in FAULT_MARKERS:
        if marker in text:
            raise JourneyFailed(f'the program reported "{marker}"')


def wait_until(what, condition, timeout=10.0, interval=0.05):
    """Polls condition until it returns something true, which is returned; fails when timeout
    seconds have passed on a LoadClock."""
    started, clock = time.monotonic(), LoadClock()
    while True:
        result = condition()
        if result:
            if time.monotonic() - started > 4:
                # Said so that a run's log shows how close a busy machine came to the limits.
                print(f"waited {time.monotonic() - started:.1f} s ({clock.tick():.1f} s counted) for {what}", flush=True)
            return result
        check_for_faults()
        counted = clock.tick()
        if counted > timeout:
            raise JourneyFailed(f"timed out after {timeout:g} s waiting for {what}" + _late(started, timeout))
        _fail_if_the_journey_is_nearly_up(what, started, counted)
        time.sleep(interval)


def _late(started, counted):
    real = time.monotonic() - started
    return f" ({real:.0f} s on the clock, the rest waiting for a processor)" if real > counted + 1 else ""


def wait_while_progressing(what, condition, progress, stall=120.0, limit=900.0, interval=0.5):
    """Waits until condition returns something true, which is returned, for as long as the
    program progresses: fails when progress() has returned the same for stall seconds on a
    LoadClock, and in any case after limit seconds on it, however the program progresses, or
    when the journey's own time is nearly up, before ctest would end it without a word. For
    waits on work whose length depends on the machine (a render)."""
    started, clock = time.monotonic(), LoadClock()
    last, since = progress(), 0.0
    while True:
        result = condition()
        if result:
            print(f"waited {time.monotonic() - started:.1f} s ({clock.tick():.1f} s counted) for {what}", flush=True)
            return result
        check_for_faults()
        now, elapsed = progress(), clock.tick()
        if now != last:
            last, since = now, elapsed
        elif elapsed - since > stall:
            raise JourneyFailed(f"nothing progressed for {stall:g} s waiting for {what}" + _late(started, elapsed))
        if elapsed > limit:
            raise JourneyFailed(f"{what} had not come after {limit:g} s of progress" + _late(started, elapsed))
        _fail_if_the_journey_is_nearly_up(what, started, elapsed)
        time.sleep(interval)


class Picture:
    """An RGB picture of the screen, or of part of it."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.rgb[at : at + 3])

    def crop(self, x, y, width, height):
        x, y = max(0, x), max(0, y)
        width, height = min(width, self.width - x), min(height, self.height - y)
        rows = (self.rgb[((y + row) * self.width + x) * 3 : ((y + row) * self.width + x + width) * 3] for row in range(height))
        return Picture(width, height, b"".join(rows))

    def differs_from(self, other, threshold=0.002):
        """True when more than threshold of the pixels differ (beyond a blink of antialiasing)."""
        if (self.width, self.height) != (other.width, other.height):
            return True
        stride, changed = self.width * 3, 0
        for row in range(self.height):
            mine, theirs = self.rgb[row * stride : (row + 1) * stride], other.rgb[row * stride : (row + 1) * stride]
            if mine != theirs:
                changed += sum(1 for x in range(0, stride, 3) if mine[x : x + 3] != theirs[x : x + 3])
        return changed > threshold * self.width * self.height

    def coverage(self):
        """The share of pixels unlike the top left one: how much is drawn on a background."""
        background, stride = self.rgb[0:3], self.width * 3
        unlike = 0
        for row in range(self.height):
            line = self.rgb[row * stride : (row + 1) * stride]
            if line != background * self.width:
                unlike += sum(1 for x in range(0, stride, 3) if line[x : x + 3] != background)
        return unlike / (self.width * self.height)

    def save_png(self, path):
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[row * stride : (row + 1) * stride] for row in range(self.height))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


class Display:
    """An Xvfb of its own: -displayfd lets the server pick a free number, so journeys running
    side by side (and the suite's own virtual display) never share a screen. Keys do not
    repeat: on a loaded machine a key may be let go long after it was pressed."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp", "-r"],
            pass_fds=(write_end,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.server.kill()
            raise JourneyFailed("Xvfb did not start")
        self.name = ":" + number
        _Watched.display = self.server
        return self

    def __exit__(self, *exc):
        _Watched.display = None
        self.server.terminate()
        self.server.wait(timeout=10)


class Desk:
    """The display, the program on it, and the steps' pictures."""

    def __init__(self, display, program, work, screens, journey):
        self.display, self.program, self.work = display, program, work
        self.screens, self.journey, self.step = screens, journey, 0
        self.env = {k: v for k, v in os.environ.items() if k not in ("XAUTHORITY", "WAYLAND_DISPLAY")}
        self.env["DISPLAY"] = display.name
        self.process = None
        self.inputs = 0  # input events sent so far
        self.latest = None  # the newest picture of the screen and the inputs sent before it
        self.saving = []
        self.log_path = os.path.join(work, "program.log")
        self.session_bus = None  # a D-Bus address for the program, when the journey runs one
        self.program_env = {}  # variables for the program alone, not for the journey's tools

    # The program.

    def start(self, *arguments):
        home = os.path.join(self.work, "home")
        os.makedirs(home, exist_ok=True)
        source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        env = dict(self.env)
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), DOREZ_NO_NETWORK="1")
        # The program draws every text in DejaVu Sans: JUCE need not read every other font at
        # start, which takes seconds under the sanitizers.
        env["JUCE_FONT_PATH"] = "/usr/share/fonts/truetype/dejavu"
        # No session bus unless the journey brings one: secrets stay in memory, and nothing
        # starts a bus on this display.
        env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus or "unix:path=" + os.path.join(self.work, "no-bus")
        env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0:" + env.get("ASAN_OPTIONS", "")
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:" + env.get("UBSAN_OPTIONS", "")
        env["LSAN_OPTIONS"] = f"suppressions={source}/support/lsan.supp:print_suppressions=0:" + env.get("LSAN_OPTIONS", "")
        env.update(self.program_env)
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([self.program, *arguments], cwd=self.work, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        watch_program(self.process, self.log_path)

    def output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    # The threads that do the program's background work, by the names it gives them: a
    # document's render, the pieces of a slow effect's pass, a snippet rendered as it was
    # captured, the file saves. The others work a little however idle the program is (JUCE's
    # timer ticks the window's animations, an audio device's thread plays silence): they never
    # count as progress.
    WORK_THREADS = ("Render", "Render pieces", "Snippet render", "Snippet store", "File saves")

    def background_work(self):
        """The CPU seconds the program's work threads (WORK_THREADS) have worked; None once
        the program has ended."""
        if not self.running():
            return None
        pid, total = self.process.pid, 0.0
        try:
            for thread in os.listdir(f"/proc/{pid}/task"):
                try:
                    with open(f"/proc/{pid}/task/{thread}/comm") as name:
                        if name.read().strip() in self.WORK_THREADS:
                            total += _cpu_seconds(f"/proc/{pid}/task/{thread}/stat")
                except (OSError, ValueError, IndexError):
                    pass  # the thread ended meanwhile
        except OSError:
            return None  # the program ended meanwhile
        return total

    def working(self, step=1.0):
        """A progress signal for wait_while_progressing: changes each time the program's work
        threads have worked step more seconds, as a render's threads do however slowly a loaded
        machine lets them, and those of an idle or stalled program do not."""
        mark, count = [None], [0]

        def progress():
            work = self.background_work()
            if work is None:
                return None
            if mark[0] is None or work - mark[0] >= step:
                mark[0], count[0] = work, count[0] + 1
            elif work < mark[0]:
                mark[0] = work  # a work thread ended with its seconds
            return count[0]

        return progress

    def message_thread_asleep(self):
        """Whether the program's message thread waits for something to do (or the program has
        ended), rather than working or waiting for a processor."""
        if not self.running():
            return True
        try:
            with open(f"/proc/{self.process.pid}/task/{self.process.pid}/stat") as stat:
                return stat.read().rpartition(")")[2].split()[0] == "S"
        except (OSError, IndexError):
            return True

    def running(self):
        return self.process is not None and self.process.poll() is None

    def expect_running(self):
        if not self.running():
            raise JourneyFailed(f"the program ended (status {self.process.returncode})")

    def wait_for_exit(self, timeout=30.0):
        wait_until("the program to end", lambda: not self.running(), timeout, 0.1)
        return self.process.returncode

    def stop(self):
        """Ends a program the journey left running (after a failure)."""
        for saving in self.saving:
            saving.join()
        if self.running():
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        if self.process is not None:
            self.log.close()

    # Windows.

    def xdotool(self, *arguments):
        self.inputs += arguments[0] in ("keydown", "type", "mousemove", "mousemove_relative", "mousedown")
        done = run_tool(["xdotool", *map(str, arguments)], env=self.env)
        return done.stdout.decode("utf-8", "replace").strip() if done.returncode == 0 else ""

    def windows_titled(self, title):
        return self.xdotool("search", "--onlyvisible", "--name", f"^{title}$").split()

    def window(self, title, timeout=60.0, accept=lambda geometry: True):
        """Waits for a visible window of that exact title (whose geometry accept takes) to
        settle; returns its geometry (x, y, width, height). A window is mapped before it has
        its final size and place, and JUCE may replace a window's native peer as it sets up."""
        seen = [None]

        def settled():
            self.expect_running()
            found = [(window, self.geometry(window)) for window in self.windows_titled(title)]
            found = [(window, geometry) for window, geometry in found if geometry and accept(geometry)]
            now = found[-1] if found else None
            stable, seen[0] = now is not None and now == seen[0], now
            return now[1] if stable else None

        return wait_until(f'a window titled "{title}"', settled, timeout, 0.2)

    def visible_titles(self):
        """The titles of the visible windows, for a failure's report."""
        return [self.xdotool("getwindowname", window) for window in self.xdotool("search", "--onlyvisible", "--name", "").split()]

    def window_gone(self, title, timeout=30.0):
        wait_until(f'the window "{title}" to close', lambda: not self.windows_titled(title), timeout)

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value)
        if not {"X", "Y", "WIDTH", "HEIGHT"} <= values.keys():
            return None  # gone meanwhile
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    # Input, all through XTEST.

    def key(self, *chords):
        # The hand on the mouse stirs first: under a pointer that has not moved since a window
        # appeared or went away over it, the program now and then loses the next key. Chords are
        # held as a hand holds them: JUCE may read the modifiers from the server while it handles
        # the key, and on a busy machine a chord let go too soon arrives without them. The
        # display does not repeat keys, however late the release comes.
        self.xdotool("mousemove_relative", "--", 1, 0, "sleep", "0.05", "mousemove_relative", "--", -1, 0, "sleep", "0.1")
        for chord in chords:
            self.xdotool("keydown", chord, "sleep", "0.5", "keyup", chord, "sleep", "0.05")

    def type(self, text):
        self.xdotool("type", "--delay", "30", text)

    def name_in_chooser(self, title, name):
        """Types a file name into the chooser titled title and confirms it with Return."""
        x, y, width, height = self.window(title)
        self.shot("chooser")
        # No window manager gives the new window the keyboard: click into its file name box.
        self.click(x + width // 2, y + height - 64)
        self.key("ctrl+a")
        self.type(name)
        self.shot("named")
        self.key("Return")
        self.window_gone(title)

    def move(self, x, y):
        self.xdotool("mousemove", x, y)

    # A press at the instant the pointer arrives in the window is now and then lost under Xvfb:
    # the pointer rests first, as a hand does before it presses. Buttons, like keys, are held
    # for a moment: JUCE may read their state from the server while it handles the press.
    REST = ("sleep", "0.3")
    HOLD = ("sleep", "0.2")

    def click(self, x, y, button=1):
        self.xdotool("mousemove", x, y, *self.REST, "mousedown", button, *self.HOLD, "mouseup", button)

    def drag(self, x0, y0, x1, y1, steps=6):
        moves = []
        for i in range(1, steps + 1):
            moves += ["mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps, "sleep", "0.03"]
        self.xdotool("mousemove", x0, y0, *self.REST, "mousedown", 1, *self.HOLD, *moves, *self.HOLD, "mouseup", 1)

    # Pictures.

    def picture(self):
        inputs = self.inputs
        grab = run_tool(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env)
        grab.check_returncode()
        raw = grab.stdout
        if len(raw) != SCREEN_WIDTH * SCREEN_HEIGHT * 3:
            raise JourneyFailed(f"a screen grab of {len(raw)} bytes")
        self.latest = (Picture(SCREEN_WIDTH, SCREEN_HEIGHT, raw), inputs)
        return self.latest[0]

    def shot(self, what):
        """Keeps a picture of the screen for this step (the newest one when no input came
        after it) and returns it."""
        self.step += 1
        picture = self.latest[0] if self.latest and self.latest[1] == self.inputs else self.picture()
        path = os.path.join(self.screens, f"{self.journey}-{self.step:02d}-{what}.png")
        saving = threading.Thread(target=picture.save_png, args=(path,))
        saving.start()
        self.saving.append(saving)
        return picture

    def buttons(self, title):
        """The centres of the buttons along the bottom of the window titled so, left to right:
        the row in its lower half that crosses the most long runs of pixels unlike the window's
        background is the buttons' top edge."""
        x, y, width, height = self.window(title)
        box = self.picture().crop(x, y, width, height)
        best, best_row = [], 0
        for row in range(height // 2, height - 4):
            background = box.pixel(3, row)
            runs, start, gap = [], None, 0
            for column in range(3, width - 3):
                if box.pixel(column, row) != background:
                    start, gap = column if start is None else start, 0
                elif start is not None:
                    gap += 1
                    if gap > 2:
                        runs.append((start, column - gap))
                        start, gap = None, 0
            runs = [(a, b) for a, b in runs if b - a >= 24]
            if len(runs) > len(best):
                best, best_row = runs, row
        if not best:
            raise JourneyFailed(f'no buttons found in "{title}"')
        return [(x + (a + b) // 2, y + best_row + 10) for a, b in best]

    def answer(self, title, button):
        """Clicks the box's button (its index, left to right) and waits for the box to go."""
        target = self.buttons(title)[button]
        self.click(*target)
        try:
            self.window_gone(title, timeout=3)
        except JourneyFailed:
            # On a busy machine a click soon after a window appeared is now and then lost
            # before the program sees it; a hand would click again.
            self.click(*target)
            self.window_gone(title)

    # The waits' limits are far above what a quiet machine needs: a loaded one may answer an
    # input seconds late, and pressing again too soon would do a step twice.
    def wait_for_change(self, what, region, before, timeout=20.0, threshold=0.002):
        """Waits until the region (x, y, w, h) of the screen no longer shows before."""
        return self.wait_for_region(what, region, lambda now: now.differs_from(before, threshold), timeout)

    def wait_for_return(self, what, region, expected, timeout=20.0, threshold=0.002):
        """Waits until the region shows expected again (all but threshold of its pixels)."""
        return self.wait_for_region(what, region, lambda now: not now.differs_from(expected, threshold), timeout)

    def key_until_return(self, chord, what, region, expected, threshold=0.002):
        """Presses chord until the region shows expected again. Only for keys that do nothing
        when pressed once more (an undo or redo at the end of the history): under Xvfb on a busy
        machine a key is now and then lost before the program sees it, and a hand would press
        it again."""
        for attempt in (1, 2):
            self.key(chord)
            try:
                return self.wait_for_return(what, region, expected, 4.0 * attempt, threshold)
            except JourneyFailed:
                if attempt == 2:
                    raise

    def until_change(self, act, what, region, before, waits, threshold=0.002):
        """Does act until the region no longer shows before, waiting waits[i] seconds after its
        i-th try. Only for inputs a hand may repeat while nothing changed: under Xvfb on a busy
        machine an input is now and then lost before the program sees it. The waits are long
        where a second answered input would do a second step."""
        for attempt, wait in enumerate(waits, 1):
            act()
            try:
                return self.wait_for_change(what, region, before, wait, threshold)
            except JourneyFailed:
                if attempt == len(waits):
                    raise

    def key_until_change(self, chord, what, region, before, threshold=0.002, attempts=3, step=10.0):
        """Presses chord until the region changes, waiting step seconds longer each time."""
        waits = [step * attempt for attempt in range(1, attempts + 1)]
        return self.until_change(lambda: self.key(chord), what, region, before, waits, threshold)

    def key_once_until_return(self, chord, what, region, expected, timeout=30.0, threshold=0.002):
        """Presses chord and waits until the region shows expected again. For keys that must not
        be answered twice (an undo with more history behind it): pressed again only when the
        region has not changed at all for 20 s."""
        shown = self.picture().crop(*region)
        self.key_until_change(chord, what, region, shown, attempts=2, step=20.0)
        return self.wait_for_return(what, region, expected, timeout, threshold)

    def wait_for_stillness(self, what, region, timeout=10.0, threshold=0):
        """Waits until the region shows the same in two pictures in a row, the second taken with
        the program's message thread asleep (drawing settled): a program kept waiting for a
        processor, or still busy with the input, draws nothing meanwhile. A threshold lets a
        blinking caret differ."""
        last = [None]

        def settled():
            asleep = self.message_thread_asleep()
            now = self._region_if(region, lambda picture: True)
            same = last[0] is not None and not now.differs_from(last[0], threshold=threshold)
            last[0] = now
            return now if same and asleep else None

        return wait_until(what, settled, timeout, 0.15)

    def wait_for_drawing(self, what, region, coverage=0.02, timeout=15.0):
        """Waits until something covers the region and its drawing has settled."""
        self.wait_for_region(what, region, lambda now: now.coverage() >= coverage, timeout)
        return self.wait_for_stillness(what, region, timeout)

    def wait_for_region(self, what, region, test, timeout=20.0):
        """Waits until the region's picture passes test; returns the picture."""
        return wait_until(what, lambda: self._region_if(region, test), timeout, 0.1)

    def _region_if(self, region, test):
        self.expect_running()
        now = self.picture().crop(*region)
        return now if test(now) else None


def check_output(text):
    for marker in FAULT_MARKERS:
        if marker in text:
            raise JourneyFailed(f'the program reported "{marker}"')


def run(journey, program, screens):
    """Runs one journey on a display of its own; returns the process status for the suite."""
    os.makedirs(screens, exist_ok=True)
    for old in os.listdir(screens):
        if old.startswith(journey.__name__ + "-"):
            os.remove(os.path.join(screens, old))
    work = tempfile.mkdtemp(prefix="journey-")
    failure = None
    try:
        with Display() as display:
            desk = Desk(display, program, work, screens, journey.__name__)
            try:
                journey(desk)
            except (JourneyFailed, subprocess.SubprocessError, OSError) as error:
                failure = error
                try:
                    desk.shot("failed")
                    failure = JourneyFailed(f"{error} (windows shown: {', '.join(filter(None, desk.visible_titles())) or 'none'})")
                except Exception:
                    pass
            finally:
                desk.stop()
                output = desk.output() if desk.process is not None else ""
        if failure is not None:
            # Said before the program's output too: a long output is cut short in the suite's log.
            print(f"FAILED {journey.__name__}: {failure}")
        print(output, end="")
        if failure is None:
            check_output(output)
    except JourneyFailed as error:
        failure = error
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failure is not None:
        print(f"FAILED {journey.__name__}: {failure}")
        return 1
    print(f"passed {journey.__name__}")
    return 0


def journeys_main(journeys, usage, arguments):
    """The command line of a journeys file: <program> <screens folder> <journey>."""
    if len(arguments) != 3 or arguments[2] not in journeys:
        print(usage + "Journeys: " + ", ".join(journeys), file=sys.stderr)
        return 2
    program, screens, name = os.path.abspath(arguments[0]), arguments[1], arguments[2]
    return run(journeys[name], program, screens)
