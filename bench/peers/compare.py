#!/usr/bin/env python3
"""Times the program's open, export, save, loudness, Compressor and resampler beside sox, ffmpeg, lame
and flac.

Every piece of work runs as its own process on the same generated files (ten minutes of 48 kHz
stereo noise, left and right independent: loud white float noise, the same at 24 bits, and pink
float noise at -25 dBFS RMS), the program's side through dorez_document_tool. Each pair of runs
(program, then peer, the order alternating) gives one ratio of process CPU time (user + system,
all threads); the tables show the medians.

On a virtual machine whose balloon reports free memory to the host, memory freed more than a
moment ago is handed back, and the next process to take it pays the host's faults as system
time. Every piece of work is therefore timed twice over: cold, after a pause of a few seconds
before every run with nothing taken back (how a user meets it: a file opened after a while), and
primed, with a helper process taking and writing as much memory as the work may use just before
every run. Both tables are printed at the end.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def cpu_seconds(command, capture=False):
    """Runs command and returns (CPU seconds of the process, its standard output, its peak RSS in MB)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    output = process.stdout.read().decode() if capture else ""
    errors = process.stderr.read().decode()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"failed ({process.returncode}): {' '.join(command)}\n{errors}")
    return usage.ru_utime + usage.ru_stime, output, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool", help="path of dorez_document_tool")
    parser.add_argument("--runs", type=int, default=5, help="paired runs per piece of work and condition (at least 5)")
    parser.add_argument("--minutes", type=int, default=10)
    parser.add_argument("--only", default="", help="run only the work whose name contains this text")
    parser.add_argument("--conditions", default="cold,primed",
                        help="cold (a pause before every run, nothing taken back), primed, or both (the default)")
    parser.add_argument("--pause", type=float, default=4.0, help="seconds of pause before every cold run")
    args = parser.parse_args()
    runs = max(args.runs, 5)
    conditions = [c for c in ("cold", "primed") if c in args.conditions.split(",")]
    if not conditions:
        sys.exit("--conditions takes cold, primed or cold,primed")
    for peer in ("sox", "ffmpeg", "lame", "flac"):
        if shutil.which(peer) is None:
            sys.exit(f"{peer} is missing: scripts/bootstrap --peers installs it")

    folder = tempfile.mkdtemp(prefix="dorez-peers-")
    try:
        run_all(args.tool, folder, runs, args.minutes, args.only, conditions, args.pause)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_all(tool, folder, runs, minutes, only, conditions, pause):
    path = lambda name: os.path.join(folder, name)
    wav, flac, mp3, m4a = path("noise.wav"), path("noise.flac"), path("noise.mp3"), path("noise.m4a")
    pink, grid = path("pink.wav"), path("noise24.wav")
    quiet = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
    print(f"making {minutes} minutes of 48 kHz stereo noise (float white, float pink, 24-bit white) and its FLAC, MP3 and M4A",
          flush=True)
    cpu_seconds([tool, "generate", wav, str(minutes)])
    cpu_seconds([tool, "generate", pink, str(minutes), "pink"])
    cpu_seconds(["sox", wav, "-b", "24", grid])
    cpu_seconds(quiet + ["-i", wav, "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24", flac])
    cpu_seconds(["lame", "--quiet", "-b", "192", "-q", "2", "--noreplaygain", wav, mp3])
    cpu_seconds(quiet + ["-i", wav, "-c:a", "aac", "-b:a", "192k", m4a])
    audio_megabytes = minutes * 60 * 48000 * 2 * 4 / float(1 << 20)

    # Enough for the largest work: the source, its rendering and an export's conversion.
    prime_megabytes = min(2047, max(512, 3 * os.path.getsize(wav) // (1 << 20)))

    # Before every process a timed run starts: either a pause, so that memory freed before
    # has gone back to the host (as when a user opens a file), or a process that takes and
    # writes memory and exits, so that the run finds it mapped.
    def before_cold():
        time.sleep(pause)

    def before_primed():
        cpu_seconds([tool, "touch", str(prime_megabytes)])

    def timed(command, before, capture=False):
        before()
        return cpu_seconds(command, capture)

    null = quiet + ["-f", "null", "-"]
    compand = ["compand", "0.01,0.1", "-90,-90,-18,-18,0,-13.5"]

    # Each returns (CPU seconds, peak RSS MB) given what to do before each process.
    def program(*arguments):
        return lambda before: (lambda r: (r[0], r[2]))(timed([tool, *arguments], before))

    def peer(command):
        return lambda before: (lambda r: (r[0], r[2]))(timed(command, before))

    def in_process(command, field):
        return lambda before: (lambda r: (float(r[1].split()[field]), r[2]))(timed([tool, *command], before, True))

    def sox_net(source, effect):
        # sox's own cost of the effect: the same read with the effect, less the read alone.
        def run(before):
            with_effect = timed(["sox", source, "-n", *effect], before)
            alone = timed(["sox", source, "-n"], before)
            return with_effect[0] - alone[0], with_effect[2]
        return run

    work = [
        ("open WAV", "sox X -n", program("open", wav), peer(["sox", wav, "-n"]), 2.0),
        ("open FLAC", "ffmpeg -i X -f null -", program("open", flac), peer(quiet[:-1] + ["-i", flac] + null[len(quiet):]), 1.0),
        ("open MP3", "ffmpeg -i X -f null -", program("open", mp3), peer(quiet[:-1] + ["-i", mp3] + null[len(quiet):]), 1.0),
        ("open M4A", "ffmpeg -i X -f null -", program("open", m4a), peer(quiet[:-1] + ["-i", m4a] + null[len(quiet):]), 1.0),
        ("export WAV 24-bit", "sox X -b 24 Y.wav", program("export", wav, path("out.wav")),
         peer(["sox", wav, "-b", "24", path("peer.wav")]), 1.5),
        ("export FLAC 24-bit", "ffmpeg -c:a flac", program("export", wav, path("out.flac")),
         peer(quiet + ["-i", wav, "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24", path("peer.flac")]), 1.0),
        ("export MP3 192k", "lame -b 192 -q 2 --noreplaygain", program("export", wav, path("out.mp3"), "192"),
         peer(["lame", "--quiet", "-b", "192", "-q", "2", "--noreplaygain", wav, path("peer.mp3")]), 1.05),
        ("export AAC 192k", "ffmpeg -c:a aac -b:a 192k", program("export", wav, path("out.m4a"), "192"),
         peer(quiet + ["-i", wav, "-c:a", "aac", "-b:a", "192k", path("peer.m4a")]), 1.05),
        ("save project, 24-bit audio", "flac -5 --verify (reads the WAV)", program("save", grid, path("out.qel")),
         peer(["flac", "-5", "--verify", "--silent", "--force", "-o", path("peer24.flac"), grid]), None),
        ("loudness I + LRA + true peak", "ffmpeg -af ebur128=peak=true", program("loudness", wav),
         peer(quiet[:-1] + ["-i", wav, "-af", "ebur128=peak=true"] + null[len(quiet):]), 0.5),
        ("Compressor, loud white noise", "sox compand, net of the read", in_process(["compressor", wav], 0),
         sox_net(wav, compand), 1.0),
        ("Compressor, pink noise -25 dBFS", "sox compand, net of the read", in_process(["compressor", pink], 0),
         sox_net(pink, compand), 1.0),
        ("resample 48 -> 44.1 kHz, in process", "sox rate -v, net of the read", in_process(["resample", wav, "44100"], 0),
         sox_net(wav, ["rate", "-v", "44100"]), 1.5),
        ("resample 48 -> 44.1 kHz, in process", "sox rate -h, net of the read", in_process(["resample", wav, "44100"], 0),
         sox_net(wav, ["rate", "-h", "44100"]), 1.5),
        ("Fade, in process", "a plain copy of the buffer", in_process(["fade", wav], 0), in_process(["fade", wav], 1), 1.5),
    ]

    describe = {
        "cold": f"cold: a pause of {pause:g} s before every run, nothing taken back first (how a user opens a file)",
        "primed": f"primed: {prime_megabytes} MB taken and written by another process just before every run",
    }
    header = f"{'work':32} {'peer':34} {'program s':>10} {'peer s':>8} {'ratio':>7} {'target':>7}        {'peak':>11}"
    rows = {condition: [] for condition in conditions}
    print(f"{runs} paired runs per work and condition, the order alternating; medians of process CPU time"
          f" (user + system); peak: the program's resident memory, in copies of the audio ({audio_megabytes:.0f} MB)")
    for name, peer_name, run_program, run_peer, target in work:
        if only and only.lower() not in name.lower():
            continue
        for condition in conditions:
            before = before_cold if condition == "cold" else before_primed
            ratios, program_times, peer_times, peaks = [], [], [], []
            for i in range(runs):
                if i % 2 == 0:
                    mine, theirs = run_program(before), run_peer(before)
                else:
                    theirs, mine = run_peer(before), run_program(before)
                program_times.append(mine[0])
                peer_times.append(theirs[0])
                peaks.append(mine[1])
                ratios.append(mine[0] / theirs[0] if theirs[0] > 0 else float("inf"))
            ratio = statistics.median(ratios)
            verdict = "" if target is None else ("met" if ratio <= target else "MISSED")
            target_text = "-" if target is None else f"{target:.2f}x"
            peak = statistics.median(peaks) / audio_megabytes
            row = (f"{name:32} {peer_name:34} {statistics.median(program_times):10.3f} {statistics.median(peer_times):8.3f}"
                   f" {ratio:6.2f}x {target_text:>7} {verdict:6} {peak:9.2f}x")
            rows[condition].append(row)
            print(f"[{condition}] {row}", flush=True)

    for condition in conditions:
        print(f"\n{describe[condition]}\n{header}")
        for row in rows[condition]:
            print(row)


if __name__ == "__main__":
    main()
