# Shared by the benchmark scripts; source it from the repository's top directory.

# bench_setup BUILD_DIR TARGET...: builds the targets in release mode and makes a scratch
# directory, $work, that is removed when the script ends.
bench_setup() {
  bench_build=$1
  shift
  cmake -S . -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$bench_build" --target "$@" >/dev/null
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# peak_kb COMMAND...: runs the command once, silently, and prints its peak resident memory in KiB.
peak_kb() { /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1 && cat "$work/peak"; }

# wall_seconds COMMAND...: runs the command once, silently, and prints its wall time in seconds.
wall_seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  awk -v start="$start" -v end="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", end - start }'
}

# median NUMBER...: the median of the numbers.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2 }'; }

# png_size FILE: the width and height that a PNG file's header gives.
png_size() {
  od -An -tu1 -j16 -N8 "$1" |
    awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

# make_frames KIND DIR WIDTH HEIGHT COUNT [WRITER]: frame_00000.png ... as a host's renderer might
# leave them. Needs make_example_frames built.
#   graphics: the example animation, RGBA with transparency;
#   holes: the same with two soft-edged holes moving across it, so its alpha changes every frame;
#   photo: a slowly turning four-colour gradient under seeded grain, opaque RGB.
# WRITER is the PNG writer:
#   ffmpeg (the default): ffmpeg's PNG encoder at zlib level 6 with its default of unfiltered rows
#     (-pred none): about 115 KiB a graphics frame and 3.6 MiB a photo frame at 1080p;
#   ffmpeg-mixed: the same with a filter chosen for each row (-pred mixed), as libpng and the
#     writers built on it do: about 25 KiB and 1.9 MiB;
#   imagemagick: ImageMagick's convert with its defaults (libpng, zlib level 7, adaptive filters).
make_frames() {
  local kind=$1 dir=$2 width=$3 height=$4 count=$5 writer=${6:-ffmpeg}
  local source=$work/source
  local png=(-c:v png -compression_level 6 -start_number 0 "$dir/frame_%05d.png")
  case $writer in
    ffmpeg) png=(-pred none "${png[@]}") ;;
    ffmpeg-mixed) png=(-pred mixed "${png[@]}") ;;
    imagemagick)
      if ! convert -version 2>/dev/null | grep -q ImageMagick; then
        echo "ImageMagick's convert is needed for these frames: bash scripts/setup-deps --test" >&2
        return 1
      fi
      ;;
    *)
      echo "unknown PNG writer: $writer (ffmpeg, ffmpeg-mixed or imagemagick)" >&2
      return 1
      ;;
  esac
  mkdir -p "$dir" "$source"
  case $kind in
    graphics | holes)
      "$bench_build/make_example_frames" "$source" "$width" "$height" "$count" \
        $([ "$kind" = holes ] && echo holes)
      ;;
    photo)
      local gradient="gradients=s=${width}x${height}:r=30:speed=0.02:n=4:c0=0x6b8e23:c1=0xdeb887"
      gradient+=":c2=0x4682b4:c3=0x8b4513:x0=$((width / 6)):y0=$((height / 7))"
      gradient+=":x1=$((width * 5 / 6)):y1=$((height * 5 / 6))"
      ffmpeg -v error -f lavfi -i "$gradient,format=gbrp,noise=alls=3:allf=t+u:all_seed=5" \
        -frames:v "$count" -pix_fmt rgb24 -c:v png -start_number 0 "$source/frame_%05d.png"
      ;;
    *)
      echo "unknown kind of frames: $kind (graphics, holes or photo)" >&2
      return 1
      ;;
  esac
  if [ "$writer" = imagemagick ]; then
    local frame
    for frame in "$source"/frame_*.png; do convert "$frame" "$dir/${frame##*/}"; done
  else
    ffmpeg -v error -start_number 0 -i "$source/frame_%05d.png" "${png[@]}"
  fi
  rm -rf "$source"
}

# psnr_of FILE FRAMES_DIR FPS FILTER [DECODER_OPTION...]: average PSNR of FILE against the PNG
# frames in FRAMES_DIR, both passed through FILTER (format=gbrp for the colour, alphaextract for
# the alpha), frames paired by number (WebM keeps whole milliseconds, which would pair some by
# time with the previous source frame). The options go before FILE's input, e.g. -c:v libvpx to
# decode a WebM alpha stream too.
psnr_of() {
  local file=$1 frames=$2 fps=$3 filter=$4
  local frame_order="settb=1/$fps,setpts=N,$filter"
  ffmpeg -hide_banner -nostats "${@:5}" -i "$file" -i "$frames/frame_%05d.png" \
    -lavfi "[0:v]$frame_order[a];[1:v]$frame_order[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p'
}

# webm_runs PROGRAM FRAMES_DIR WIDTH HEIGHT FPS COUNT OUTPUT [alpha]: sets `ours`, PROGRAM's WebM
# run of the frames at the balanced preset (with "alpha", --alpha keep), and `peer`, ffmpeg driving
# libvpx's VP8 encoder with our settings, to be followed by its -threads and output. ffmpeg's is
# the system's libvpx, whose row threads spin while they wait; ours is built with the patch.
webm_runs() {
  local program=$1 frames=$2 width=$3 height=$4 fps=$5 count=$6 output=$7 alpha=${8:-}
  # The balanced preset's bit rate, in whole kbit/s.
  local kbps=$((width * height * fps * 6 / 100 / 1000))
  kbps=$((kbps < 1500 ? 1500 : kbps > 25000 ? 25000 : kbps))
  ours=("$program" --format webm --frames-dir "$frames" --output "$output" --width "$width"
    --height "$height" --fps "$fps" --frame-count "$count" --quality balanced)
  local pixels=(-pix_fmt yuv420p)
  if [ "$alpha" = alpha ]; then
    ours+=(--alpha keep)
    pixels=(-pix_fmt yuva420p -auto-alt-ref 0)
  fi
  peer=(ffmpeg -v error -y -framerate "$fps" -i "$frames/frame_%05d.png" -c:v libvpx
    -b:v "${kbps}k" -cpu-used 5 -deadline good -lag-in-frames 0 -error-resilient 1 "${pixels[@]}")
}

# browser_check PAGE CHROMIUM_FLAG...: serves $work on localhost ($port), opens $work/PAGE in
# headless Chromium with the flags, and prints the lines that the page POSTs to "result", or says
# that none came within a minute. The server stays up for the caller; the browser and the server
# end with the script, before $work is removed.
browser_check() {
  local page=$1
  shift
  cat >"$work/serve.py" <<'PYTHON'
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        with open(sys.argv[2] + "/result", "wb") as result:
            result.write(body)
        self.send_response(204)
        self.end_headers()
    def log_message(self, *arguments):
        pass
handler = functools.partial(Handler, directory=sys.argv[2])
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), handler).serve_forever()
PYTHON
  port=$((20000 + RANDOM % 20000))
  python3 "$work/serve.py" "$port" "$work" &
  local server=$!
  chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/profile" "$@" \
    "http://127.0.0.1:$port/$page" >/dev/null 2>&1 &
  local browser=$!
  # The browser's helpers write to its profile until it has ended.
  trap "kill $server $browser; wait $browser 2>/dev/null; sleep 1; rm -rf '$work'" EXIT
  for _ in $(seq 120); do
    [ -e "$work/result" ] && break
    sleep 0.5
  done
  cat "$work/result" 2>/dev/null || echo "no result from the browser within a minute"
}
