#!/usr/bin/env bash
# What each quality preset costs, per format: the median wall time of RUNS runs of every preset on
# each clip of the shared corpus, its output's size, and both against balanced. Time it with
# nothing else running.
#   bench/preset_times.sh [ENCODER] [CORPUS_DIR] [RUNS] [-- EXTRA ENCODER OPTIONS]
# ENCODER defaults to build/release/tovrin_video_encoder; RUNS to 3.
set -euo pipefail
cd "$(dirname "$0")/.."
encoder=$(realpath "${1:-build/release/tovrin_video_encoder}")
corpus=${2:-/tmp/tovrin-corpus}
runs=${3:-3}
shift $(($# < 3 ? $# : 3))
[ "${1:-}" = "--" ] && shift
extra=("$@")

source bench/common.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'clip\tformat\tpreset\tseconds\ttime_vs_balanced\tbytes\tsize_vs_balanced\n'
tail -n +2 "$corpus/corpus.tsv" | while read -r name width height fps frames _; do
  for format in mp4 webm webp; do
    declare -A seconds=() bytes=()
    for preset in high balanced compact; do
      output="$work/out.$format"
      times=()
      for _ in $(seq "$runs"); do
        times+=("$(wall_seconds "$encoder" --format "$format" --frames-dir "$corpus/$name" \
          --output "$output" --width "$width" --height "$height" --fps "$fps" \
          --frame-count "$frames" --quality "$preset" "${extra[@]}" </dev/null)")
      done
      seconds[$preset]=$(median "${times[@]}")
      bytes[$preset]=$(stat -c %s "$output")
    done
    for preset in high balanced compact; do
      awk -v clip="$name" -v format="$format" -v preset="$preset" -v s="${seconds[$preset]}" \
        -v sb="${seconds[balanced]}" -v b="${bytes[$preset]}" -v bb="${bytes[balanced]}" \
        'BEGIN { printf "%s\t%s\t%s\t%.2f\t%.2f\t%d\t%.2f\n", clip, format, preset, s, s / sb, b, b / bb }'
    done
  done
done
