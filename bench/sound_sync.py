#!/usr/bin/python3
"""Sound sync as a host hears it, ours beside ffmpeg's: a click track (a pulse at each frame's
start) laid beside the same frames by this program and by ffmpeg (-c:a aac / -c:a libopus,
-shortest), each file read back by ffmpeg onto its own time line (the sound placed by its first
decoded frame's time, the frames at the file's own packet times), at several offsets.

  bench/sound_sync.py ENCODER FRAMES_DIR WIDTH HEIGHT FPS COUNT

COUNT is every frame of the folder: ffmpeg takes them all (its -frames:v with -shortest cut the
sound short).

Prints, per format and offset, the worst and mean distance of a click from its frame and the
file's duration against the video's.
"""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

RATE = 44100


def click_wav(path, fps, seconds):
    frames = int(RATE * seconds)
    samples = [0] * frames
    for i in range(int(seconds * fps) + 1):
        start = round(i / fps * RATE)
        for k in range(8):
            if start + k < frames:
                samples[start + k] = 26214 if k < 4 else -26214
    data = b"".join(struct.pack("<hh", s, s) for s in samples)
    header = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " +
              struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16) + b"data" +
              struct.pack("<I", len(data)))
    with open(path, "wb") as out:
        out.write(header + data)


def probe(path, args):
    result = subprocess.run(["ffprobe", "-v", "error", "-of", "json"] + args + [path],
                            capture_output=True, text=True, check=True)
    return json.loads(result.stdout)


def clicks_against_frames(path, offset_ms, fps):
    first = float(probe(path, ["-select_streams", "a:0", "-show_entries",
                               "frame=pts_time"])["frames"][0]["pts_time"])
    video = sorted(float(p["pts_time"]) for p in probe(path, [
        "-select_streams", "v:0", "-show_entries", "packet=pts_time"])["packets"])
    # Frames before and after the video's, for clicks that an offset moves past its ends.
    video = ([video[0] - k / fps for k in range(60, 0, -1)] + video +
             [video[-1] + k / fps for k in range(1, 60)])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-ac", "1", "-ar",
                          "48000", "-f", "f32le", "-"], capture_output=True, check=True).stdout
    x = struct.unpack("<%df" % (len(raw) // 4), raw)
    errors = []
    k = 0
    while k < len(x):
        if abs(x[k]) <= 0.3:
            k += 1
            continue
        begin = max(0, k - 8)
        energy = [v * v for v in x[begin:k + 24]]
        centre = sum((begin + i) * e for i, e in enumerate(energy)) / sum(energy)
        heard = first + centre / 48000 - 3.5 / RATE
        frame = min(video, key=lambda v: abs(v + offset_ms / 1000 - heard))
        errors.append((heard - frame - offset_ms / 1000) * 1000)
        k += 200
    duration = float(probe(path, ["-show_entries", "format=duration"])["format"]["duration"])
    return errors, duration


def main():
    encoder, frames, width, height, fps, count = sys.argv[1:7]
    fps_value, frame_count = float(fps), int(count)
    video_end = frame_count / fps_value
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "clicks.wav")
        click_wav(wav, fps_value, video_end + 1)
        print("format offset_ms  maker   clicks  worst_ms  mean_ms  duration_s (video %.4f)" %
              video_end)
        for fmt, codecs in (("mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"]),
                            ("webm", ["-c:v", "libvpx", "-b:v", "1M", "-c:a", "libopus"])):
            for offset in (0, 500, -250):
                ours = os.path.join(folder, "ours." + fmt)
                subprocess.run([encoder, "--format", fmt, "--frames-dir", frames, "--output", ours,
                                "--width", width, "--height", height, "--fps", fps,
                                "--frame-count", count, "--audio", wav,
                                "--audio-offset", str(offset)], check=True,
                               stdout=subprocess.DEVNULL)
                if offset > 0:
                    sound = ["-itsoffset", str(offset / 1000), "-i", wav]
                elif offset < 0:
                    sound = ["-ss", str(-offset / 1000), "-i", wav]
                else:
                    sound = ["-i", wav]
                theirs = os.path.join(folder, "ffmpeg." + fmt)
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-framerate", fps, "-i",
                                os.path.join(frames, "frame_%05d.png")] + sound + codecs +
                               ["-shortest", theirs], check=True)
                for maker, path in (("ours", ours), ("ffmpeg", theirs)):
                    errors, duration = clicks_against_frames(path, offset, fps_value)
                    print("%-6s %9d  %-6s %6d  %8.3f  %7.3f  %.4f" %
                          (fmt, offset, maker, len(errors), max(abs(e) for e in errors),
                           sum(errors) / len(errors), duration))


if __name__ == "__main__":
    main()
