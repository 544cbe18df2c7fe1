#!/usr/bin/env python3
"""A host that renders an animation in memory and has tovrin_video_encoder encode it, the frames
piped to its standard input (--frames-stdin). Python 3 standard library only.

  python_host.py [--encoder PATH] [--out-dir DIR] [--format webm|webp|mp4]
      exports one animation (WebM with alpha by default) and shows its progress;
  python_host.py --check [--encoder PATH] [--out-dir DIR]
      exports it to each format (once over an earlier file), then runs an export whose frame
      stream ends early and one that is cancelled midway, each over an earlier file that must stay
      as it was, and exits 1 if any outcome is not the expected one.

Each run writes straight to the final path with --replace-output when-done: the encoder writes a
hidden temporary file beside it (.tovrin_video_encoder-<pid>-<name>) and renames it over the
final path only once it is complete, so an earlier file there stays as it was after a failure or a
cancel. A cancel is SIGTERM on POSIX, after which the encoder removes its temporary file itself
(the run is killed only if it has not ended in time). On Windows a console child cannot easily be
sent a signal, so the host kills the run there (TerminateProcess); a kill leaves the temporary
file, which the host then removes, found by its name and the killed run's pid.

The encoder is --encoder, else $TOVRIN_ENCODER, else tovrin_video_encoder on PATH.
Frames on standard input for host authors: doc/frames-on-stdin.md."""
import argparse
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import threading
import zlib

WIDTH, HEIGHT, FPS, FRAME_COUNT = 128, 72, 12, 24
ERROR_PREFIX = "Tovrin motion encoder error: "
RESULT_LINE = re.compile(r"encoded_frames=(\d+) output=(.*)")
PROGRESS_LINE = re.compile(r"progress=(\d+)/(\d+)")
FAILED_FRAME_LINE = re.compile(r"failed_frame=(\d+)")
ERROR_KIND_LINE = re.compile(r"error_kind=(\w+)")
TEMPORARY_PREFIX = ".tovrin_video_encoder-"  # then the run's pid, "-" and the output's name
DEADLINE_SECONDS = 120  # against a hang only; a run of these frames takes well under a second
CANCEL_GRACE_SECONDS = 10  # how long a cancelled run may take to end before it is killed


# --- Frames --------------------------------------------------------------------------------------

def render_frame(index, count=FRAME_COUNT, width=WIDTH, height=HEIGHT):
    """Frame `index` as RGBA bytes, rows top to bottom, straight alpha: on a transparent
    background, a half-transparent orange disc moving right and an opaque blue square moving
    down over it."""
    pixels = bytearray(width * height * 4)  # all zero: transparent
    t = index / max(count - 1, 1)

    radius = height // 3
    cx, cy = round(radius + t * (width - 2 * radius - 1)), height // 2
    for y in range(max(0, cy - radius), min(height, cy + radius + 1)):
        half = math.isqrt(radius * radius - (y - cy) ** 2)
        x0, x1 = max(0, cx - half), min(width, cx + half + 1)
        pixels[(y * width + x0) * 4:(y * width + x1) * 4] = bytes((255, 140, 0, 160)) * (x1 - x0)

    side = height // 4
    sx, sy = width // 2 - side // 2, round(t * (height - side))
    for y in range(sy, sy + side):
        pixels[(y * width + sx) * 4:(y * width + sx + side) * 4] = bytes((40, 90, 220, 255)) * side
    return bytes(pixels)


def png_file(rgba, width=WIDTH, height=HEIGHT):
    """A whole PNG file (8-bit RGBA, no filter) of RGBA bytes, as --frames-stdin png takes it."""
    def chunk(kind, data):
        crc = zlib.crc32(kind + data)
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)

    stride = width * 4
    rows = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


# --- One run of the encoder ----------------------------------------------------------------------

class Outcome:
    def __init__(self, exit_code, stdout_lines, stderr_lines):
        self.exit_code = exit_code  # negative: the signal that ended it (POSIX)
        self.stdout_lines = stdout_lines
        self.stderr_lines = stderr_lines
        last = stdout_lines[-1] if stdout_lines else ""
        match = RESULT_LINE.fullmatch(last)
        self.encoded_frames = int(match.group(1)) if match else None
        self.output = match.group(2) if match else None
        errors = [line for line in stderr_lines if line.startswith(ERROR_PREFIX)]
        self.error = errors[-1][len(ERROR_PREFIX):] if errors else None
        failed = [FAILED_FRAME_LINE.fullmatch(line) for line in stdout_lines]
        self.failed_frame = next((int(m.group(1)) for m in failed if m), None)
        kinds = [m.group(1) for m in map(ERROR_KIND_LINE.fullmatch, stdout_lines) if m]
        self.error_kind = kinds[-1] if kinds else None  # the cause as a fixed word
        self.left_behind = None  # the size of the temporary file a killed run left, if any

    def __str__(self):
        if self.exit_code == 0:
            return f"encoded {self.encoded_frames} frames into {self.output}"
        if self.exit_code < 0:
            return f"ended by signal {-self.exit_code}"
        if self.error is None:
            return f"exit {self.exit_code} without an error line"
        frame = f" (frame {self.failed_frame})" if self.failed_frame is not None else ""
        return f"exit {self.exit_code}, {self.error_kind}: {self.error}{frame}"


class EncoderRun:
    """The encoder as a child process: frames are written to its standard input on the caller's
    thread (a write blocks while the pipe is full), while two threads of our own read its standard
    output and standard error as they come, so neither side waits on the other."""

    def __init__(self, encoder, args, on_progress=None):
        self.process = subprocess.Popen([encoder, *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.killed = False
        self.on_progress = on_progress
        self.progress = 0
        self.progress_seen = threading.Event()
        self.stdout_lines, self.stderr_lines = [], []
        pipes = [(self.process.stdout, self.stdout_lines), (self.process.stderr, self.stderr_lines)]
        self.readers = [threading.Thread(target=self._read, args=pipe) for pipe in pipes]
        for reader in self.readers:
            reader.start()
        self.watchdog = threading.Timer(DEADLINE_SECONDS, self.kill)
        self.watchdog.daemon = True
        self.watchdog.start()

    def _read(self, pipe, lines):
        for raw in pipe:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            lines.append(line)
            match = PROGRESS_LINE.fullmatch(line) if pipe is self.process.stdout else None
            if match:
                self.progress = int(match.group(1))
                self.progress_seen.set()
                if self.on_progress:
                    self.on_progress(self.progress, int(match.group(2)))

    def write_frame(self, frame):
        """False once the encoder has stopped reading (it ended; its error line says why)."""
        try:
            self.process.stdin.write(frame)
            self.process.stdin.flush()  # a frame left in our buffer would never be encoded
            return True
        except (BrokenPipeError, OSError):
            return False

    def close_stdin(self):
        try:
            self.process.stdin.close()
        except (BrokenPipeError, OSError):
            pass  # the encoder ended before taking the last bytes

    def wait(self):
        exit_code = self.process.wait()
        self.watchdog.cancel()
        self.close_stdin()  # where the host kept it open
        for reader in self.readers:  # the lines up to the end of each pipe
            reader.join()
        return Outcome(exit_code, self.stdout_lines, self.stderr_lines)

    def kill(self):
        """SIGKILL on POSIX, TerminateProcess on Windows: the run ends at once, without its lines,
        and leaves its temporary file."""
        self.killed = True
        self.process.kill()

    def cancel(self):
        """Cancels the run midway. On POSIX with SIGTERM: the encoder removes its temporary file
        and ends with exit 1, error_kind=cancelled and its error line; one that has not ended
        after CANCEL_GRACE_SECONDS is killed. On Windows it is killed at once."""
        if os.name == "posix":
            self.process.terminate()
            try:
                self.process.wait(CANCEL_GRACE_SECONDS)
            except subprocess.TimeoutExpired:
                self.kill()
        else:
            self.kill()
        return self.wait()


def encoder_args(fmt, frames_stdin, output, extra=()):
    return ["--format", fmt, "--frames-stdin", frames_stdin, "--output", output,
            "--width", str(WIDTH), "--height", str(HEIGHT), "--fps", str(FPS),
            "--frame-count", str(FRAME_COUNT), "--progress", "lines",
            "--replace-output", "when-done", *extra]


def export(encoder, fmt, frames_stdin, final_path, frames_to_send=FRAME_COUNT, extra=(),
           keep_stdin_open=False, cancel_midway=False, on_progress=None):
    """Exports the animation to final_path, which the encoder replaces only once the export is
    complete. After a kill the host removes the temporary file the run left beside it."""
    run = EncoderRun(encoder, encoder_args(fmt, frames_stdin, final_path, extra), on_progress)
    for index in range(frames_to_send):
        rgba = render_frame(index)
        if not run.write_frame(rgba if frames_stdin == "rgba" else png_file(rgba)):
            break
    if cancel_midway:
        # The user cancels while the rest is still being rendered, once progress has shown.
        run.progress_seen.wait(DEADLINE_SECONDS)
        outcome = run.cancel()
    else:
        if not keep_stdin_open:
            run.close_stdin()  # either is fine: the run reads exactly --frame-count frames
        outcome = run.wait()
    if run.killed:
        folder, name = os.path.split(final_path)
        temporary = os.path.join(folder, f"{TEMPORARY_PREFIX}{run.process.pid}-{name}")
        if os.path.exists(temporary):
            outcome.left_behind = os.path.getsize(temporary)
            os.remove(temporary)  # partial, not a playable file
    return outcome


# --- Command line --------------------------------------------------------------------------------

def progress_bar(done, count):
    filled = done * 30 // count
    print(f"\r  [{'#' * filled}{'-' * (30 - filled)}] {done}/{count}", end="", flush=True)
    if done == count:
        print()


def file_bytes(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except OSError:
        return None


def temporary_files(folder):
    return [name for name in os.listdir(folder) if name.startswith(TEMPORARY_PREFIX)]


def file_head(path):
    return (file_bytes(path) or b"")[:12]


MAGIC = {"webm": lambda head: head[:4] == b"\x1a\x45\xdf\xa3",
         "webp": lambda head: head[:4] == b"RIFF" and head[8:12] == b"WEBP",
         "mp4": lambda head: head[4:8] == b"ftyp"}


def check(encoder, out_dir):
    problems = []

    def expect(condition, what):
        print(f"  {'ok  ' if condition else 'FAIL'} {what}")
        if not condition:
            problems.append(what)

    def expect_lines(outcome, last_stdout_line):
        expect(outcome.stdout_lines[-1:] == [last_stdout_line],
               f"standard output ends with {last_stdout_line!r}")
        shown = [int(m.group(1)) for m in map(PROGRESS_LINE.fullmatch, outcome.stdout_lines) if m]
        expect(shown == sorted(set(shown)) and all(0 < k <= FRAME_COUNT for k in shown),
               "progress lines count up")

    def over_earlier_file(path):
        """Puts an earlier file at path, to be replaced only by a complete export."""
        earlier = b"an earlier export of " + os.path.basename(path).encode() + b"\n"
        with open(path, "wb") as file:
            file.write(earlier)
        return earlier

    def expect_failure_kept(path, earlier):
        expect(file_bytes(path) == earlier, "the earlier file as it was")
        expect(temporary_files(out_dir) == [], "no temporary file left")

    # format, frames on stdin, options, stdin kept open until the encoder ends, over an earlier file
    exports = [("webm", "rgba", ["--alpha", "keep"], False, False),
               ("webp", "png", [], True, False),
               ("mp4", "rgba", [], False, True)]
    for fmt, frames_stdin, extra, keep_open, over_earlier in exports:
        path = os.path.join(out_dir, f"python_host.{fmt}")
        if over_earlier:
            over_earlier_file(path)
        elif os.path.exists(path):
            os.remove(path)
        print(f"{fmt} from {frames_stdin} on standard input"
              + (", standard input kept open" if keep_open else "")
              + (", over an earlier file" if over_earlier else ""))
        outcome = export(encoder, fmt, frames_stdin, path, extra=extra, keep_stdin_open=keep_open)
        print(f"  {outcome}")
        expect(outcome.exit_code == 0, "exit code 0")
        expect_lines(outcome, f"encoded_frames={FRAME_COUNT} output={path}")
        expect(outcome.stdout_lines[-2:-1] == [f"progress={FRAME_COUNT}/{FRAME_COUNT}"],
               "the last frame's progress line just before the result line")
        expect(outcome.stderr_lines == [], "nothing on standard error")
        expect(MAGIC[fmt](file_head(path)), f"{path} starts as a {fmt} file")
        expect(temporary_files(out_dir) == [], "no temporary file left")

    print("webm whose frame stream ends one frame early, over an earlier file")
    path = os.path.join(out_dir, "python_host_short.webm")
    earlier = over_earlier_file(path)
    outcome = export(encoder, "webm", "rgba", path, frames_to_send=FRAME_COUNT - 1)
    print(f"  {outcome}")
    expect(outcome.exit_code == 1, "exit code 1")
    expect(outcome.stderr_lines == [ERROR_PREFIX + "The frame stream ended before the last frame."],
           "the error line, alone on standard error")
    expect(outcome.stdout_lines[-2:-1] == [f"failed_frame={FRAME_COUNT - 1}"],
           f"'failed_frame={FRAME_COUNT - 1}' just before the error kind")
    expect_lines(outcome, "error_kind=frame_stream_ended")
    expect_failure_kept(path, earlier)

    print("webm cancelled midway, over an earlier file")
    path = os.path.join(out_dir, "python_host_cancelled.webm")
    earlier = over_earlier_file(path)
    outcome = export(encoder, "webm", "png", path, frames_to_send=FRAME_COUNT // 2,
                     cancel_midway=True)
    if os.name == "posix":
        print(f"  {outcome}")
        expect(outcome.exit_code == 1, "exit code 1")
        expect(outcome.stderr_lines == [ERROR_PREFIX + "The run was cancelled."],
               "the cancelled line, alone on standard error")
        expect_lines(outcome, "error_kind=cancelled")
    else:  # killed: no lines, and the host removes the temporary file
        left = "nothing" if outcome.left_behind is None else f"{outcome.left_behind} bytes"
        print(f"  {outcome}; the run left {left}, which the host removed")
        expect(outcome.exit_code == 1, "ended by the kill")
        expect(outcome.encoded_frames is None and outcome.error is None, "no result or error line")
    expect_failure_kept(path, earlier)

    print("all outcomes as expected" if not problems else f"{len(problems)} unexpected outcomes")
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--encoder", default=os.environ.get("TOVRIN_ENCODER")
                        or shutil.which("tovrin_video_encoder"))
    parser.add_argument("--out-dir", default=".")
    parser.add_argument("--format", choices=["webm", "webp", "mp4"], default="webm")
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    if not options.encoder:
        parser.error("no encoder: pass --encoder or set TOVRIN_ENCODER")
    os.makedirs(options.out_dir, exist_ok=True)
    if not os.access(options.encoder, os.X_OK):
        parser.error(f"{options.encoder} is not a program")
    if options.check:
        return check(options.encoder, options.out_dir)

    path = os.path.join(options.out_dir, f"animation.{options.format}")
    extra = ["--alpha", "keep"] if options.format == "webm" else []
    outcome = export(options.encoder, options.format, "rgba", path, extra=extra,
                     on_progress=progress_bar)
    if outcome.exit_code == 0:
        print(f"Wrote {path} ({outcome.encoded_frames} frames)")
        return 0
    reason = f"{outcome.error} ({outcome.error_kind})" if outcome.error else outcome
    print(f"\nExport failed: {reason}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
