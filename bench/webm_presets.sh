#!/usr/bin/env bash
# WebM: each quality preset's size, against its target, and quality, with and without
# --alpha keep, on a table of frame sets: the shared corpus (mg1080, photo1080, alpha720, small of
# ../shared/bench/make_corpus.sh), photo-like frames at 1280x720 (make_frames in bench/common.sh),
# flat shapes moving over a transparent background (1280x720, 120 frames at 30 fps, as a host's
# drawing might leave them: hard-edged, two fast discs, smooth-edged), the example animation with
# its transparency and with moving holes (make_frames), and faint random pixels, where balanced's
# and compact's rate control reach their targets at low quantizers. PSNR against the source
# frames: of the colour (RGB) for runs without alpha, of the alpha plane for runs that keep it
# (the colour stream is the same as without). Each set's sizes should fall from high to balanced
# to compact; a preset larger than the one above it is marked. Times are single runs, one after
# another; a busy host skews them.
#   bench/webm_presets.sh [ENCODER] [CORPUS_DIR] [KEEP_DIR]
# ENCODER defaults to build/release/tovrin_video_encoder (make_example_frames beside it); give
# another build's to compare. KEEP_DIR, when given, keeps every output as SET-PRESET[-alpha].webm,
# to compare with another build's: two runs of one build differ only in the track's random UID
# (TrackUID, a few bytes near the start, and by it at times the file's length by a byte).
set -euo pipefail
cd "$(dirname "$0")/.."
encoder=$(realpath "${1:-build/release/tovrin_video_encoder}")
corpus=${2:-/tmp/tovrin-corpus}
keep=${3:-}

source bench/common.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench_build=$(dirname "$encoder")
[ -z "$keep" ] || mkdir -p "$keep"

for name in mg1080 photo1080 alpha720 small; do
  if [ ! -e "$corpus/$name/frame_00000.png" ]; then
    CORPORA=$name bash ../shared/bench/make_corpus.sh "$corpus" >/dev/null 2>&1
  fi
done

png=(-pred mixed -start_number 0)
# shapes DIR SHAPE...: 120 frames of 1280x720 at 30 fps, each SHAPE ("KIND COLOUR W H X Y VX VY")
# moving from (X, Y) at (VX, VY) pixels a second, coming back in at the far edge, over fully
# transparent black. KIND: rect, disc (hard edge), soft (a disc with a one-pixel smooth edge).
shapes() {
  local dir=$1 graph="color=c=black@0:s=1280x720:r=30,format=rgba[s]" i=0
  shift
  local kind colour w h x y vx vy alpha
  for shape in "$@"; do
    read -r kind colour w h x y vx vy <<<"$shape"
    alpha="255*lte(hypot(X-(W-1)/2,Y-(H-1)/2),W/2-1)"
    [ "$kind" = soft ] && alpha="255*clip(W/2-hypot(X-(W-1)/2,Y-(H-1)/2),0,1)"
    graph+=";color=c=$colour:s=${w}x$h:r=30,format=rgba"
    [ "$kind" = rect ] || graph+=",geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='$alpha'"
    graph+="[p$i];[s][p$i]overlay=x='mod($x+t*$vx,W+w)-w':y='mod($y+t*$vy,H+h)-h':format=rgb[s]"
    i=$((i + 1))
  done
  mkdir "$dir"
  ffmpeg -nostdin -v error -filter_complex "$graph;[s]format=rgba" -frames:v 120 "${png[@]}" \
    "$dir/frame_%05d.png"
}
shapes "$work/flat" "rect 0xE03060 320 180 0 120 300 0" "disc 0x2080F0 240 240 520 240 -120 60" \
  "rect 0xF0C020 120 400 1160 260 -200 0"
shapes "$work/discs" "disc 0x7E6E4C 178 178 148 674 -40 -13" "disc 0xCB18CE 241 241 646 366 246 -56"
shapes "$work/soft" "soft 0xD57AD0 156 156 530 243 40.5 -73.5" \
  "soft 0x9AA578 211 211 635 22 86.8 68.4" "rect 0x81CB8A 50 118 56 475 -13 19" \
  "soft 0x97AAE3 154 154 860 88 -45.7 -11.5" "rect 0x583337 328 190 579 85 99.8 43.5" \
  "soft 0xBF02C7 160 160 623 324 -11.7 -65.1"
make_frames photo "$work/photo720" 1280 720 120 ffmpeg-mixed
make_frames graphics "$work/graphics" 1280 720 60 ffmpeg-mixed
make_frames holes "$work/holes" 1280 720 60 ffmpeg-mixed
# Seeded random pixels, each channel 120 to 136.
mkdir "$work/noise"
python3 -c 'import random, sys
random.seed(1)
to_range = bytes(120 + value % 17 for value in range(256))
sys.stdout.buffer.write(random.randbytes(1280 * 720 * 3 * 60).translate(to_range))' |
  ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgb24 -s 1280x720 -i - "${png[@]}" \
    "$work/noise/frame_%05d.png"

sets() {
  tail -n +2 "$corpus/corpus.tsv" | while read -r name width height fps frames _; do
    echo "$name $corpus/$name $width $height $fps $frames"
  done
  echo "photo720 $work/photo720 1280 720 30 120"
  echo "flat $work/flat 1280 720 30 120"
  echo "discs $work/discs 1280 720 30 120"
  echo "soft $work/soft 1280 720 30 120"
  echo "graphics $work/graphics 1280 720 30 60"
  echo "holes $work/holes 1280 720 30 60"
  echo "noise $work/noise 1280 720 30 60"
}

printf '%-10s %-8s %-5s %10s %8s %8s %8s  %s\n' set preset alpha bytes target psnr_db seconds order
# The sets come on descriptor 3: ffmpeg reads standard input.
while read -r name dir width height fps frames <&3; do
  for alpha in no keep; do
    last=
    for preset in high balanced compact; do
      out=$work/out.webm
      run=("$encoder" --format webm --frames-dir "$dir" --output "$out" --width "$width"
        --height "$height" --fps "$fps" --frame-count "$frames" --quality "$preset")
      [ "$alpha" = no ] || run+=(--alpha keep)
      seconds=$(wall_seconds "${run[@]}")
      bytes=$(stat -c %s "$out")
      if [ "$alpha" = no ]; then
        psnr=$(psnr_of "$out" "$dir" "$fps" format=gbrp)
      else
        # None for opaque frames, which have no alpha plane to compare.
        psnr=$(psnr_of "$out" "$dir" "$fps" alphaextract -c:v libvpx || true)
        [ -n "$psnr" ] || psnr=-
      fi
      [ -z "$keep" ] || cp "$out" "$keep/$name-$preset$([ "$alpha" = keep ] && echo -alpha).webm"
      # The presets' factors, floors and ceilings, as the encoder computes its target.
      case $preset in
        high) factor=0.1 floor=2000000 ceiling=40000000 ;;
        balanced) factor=0.06 floor=1500000 ceiling=25000000 ;;
        compact) factor=0.035 floor=1000000 ceiling=15000000 ;;
      esac
      order=
      if [ -n "$last" ] && [ "$bytes" -gt "$last" ]; then order="larger than the preset above"; fi
      last=$bytes
      # Target: the share of one stream's target bytes that the file holds.
      awk -v w="$width" -v h="$height" -v fps="$fps" -v n="$frames" -v f="$factor" -v lo="$floor" \
        -v hi="$ceiling" -v bytes="$bytes" -v set="$name" -v preset="$preset" -v alpha="$alpha" \
        -v psnr="$psnr" -v seconds="$seconds" -v order="$order" 'BEGIN {
          t = int(w * h * fps * f); if (t < lo) t = lo; if (t > hi) t = hi
          printf "%-10s %-8s %-5s %10d %7.0f%% %8s %8s  %s\n", set, preset, alpha, bytes,
            100 * bytes * 8 / (t * n / fps), psnr, seconds, order
        }'
    done
  done
done 3< <(sets)
