#!/usr/bin/env python3
"""Times the program's open, export, loudness, Compressor and resampler beside sox, ffmpeg and lame.

Every piece of work runs as its own process on the same generated file (ten minutes of 48 kHz
stereo float noise, left and right independent), the program's side through
dorez_document_tool. Each pair of runs (program, then peer, the order alternating) gives one
ratio of process CPU time (user + system, all threads); the table shows the medians.

On a virtual machine whose balloon reports free memory to the host, memory freed more than a
moment ago is handed back, and the next process to take it pays the host's faults as system
time: a tenth of a second per hundred megabytes here, whatever the process does with it. Before
every timed run, on both sides, a helper process therefore takes and writes as much memory as
the work may use and exits (--no-prime leaves that out and shows the raw figures).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def cpu_seconds(command, capture=False):
    """Runs command and returns (CPU seconds of the process, its standard output)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    output = process.stdout.read().decode() if capture else ""
    errors = process.stderr.read().decode()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"failed ({process.returncode}): {' '.join(command)}\n{errors}")
    return usage.ru_utime + usage.ru_stime, output


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool", help="path of dorez_document_tool")
    parser.add_argument("--runs", type=int, default=5, help="paired runs per piece of work (at least 5)")
    parser.add_argument("--minutes", type=int, default=10)
    parser.add_argument("--only", default="", help="run only the work whose name contains this text")
    parser.add_argument("--no-prime", action="store_true", help="time without first taking back memory from the host")
    args = parser.parse_args()
    runs = max(args.runs, 5)
    for peer in ("sox", "ffmpeg", "lame"):
        if shutil.which(peer) is None:
            sys.exit(f"{peer} is missing: scripts/bootstrap --peers installs it")

    folder = tempfile.mkdtemp(prefix="dorez-peers-")
    try:
        run_all(args.tool, folder, runs, args.minutes, args.only, not args.no_prime)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_all(tool, folder, runs, minutes, only, prime):
    path = lambda name: os.path.join(folder, name)
    wav, flac, mp3, m4a = path("noise.wav"), path("noise.flac"), path("noise.mp3"), path("noise.m4a")
    quiet = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
    print(f"making {minutes} minutes of 48 kHz stereo float noise and its FLAC, MP3 and M4A", flush=True)
    cpu_seconds([tool, "generate", wav, str(minutes)])
    cpu_seconds(quiet + ["-i", wav, "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24", flac])
    cpu_seconds(["lame", "--quiet", "-b", "192", "-q", "2", "--noreplaygain", wav, mp3])
    cpu_seconds(quiet + ["-i", wav, "-c:a", "aac", "-b:a", "192k", m4a])

    # Enough for the largest work: the source, its rendering and an export's conversion.
    prime_megabytes = min(2047, max(512, 3 * os.path.getsize(wav) // (1 << 20)))

    def primed(run):
        if not prime:
            return run
        return lambda: (cpu_seconds([tool, "touch", str(prime_megabytes)]), run())[1]

    null = quiet + ["-f", "null", "-"]
    compand = ["compand", "0.01,0.1", "-90,-90,-18,-18,0,-13.5"]

    def program(*arguments):
        return lambda: cpu_seconds([tool, *arguments])[0]

    def peer(command):
        return lambda: cpu_seconds(command)[0]

    def in_process(command, field):
        return lambda: float(cpu_seconds([tool, *command], capture=True)[1].split()[field])

    def sox_net(effect):
        # sox's own cost of the effect: the same read with the effect, less the read alone.
        return lambda: cpu_seconds(["sox", wav, "-n", *effect])[0] - cpu_seconds(["sox", wav, "-n"])[0]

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
        ("loudness I + LRA + true peak", "ffmpeg -af ebur128=peak=true", program("loudness", wav),
         peer(quiet[:-1] + ["-i", wav, "-af", "ebur128=peak=true"] + null[len(quiet):]), 0.5),
        ("Compressor, in process", "sox compand, net of the read", in_process(["compressor", wav], 0), sox_net(compand), 1.0),
        ("resample 48 -> 44.1 kHz, in process", "sox rate -v, net of the read", in_process(["resample", wav, "44100"], 0),
         sox_net(["rate", "-v", "44100"]), 1.5),
        ("resample 48 -> 44.1 kHz, in process", "sox rate -h, net of the read", in_process(["resample", wav, "44100"], 0),
         sox_net(["rate", "-h", "44100"]), 1.5),
        ("Fade, in process", "a plain copy of the buffer", in_process(["fade", wav], 0), in_process(["fade", wav], 1), 1.5),
    ]

    print(f"memory taken back from the host before each run: {f'{prime_megabytes} MB' if prime else 'no'}")
    print(f"\n{'work':32} {'peer':34} {'program s':>10} {'peer s':>8} {'ratio':>7} {'target':>7}")
    for name, peer_name, run_program, run_peer, target in work:
        if only and only.lower() not in name.lower():
            continue
        run_program, run_peer = primed(run_program), primed(run_peer)
        ratios, program_times, peer_times = [], [], []
        for i in range(runs):
            if i % 2 == 0:
                mine, theirs = run_program(), run_peer()
            else:
                theirs, mine = run_peer(), run_program()
            program_times.append(mine)
            peer_times.append(theirs)
            ratios.append(mine / theirs if theirs > 0 else float("inf"))
        ratio = statistics.median(ratios)
        verdict = "met" if ratio <= target else "MISSED"
        print(f"{name:32} {peer_name:34} {statistics.median(program_times):10.3f} {statistics.median(peer_times):8.3f}"
              f" {ratio:6.2f}x {target:6.2f}x {verdict}", flush=True)


if __name__ == "__main__":
    main()
