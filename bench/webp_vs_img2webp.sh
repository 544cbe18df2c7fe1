#!/usr/bin/env bash
# Animated WebP: our encoder against img2webp, which drives the same libwebp animation encoder,
# with the settings of the balanced preset (mixed lossy/lossless, quality 80, method 4, 30 fps),
# on the example animation at 1920x1080 and 1280x720. Prints wall time, CPU time, peak memory
# and output size of both, and our figures as ratios of img2webp's.
#   bench/webp_vs_img2webp.sh [BUILD_DIR] [FRAMES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
frames=${2:-30}
runs=${3:-3}

source bench/common.sh
bench_setup "$build" tovrin_video_encoder make_example_frames
encoder="$PWD/$build/tovrin_video_encoder"

report="$work/report"
for size in 1920x1080 1280x720; do
  width=${size%x*}
  height=${size#*x}
  dir="$work/$size"
  "$build/make_example_frames" "$dir/frames" "$width" "$height" "$frames"
  ours=("$encoder" --format webp --frames-dir "$dir/frames" --output "$dir/ours.webp"
    --width "$width" --height "$height" --fps 30 --frame-count "$frames" --quality balanced)
  # img2webp's per-frame options apply to the frames after them, so they come first.
  peer=(img2webp -loop 0 -mixed -q 80 -m 4 -d 33 "$dir"/frames/frame_*.png -o "$dir/peer.webp")
  hyperfine --style basic --runs "$runs" --export-json "$dir/times.json" \
    -n ours "$(printf '%q ' "${ours[@]}")" -n img2webp "$(printf '%q ' "${peer[@]}")" >&2
  echo "$size $dir/times.json $(peak_kb "${ours[@]}") $(peak_kb "${peer[@]}")" \
    "$(stat -c %s "$dir/ours.webp") $(stat -c %s "$dir/peer.webp")" >>"$report"
done

echo "frames per sequence: $frames, timed runs: $runs"
python3 - "$report" <<'EOF'
import json, sys
print(f"{'size':<10} {'':<9} {'wall s':>8} {'CPU s':>8} {'peak MiB':>9} {'bytes':>10}")
for line in open(sys.argv[1]):
    size, times, ours_kb, peer_kb, ours_bytes, peer_bytes = line.split()
    results = {r["command"]: r for r in json.load(open(times))["results"]}
    rows = {}
    for name, kb, size_bytes in (("ours", ours_kb, ours_bytes), ("img2webp", peer_kb, peer_bytes)):
        r = results[name]
        rows[name] = (r["mean"], r["user"] + r["system"], int(kb) / 1024, int(size_bytes))
        print(f"{size:<10} {name:<9} {rows[name][0]:8.2f} {rows[name][1]:8.2f} "
              f"{rows[name][2]:9.1f} {rows[name][3]:10d}")
    ratio = [o / p for o, p in zip(rows["ours"], rows["img2webp"])]
    print(f"{size:<10} {'ratio':<9} {ratio[0]:7.2f}x {ratio[1]:7.2f}x {ratio[2]:8.2f}x "
          f"{ratio[3]:9.4f}x")
EOF
