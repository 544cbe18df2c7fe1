#!/usr/bin/env bash
# The patched libvpx writes the VP8 frames of the unpatched one: the program of PATCHED_BUILD and
# that of SYSTEM_BUILD (configured with -DTOVRIN_SYSTEM_LIBVPX=ON) encode the example animation
# with its moving holes at 1 to 4 threads, colour only and with --alpha keep, and each pair of
# files must hold the same colour and alpha frames. Skipped, saying why, where the system's libvpx
# is another version than the patched one's source. Thread counts above the CPUs the run may use
# are lowered to them.
#   tests/patched_libvpx_bytes.sh PATCHED_BUILD SYSTEM_BUILD    (exit 77: skipped, with the reason)
set -euo pipefail
patched=$1
system=$2

cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
patched_version=$(PKG_CONFIG_PATH="$(cache_value "$patched" TOVRIN_LIBVPX_DIR)/lib/pkgconfig" \
  pkg-config --modversion vpx)
system_version=$(cache_value "$system" VPX_VERSION)
if [ "$patched_version" != "$system_version" ]; then
  echo "Byte check of the patched libvpx skipped: the system's libvpx is $system_version," \
    "the patched one $patched_version."
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
width=640 height=360 count=12
"$patched/make_example_frames" "$work/frames" $width $height $count holes
for threads in 1 2 3 4; do
  for alpha in "" "--alpha keep"; do
    for build in patched system; do
      # shellcheck disable=SC2086  # $alpha is two words or none
      "${!build}/tovrin_video_encoder" --format webm --frames-dir "$work/frames" \
        --output "$work/run.webm" --width $width --height $height --fps 24 --frame-count $count \
        --quality balanced --threads $threads $alpha >/dev/null
      "$patched/webm_vp8_frames" "$work/run.webm" >"$work/$build.frames"
    done
    if ! cmp -s "$work/patched.frames" "$work/system.frames"; then
      echo "The patched libvpx wrote other VP8 frames than the system's ($system_version)" \
        "at --threads $threads ${alpha:-without alpha}." >&2
      exit 1
    fi
  done
done
echo "The patched libvpx wrote the system's VP8 frames ($system_version), 1 to 4 threads," \
  "colour only and with --alpha keep."
