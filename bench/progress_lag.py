#!/usr/bin/python3
"""How late the last progress line is: the share of a run that passes between "progress=N/N" and
the result line, as a host showing "time left" sees it.

  bench/progress_lag.py ENCODER FORMAT FRAMES_DIR WIDTH HEIGHT FPS COUNT [RUNS] [-- EXTRA...]

Reads the lines as they come and prints, per run, the whole run's time, the time from the last
progress line to the result line, and that time as a share of the run; then the median share.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def one_run(encoder, fmt, frames, width, height, fps, count, extra):
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, "out." + fmt)
        command = [encoder, "--format", fmt, "--frames-dir", frames, "--output", output,
                   "--width", width, "--height", height, "--fps", fps, "--frame-count", count,
                   "--progress", "lines"] + extra
        start = time.monotonic()
        last_progress = None
        with subprocess.Popen(command, stdout=subprocess.PIPE, text=True) as process:
            for line in process.stdout:
                now = time.monotonic()
                if line.startswith("progress=%s/%s" % (count, count)):
                    last_progress = now
                elif line.startswith("encoded_frames="):
                    end = now
        if process.returncode != 0 or last_progress is None:
            sys.exit("the run failed: %s" % " ".join(command))
        return end - start, end - last_progress


def main():
    arguments = sys.argv[1:]
    extra = []
    if "--" in arguments:
        extra = arguments[arguments.index("--") + 1:]
        arguments = arguments[:arguments.index("--")]
    encoder, fmt, frames, width, height, fps, count = arguments[:7]
    runs = int(arguments[7]) if len(arguments) > 7 else 5
    shares = []
    for _ in range(runs):
        whole, lag = one_run(encoder, fmt, frames, width, height, fps, count, extra)
        shares.append(lag / whole)
        print("run %.3f s, last progress line to result %.3f s, %.1f %%" %
              (whole, lag, 100 * lag / whole))
    print("median share %.1f %%" % (100 * statistics.median(shares)))


if __name__ == "__main__":
    main()
