"""A host's whole export: a Python host that holds its rendered frames in memory as RGBA arrays
(loaded from the shared corpus first, untimed) hands them over in each of these ways, timed from
its first frame to our result line (to ffmpeg's exit for ffmpeg):
  PNG files written with Pillow's default compression, then our run on the folder;
  the same with Pillow's fastest compression (compress_level=1);
  --frames-stdin bgra (the host holds BGRA, converted untimed) and rgba (what it holds);
  --frames-stdin png, each frame encoded in memory with compress_level=1 and piped;
  ffmpeg's rawvideo pipe (RGBA) with the peer settings of bench/read_ahead.sh.
Ours runs with --read-ahead auto, from standard input also without it. Each method is timed with
the host and its child on the given CPUs (what taskset -c gives a whole host), the child's peak
resident memory read by /usr/bin/time. Rounds alternate the methods; medians. Prints one markdown
table per format and the ratios ours (stdin bgra) over ffmpeg's pipe and over Pillow's fastest
files, of time and of peak memory.
Run through bench/host_export, which gives usage."""
import argparse
import io
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

try:
    import numpy as np
    from PIL import Image
except ImportError:
    np = None
if np is None or not shutil.which("ffmpeg") or not os.access("/usr/bin/time", os.X_OK):
    sys.exit("Pillow, numpy, ffmpeg and /usr/bin/time are needed: bash scripts/setup-deps --test")

parser = argparse.ArgumentParser(prog="bench/host_export")
parser.add_argument("--build", default="build/release", help="default %(default)s")
parser.add_argument("--corpus", default=os.environ.get("CORPUS", "/tmp/tovrin-corpus"),
                    help="the shared corpus, a missing one made there (default $CORPUS or "
                    "%(default)s)")
parser.add_argument("--corpora", default="mg1080 photo1080")
parser.add_argument("--formats", default="webm mp4")
parser.add_argument("--cpus", default="0,1 all", help="CPU lists (taskset -c style) or all")
parser.add_argument("--runs", type=int, default=3)
parser.add_argument("--warmup", type=int, default=1, help="untimed rounds first (default 1)")
parser.add_argument("--frames", type=int, help="only the first N frames of each corpus")
args = parser.parse_args()

encoder = os.path.abspath(os.path.join(args.build, "tovrin_video_encoder"))
if not os.access(encoder, os.X_OK):
    sys.exit(f"{encoder} is missing: cmake --build {args.build} --target tovrin_video_encoder")
work = tempfile.mkdtemp(prefix="host_export.")
all_cpus = os.sched_getaffinity(0)


def cpu_set(text):
    if text == "all":
        return all_cpus
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def run(command, feed=()):
    """Runs command, writing the chunks of feed to its standard input while two threads read its
    standard output and error. Returns when the result line came (or the child's exit) and the
    child's peak resident memory in KiB, as /usr/bin/time reads it: wait4's own would be the
    host's, since a child's peak starts from what it was exec'd from."""
    peak_file = os.path.join(work, "peak")
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = {}

    def read_stdout():
        for line in child.stdout:
            if line.startswith(b"encoded_frames="):
                seen["result"] = time.perf_counter()

    def read_stderr():
        seen["stderr"] = child.stderr.read()

    readers = [threading.Thread(target=read_stdout), threading.Thread(target=read_stderr)]
    for reader in readers:
        reader.start()
    try:
        for chunk in feed:
            child.stdin.write(chunk)
        child.stdin.close()
    except BrokenPipeError:
        pass
    child.wait()
    end = time.perf_counter()
    for reader in readers:
        reader.join()
    if child.returncode != 0 or (command[0] == encoder and "result" not in seen):
        sys.exit(f"{' '.join(command)}\nexit {child.returncode}: {seen['stderr'].decode().strip()}")
    with open(peak_file) as peak:
        return seen.get("result", end), int(peak.read())


def png_bytes(frame, **options):
    buffer = io.BytesIO()
    Image.fromarray(frame).save(buffer, "PNG", **options)
    return buffer.getbuffer()


def measure(method, read_ahead, frames, bgra, size, fmt, peer):
    """One export by method; returns (seconds, peak KiB)."""
    width, height, fps = size
    output = os.path.join(work, "out." + fmt)
    ours = [encoder, "--format", fmt, "--output", output, "--width", str(width), "--height",
            str(height), "--fps", str(fps), "--frame-count", str(len(frames)), "--quality",
            "balanced"] + (["--read-ahead", read_ahead] if read_ahead else [])
    kind, value = method
    start = time.perf_counter()
    if kind == "files":
        folder = os.path.join(work, "frames")
        os.mkdir(folder)
        for i, frame in enumerate(frames):
            Image.fromarray(frame).save(os.path.join(folder, f"frame_{i:05d}.png"), **value)
        end, peak = run(ours + ["--frames-dir", folder])
        shutil.rmtree(folder)
    elif kind == "stdin":
        feed = {"bgra": (f.data for f in bgra), "rgba": (f.data for f in frames),
                "png": (png_bytes(f, compress_level=1) for f in frames)}[value]
        end, peak = run(ours + ["--frames-stdin", value], feed)
    else:
        end, peak = run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                         f"{width}x{height}", "-r", str(fps), "-i", "-"] + peer + [output],
                        (f.data for f in frames))
    return end - start, peak


def peer_settings(fmt, width, height, fps, cpu_count, pinned):
    """ffmpeg's codec settings as bench/read_ahead.sh gives them (balanced preset's bit rate)."""
    bitrate = int(min(max(width * height * fps * 0.06, 1500000), 25000000))
    if fmt == "webm":
        # libvpx counts the machine's online CPUs, not the mask: its threads are set either way.
        return ["-c:v", "libvpx", "-b:v", f"{bitrate // 1000}k", "-cpu-used", "5", "-threads",
                str(cpu_count if pinned else 4), "-deadline", "good", "-lag-in-frames", "0",
                "-error-resilient", "1", "-pix_fmt", "yuv420p"]
    return (["-c:v", "libx264", "-preset", "medium", "-b:v", str(bitrate), "-pix_fmt", "yuv420p"]
            + (["-threads", str(cpu_count)] if pinned else []))


methods = [("PNG files, Pillow default", ("files", {})),
           ("PNG files, Pillow compress_level=1", ("files", {"compress_level": 1})),
           ("--frames-stdin bgra", ("stdin", "bgra")),
           ("--frames-stdin rgba", ("stdin", "rgba")),
           ("--frames-stdin png (compress_level=1)", ("stdin", "png"))]
rows = ([(name, method, "auto") for name, method in methods]
        + [(name + ", no read-ahead", method, None) for name, method in methods
           if method[0] == "stdin"]
        + [("ffmpeg rawvideo pipe", ("ffmpeg", None), None)])
formats = args.formats.split()
cpu_lists = args.cpus.split()
results = {}  # (format, column) -> {row name: (seconds, peak MiB)}
columns = []
try:
    for corpus in args.corpora.split():
        folder = os.path.join(args.corpus, corpus)
        if not os.path.exists(os.path.join(folder, "frame_00000.png")):
            subprocess.run(["bash", "../shared/bench/make_corpus.sh", args.corpus], check=True,
                           env=dict(os.environ, CORPORA=corpus), stderr=subprocess.DEVNULL)
        with open(os.path.join(args.corpus, "corpus.tsv")) as table:
            line = next(line for line in table if line.split()[0] == corpus)
        width, height, fps, count = line.split()[1:5]
        size = (int(width), int(height), int(fps))
        count = min(int(count), args.frames or int(count))
        frames = [np.asarray(Image.open(f"{folder}/frame_{i:05d}.png").convert("RGBA"))
                  for i in range(count)]
        bgra = [np.ascontiguousarray(f[..., [2, 1, 0, 3]]) for f in frames]
        for cpus in cpu_lists:
            cpu_count = len(cpu_set(cpus))
            column = f"{corpus} ({count} frames), {cpu_count} CPUs"
            columns.append(column)
            os.sched_setaffinity(0, cpu_set(cpus))
            for fmt in formats:
                peer = peer_settings(fmt, *size, cpu_count, cpus != "all")
                print(f"{column}, {fmt}: ffmpeg ... {' '.join(peer)}", file=sys.stderr)
                times = {name: [] for name, _, _ in rows}
                for r in range(args.warmup + args.runs):
                    for name, method, ahead in rows:
                        figures = measure(method, ahead, frames, bgra, size, fmt, peer)
                        if r >= args.warmup:
                            times[name].append(figures)
                results[fmt, column] = {name: (statistics.median(t for t, _ in runs),
                                               statistics.median(p for _, p in runs) / 1024)
                                        for name, runs in times.items()}
            os.sched_setaffinity(0, all_cpus)
        del frames, bgra
finally:
    shutil.rmtree(work)

print(f"\nA Python host's whole export, balanced preset; medians of {args.runs} "
      f"(after {args.warmup} warm-up rounds); seconds from the first frame to the result line, "
      "and the encoder's (or ffmpeg's) peak memory in MiB\n")
for fmt in formats:
    print(f"### {fmt}\n")
    print("| method | " + " | ".join(f"{c}: s | MiB" for c in columns) + " |")
    print("|---|" + "---:|---:|" * len(columns))
    for name, _, _ in rows:
        cells = (results[fmt, c][name] for c in columns)
        print(f"| {name} | " + " | ".join(f"{s:.2f} | {mb:.1f}" for s, mb in cells) + " |")
    for name, over in (("stdin bgra / ffmpeg pipe", "ffmpeg rawvideo pipe"),
                       ("stdin bgra / Pillow-fastest files", "PNG files, Pillow compress_level=1")):
        cells = ((results[fmt, c]["--frames-stdin bgra"], results[fmt, c][over]) for c in columns)
        print(f"| **{name}** | " + " | ".join(f"{a[0] / b[0]:.2f}x | {a[1] / b[1]:.2f}x"
                                               for a, b in cells) + " |")
    print()
