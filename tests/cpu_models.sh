#!/usr/bin/env bash
# The kernels chosen at run time, on processors that lack some of them: the pixel tests and one
# small WebM encode of PNG frames under qemu-user as a Nehalem (SSE4.2, no AVX2) and as an Opteron
# G2 (SSE2 only). An instruction the model lacks ends the program with SIGILL.
#   tests/cpu_models.sh BUILD_DIR    (exit 77: skipped, with the reason)
set -euo pipefail
build=$1
if ! command -v qemu-x86_64 >/dev/null; then
  echo "Skipped: qemu-x86_64 is not installed (Debian package qemu-user)."
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_example_frames" "$work/frames" 64 48 3
for model in Nehalem Opteron_G2; do
  echo "== $model"
  qemu-x86_64 -cpu "$model" "$build/tovrin_pixels_tests" --gtest_brief=1
  qemu-x86_64 -cpu "$model" "$build/tovrin_video_encoder" --format webm \
    --frames-dir "$work/frames" --output "$work/$model.webm" --width 64 --height 48 --fps 24 \
    --frame-count 3
done
