#!/usr/bin/env bash
# WebM alpha as a browser shows it: encodes the example animation with moving holes with
# --alpha keep, serves it with a small page on localhost and has headless Chromium play the video
# slowly, draw every frame it presents on a canvas, read the pixels back and compare their alpha
# with the source frame's (drawn on another canvas). Prints each compared frame's mean alpha
# difference, then how many of the fully transparent and fully opaque source pixels came out
# within 8 of it; with a directory as second argument it also keeps a screenshot of the first
# frames drawn over a checkerboard.
#   bench/webm_alpha_in_chromium.sh [BUILD_DIR] [SCREENSHOT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
shots=${2:-}
width=320
height=180
fps=30
frames=30

source bench/common.sh
bench_setup "$build" tovrin_video_encoder make_example_frames
"$build/make_example_frames" "$work" "$width" "$height" "$frames" holes
"$build/tovrin_video_encoder" --format webm --frames-dir "$work" --output "$work/alpha.webm" \
  --width "$width" --height "$height" --fps "$fps" --frame-count "$frames" --alpha keep >&2
cat >"$work/check.html" <<HTML
<!doctype html>
<body style="margin:0;background:repeating-conic-gradient(#999 0 25%,#fff 0 50%) 0 0/16px 16px">
<pre id="out" style="background:#fff">running</pre>
<script>
const width = $width, height = $height, fps = $fps, count = $frames;
const out = document.getElementById('out');
// The RGBA pixels of an image or of the video's current frame, drawn on a new canvas (kept on
// the page when \`show\`).
function pixels(source, show) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  if (show) document.body.appendChild(canvas);
  const context = canvas.getContext('2d');
  context.drawImage(source, 0, 0);
  return context.getImageData(0, 0, width, height).data;
}
function loaded(element, event) {
  return new Promise((resolve, reject) => {
    element.addEventListener(event, resolve, {once: true});
    element.addEventListener('error', () => reject(new Error(event + ' failed')), {once: true});
  });
}
async function run() {
  const sources = [];
  for (let index = 0; index < count; ++index) {
    const image = new Image();
    image.src = 'frame_' + String(index).padStart(5, '0') + '.png';
    await loaded(image, 'load');
    sources.push(pixels(image, false));
  }
  const video = document.createElement('video');
  video.muted = true;
  video.src = 'alpha.webm';
  document.body.appendChild(video);
  await loaded(video, 'loadeddata');
  // Every frame the video presents while it plays slowly is drawn and compared with its source.
  const lines = [];
  let worst = 0, clear = 0, clearKept = 0, solid = 0, solidKept = 0;
  await new Promise((resolve, reject) => {
    const compare = (now, frame) => {
      const index = Math.round(frame.mediaTime * fps);
      const shown = pixels(video, lines.length < 4), expected = sources[index];
      let sum = 0;
      for (let i = 3; i < shown.length; i += 4) {
        const difference = Math.abs(shown[i] - expected[i]);
        sum += difference;
        if (expected[i] === 0) { clear++; if (difference <= 8) clearKept++; }
        if (expected[i] === 255) { solid++; if (difference <= 8) solidKept++; }
      }
      const mean = sum / (width * height);
      worst = Math.max(worst, mean);
      lines.push('frame ' + index + ': mean alpha difference ' + mean.toFixed(2));
      video.requestVideoFrameCallback(compare);
    };
    video.requestVideoFrameCallback(compare);
    video.addEventListener('ended', resolve, {once: true});
    video.playbackRate = 0.25;
    video.play().catch(reject);
  });
  lines.push(lines.length + ' frames compared; largest mean alpha difference ' + worst.toFixed(2)
    + '; within 8: ' + clearKept + ' of ' + clear + ' transparent and ' + solidKept + ' of '
    + solid + ' opaque source pixels');
  return lines.join('\n');
}
// The lines go back to the server, which ends the check.
run().catch(error => 'failed: ' + error).then(text => {
  out.textContent = text;
  fetch('result', {method: 'POST', body: text + '\n'});
});
</script>
HTML
browser_check check.html --mute-audio --window-size=1400,900
if [ -n "$shots" ]; then
  mkdir -p "$shots"
  chromium --headless --no-sandbox --disable-gpu --mute-audio --user-data-dir="$work/shot" \
    --window-size=1400,900 --virtual-time-budget=20000 \
    --screenshot="$shots/webm_alpha_in_chromium.png" "http://127.0.0.1:$port/check.html" \
    >/dev/null 2>&1
  echo "screenshot: $shots/webm_alpha_in_chromium.png"
fi
