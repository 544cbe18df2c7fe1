#!/usr/bin/env bash
# Sound as a browser plays it: encodes the example animation with a sound (a 440 Hz tone, a
# second of silence, then the tone again) into WebM (Opus) and MP4 (AAC), serves them with a small
# page on localhost, and has headless Chromium play each through Web Audio and measure the
# sound's level every 50 ms. Prints, per file, whether it played to its end with sound, the
# loudest level heard and the share of the silent second that was silent.
#   bench/sound_in_chromium.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
width=320
height=180
fps=30
frames=90

source bench/common.sh
bench_setup "$build" tovrin_video_encoder tovrin_h264_mp4 make_example_frames
"$build/make_example_frames" "$work" "$width" "$height" "$frames" holes
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=1:sample_rate=48000" \
  -f lavfi -i "anullsrc=r=48000:cl=mono:d=1" -f lavfi -i "sine=frequency=440:duration=1:sample_rate=48000" \
  -filter_complex "[0][1][2]concat=n=3:v=0:a=1,aformat=channel_layouts=stereo" \
  -c:a pcm_s16le "$work/tone.wav"
for format in webm mp4; do
  "$build/tovrin_video_encoder" --format "$format" --frames-dir "$work" --output "$work/sound.$format" \
    --width "$width" --height "$height" --fps "$fps" --frame-count "$frames" --audio "$work/tone.wav" >&2
done
cat >"$work/check.html" <<'HTML'
<!doctype html>
<pre id="out">running</pre>
<script>
// Plays a file through an analyser and measures its level (RMS) every 50 ms of media time.
async function play(name) {
  const video = document.createElement('video');
  video.src = name;
  document.body.appendChild(video);
  await new Promise((resolve, reject) => {
    video.addEventListener('loadeddata', resolve, {once: true});
    video.addEventListener('error', () => reject(new Error(name + ' does not load')), {once: true});
  });
  const context = new AudioContext();
  const analyser = context.createAnalyser();
  analyser.fftSize = 2048;
  context.createMediaElementSource(video).connect(analyser);
  analyser.connect(context.destination);
  const levels = [];
  const samples = new Float32Array(analyser.fftSize);
  const timer = setInterval(() => {
    analyser.getFloatTimeDomainData(samples);
    let sum = 0;
    for (const v of samples) sum += v * v;
    levels.push([video.currentTime, Math.sqrt(sum / samples.length)]);
  }, 50);
  await context.resume();
  await video.play();
  await new Promise(resolve => video.addEventListener('ended', resolve, {once: true}));
  clearInterval(timer);
  const loudest = Math.max(...levels.map(l => l[1]));
  const gap = levels.filter(l => l[0] > 1.2 && l[0] < 1.8);
  const quiet = gap.filter(l => l[1] < 0.01).length;
  return name + ': played to ' + video.currentTime.toFixed(2) + ' s, loudest level ' +
    loudest.toFixed(3) + ', silent ' + quiet + ' of ' + gap.length + ' measures in the silent second';
}
(async () => [await play('sound.webm'), await play('sound.mp4')].join('\n'))()
  .catch(error => 'failed: ' + error)
  .then(text => {
    document.getElementById('out').textContent = text;
    fetch('result', {method: 'POST', body: text + '\n'});
  });
</script>
HTML
browser_check check.html --autoplay-policy=no-user-gesture-required
