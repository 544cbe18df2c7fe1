#!/usr/bin/env node
// A host that renders an animation in memory and has tovrin_video_encoder encode it, the frames
// piped to its standard input (--frames-stdin). Node.js core modules only.
//
//   node_host.js [--encoder PATH] [--out-dir DIR] [--format webm|webp|mp4]
//       exports one animation (WebM with alpha by default) and shows its progress;
//   node_host.js --check [--encoder PATH] [--out-dir DIR]
//       exports it to each format (once over an earlier file), then runs an export whose frame
//       stream ends early and one that is cancelled midway, each over an earlier file that must
//       stay as it was, and exits 1 if any outcome is not the expected one.
//
// Each run writes straight to the final path with --replace-output when-done: the encoder writes a
// hidden temporary file beside it (.tovrin_video_encoder-<pid>-<name>) and renames it over the
// final path only once it is complete, so an earlier file there stays as it was after a failure
// or a cancel. A cancel is SIGTERM on POSIX, after which the encoder removes its temporary file
// itself (the run is killed only if it has not ended in time). On Windows a console child cannot
// easily be sent a signal, so the host kills the run there (TerminateProcess); a kill leaves the
// temporary file, which the host then removes, found by its name and the killed run's pid.
//
// The encoder is --encoder, else $TOVRIN_ENCODER, else tovrin_video_encoder on PATH.
// Frames on standard input for host authors: doc/frames-on-stdin.md.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const WIDTH = 128, HEIGHT = 72, FPS = 12, FRAME_COUNT = 24;
const ERROR_PREFIX = 'Tovrin motion encoder error: ';
const RESULT_LINE = /^encoded_frames=(\d+) output=(.*)$/;
const PROGRESS_LINE = /^progress=(\d+)\/(\d+)$/;
const FAILED_FRAME_LINE = /^failed_frame=(\d+)$/;
const ERROR_KIND_LINE = /^error_kind=(\w+)$/;
const TEMPORARY_PREFIX = '.tovrin_video_encoder-'; // then the run's pid, '-' and the output's name
const DEADLINE_MS = 120000; // against a hang only; a run of these frames takes well under a second
const CANCEL_GRACE_MS = 10000; // how long a cancelled run may take to end before it is killed

// --- Frames -------------------------------------------------------------------------------------

// Frame `index` as RGBA bytes, rows top to bottom, straight alpha: on a transparent background,
// a half-transparent green disc moving left and an opaque red square moving up over it.
function renderFrame(index, count = FRAME_COUNT, width = WIDTH, height = HEIGHT) {
  const pixels = Buffer.alloc(width * height * 4); // all zero: transparent
  const t = index / Math.max(count - 1, 1);
  const fill = (x0, x1, y, rgba) => {
    for (let x = Math.max(0, x0); x < Math.min(width, x1); x++) {
      pixels.set(rgba, (y * width + x) * 4);
    }
  };

  const radius = Math.floor(height / 3);
  const cx = Math.round(width - 1 - radius - t * (width - 2 * radius - 1));
  const cy = Math.floor(height / 2);
  for (let y = Math.max(0, cy - radius); y <= Math.min(height - 1, cy + radius); y++) {
    const half = Math.floor(Math.sqrt(radius * radius - (y - cy) ** 2));
    fill(cx - half, cx + half + 1, y, [30, 200, 90, 140]);
  }

  const side = Math.floor(height / 4);
  const sx = Math.floor(width / 2 - side / 2);
  const sy = Math.round((1 - t) * (height - side));
  for (let y = sy; y < sy + side; y++) fill(sx, sx + side, y, [220, 40, 40, 255]);
  return pixels;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
  return n >>> 0;
});
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// A whole PNG file (8-bit RGBA, no filter) of RGBA bytes, as --frames-stdin png takes it.
function pngFile(rgba, width = WIDTH, height = HEIGHT) {
  const chunk = (kind, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(kind, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA, deflate, no filter choice, no interlace
  const stride = width * 4;
  const rows = Buffer.alloc((stride + 1) * height); // each row: filter byte 0, then its pixels
  for (let y = 0; y < height; y++) {
    rgba.copy(rows, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  }
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

// --- One run of the encoder ---------------------------------------------------------------------

// The encoder as a child process. Its standard output and standard error are read as they come
// (event handlers), while frames are written to its standard input with backpressure: a write
// that fills the pipe waits for 'drain' before the next frame is sent.
class EncoderRun {
  constructor(encoder, args, onProgress) {
    this.child = spawn(encoder, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    this.killed = false;
    this.stdoutLines = [];
    this.stderrLines = [];
    this.progress = 0;
    this.progressWaiters = [];
    // The encoder ending before taking every byte makes a write fail with EPIPE; its exit code
    // and error line tell why, so the write error itself is not reported.
    this.child.stdin.on('error', () => {});
    readLines(this.child.stdout, (line) => {
      this.stdoutLines.push(line);
      const match = PROGRESS_LINE.exec(line);
      if (!match) return;
      this.progress = Number(match[1]);
      if (onProgress) onProgress(this.progress, Number(match[2]));
      this.progressWaiters.splice(0).forEach((resolve) => resolve());
    });
    readLines(this.child.stderr, (line) => this.stderrLines.push(line));
    const deadline = setTimeout(() => this.kill(), DEADLINE_MS);
    // 'close' comes once the process has ended and its standard output and error are read out;
    // 'error' where it could not start (wait() reports that).
    this.closed = new Promise((resolve, reject) => {
      this.child.on('error', reject);
      this.child.on('close', (code, signal) => resolve({ code, signal }));
    }).finally(() => clearTimeout(deadline));
    this.closed.catch(() => {});
    // Where the host kept standard input open: once the encoder has ended it has no reader.
    this.child.on('exit', () => this.child.stdin.destroy());
  }

  // Resolves true once the frame is taken by the pipe, false if the encoder has stopped reading.
  writeFrame(frame) {
    const stdin = this.child.stdin;
    if (stdin.destroyed) return Promise.resolve(false);
    if (stdin.write(frame)) return Promise.resolve(true);
    return new Promise((resolve) => {
      const done = (taken) => {
        stdin.off('drain', onDrain);
        stdin.off('close', onClose);
        resolve(taken);
      };
      const onDrain = () => done(true);
      const onClose = () => done(false);
      stdin.on('drain', onDrain);
      stdin.on('close', onClose);
    });
  }

  endStdin() {
    this.child.stdin.end();
  }

  // Resolves once a progress line has come (or at once if one has).
  progressShown() {
    if (this.progress > 0) return Promise.resolve();
    return new Promise((resolve) => this.progressWaiters.push(resolve));
  }

  async wait() {
    const { code, signal } = await this.closed;
    return outcome(code, signal, this.stdoutLines, this.stderrLines);
  }

  // SIGKILL on POSIX, TerminateProcess on Windows: the run ends at once, without its lines, and
  // leaves its temporary file.
  kill() {
    this.killed = true;
    this.child.kill('SIGKILL');
  }

  // Cancels the run midway. On POSIX with SIGTERM: the encoder removes its temporary file and ends
  // with exit 1, error_kind=cancelled and its error line; one that has not ended after
  // CANCEL_GRACE_MS is killed. On Windows it is killed at once.
  async cancel() {
    if (process.platform === 'win32') {
      this.kill();
      return this.wait();
    }
    this.child.kill('SIGTERM');
    const fallback = setTimeout(() => this.kill(), CANCEL_GRACE_MS);
    try {
      return await this.wait();
    } finally {
      clearTimeout(fallback);
    }
  }
}

function readLines(stream, onLine) {
  let rest = '';
  stream.setEncoding('utf8');
  stream.on('data', (text) => {
    const lines = (rest + text).split('\n');
    rest = lines.pop();
    lines.forEach((line) => onLine(line.replace(/\r$/, '')));
  });
  stream.on('end', () => { if (rest) onLine(rest.replace(/\r$/, '')); });
}

function outcome(code, signal, stdoutLines, stderrLines) {
  const result = RESULT_LINE.exec(stdoutLines[stdoutLines.length - 1] || '');
  const error = stderrLines.filter((line) => line.startsWith(ERROR_PREFIX)).pop();
  const failed = stdoutLines.map((line) => FAILED_FRAME_LINE.exec(line)).find((m) => m);
  const kind = stdoutLines.map((line) => ERROR_KIND_LINE.exec(line)).filter((m) => m).pop();
  return {
    code, // null when a signal ended it
    signal,
    stdoutLines,
    stderrLines,
    encodedFrames: result ? Number(result[1]) : null,
    output: result ? result[2] : null,
    error: error ? error.slice(ERROR_PREFIX.length) : null,
    failedFrame: failed ? Number(failed[1]) : null,
    errorKind: kind ? kind[1] : null, // the cause as a fixed word
    leftBehind: null, // the size of the temporary file a killed run left, if any
  };
}

function describe(o) {
  if (o.code === 0) return `encoded ${o.encodedFrames} frames into ${o.output}`;
  if (o.signal) return `ended by ${o.signal}`;
  if (o.error === null) return `exit ${o.code} without an error line`;
  return `exit ${o.code}, ${o.errorKind}: ${o.error}` +
    (o.failedFrame === null ? '' : ` (frame ${o.failedFrame})`);
}

function encoderArgs(format, framesStdin, output, extra = []) {
  return ['--format', format, '--frames-stdin', framesStdin, '--output', output,
    '--width', String(WIDTH), '--height', String(HEIGHT), '--fps', String(FPS),
    '--frame-count', String(FRAME_COUNT), '--progress', 'lines',
    '--replace-output', 'when-done', ...extra];
}

// Exports the animation to finalPath, which the encoder replaces only once the export is complete.
// After a kill the host removes the temporary file the run left beside it.
async function exportAnimation(encoder, format, framesStdin, finalPath, {
  framesToSend = FRAME_COUNT, extra = [], keepStdinOpen = false, cancelMidway = false,
  onProgress = null } = {}) {
  const args = encoderArgs(format, framesStdin, finalPath, extra);
  const run = new EncoderRun(encoder, args, onProgress);
  for (let index = 0; index < framesToSend; index++) {
    const rgba = renderFrame(index);
    if (!await run.writeFrame(framesStdin === 'rgba' ? rgba : pngFile(rgba))) break;
  }
  let result;
  if (cancelMidway) {
    // The user cancels while the rest is still being rendered, once progress has shown or a
    // moment has passed: MP4 counts the frames in the file, and its encoder holds the first ones
    // back until it has seen enough of those that follow.
    const aMoment = new Promise((resolve) => setTimeout(resolve, 500));
    await Promise.race([run.progressShown(), run.closed, aMoment]);
    result = await run.cancel();
  } else {
    // Either is fine: the run reads exactly --frame-count frames.
    if (!keepStdinOpen) run.endStdin();
    result = await run.wait();
  }
  const temporary = path.join(path.dirname(finalPath),
    `${TEMPORARY_PREFIX}${run.child.pid}-${path.basename(finalPath)}`);
  if (run.killed && fs.existsSync(temporary)) {
    result.leftBehind = fs.statSync(temporary).size;
    fs.rmSync(temporary); // partial, not a playable file
  }
  return result;
}

// --- Command line -------------------------------------------------------------------------------

function progressBar(done, count) {
  const filled = Math.floor(done * 30 / count);
  process.stdout.write(`\r  [${'#'.repeat(filled)}${'-'.repeat(30 - filled)}] ${done}/${count}`);
  if (done === count) process.stdout.write('\n');
}

function fileBytes(file) {
  try {
    return fs.readFileSync(file);
  } catch {
    return null;
  }
}

const fileHead = (file) => (fileBytes(file) || Buffer.alloc(0)).subarray(0, 12);
const temporaryFiles = (folder) => fs.readdirSync(folder)
  .filter((name) => name.startsWith(TEMPORARY_PREFIX));

const MAGIC = {
  webm: (head) => head.subarray(0, 4).equals(Buffer.from([0x1a, 0x45, 0xdf, 0xa3])),
  webp: (head) => head.toString('latin1', 0, 4) === 'RIFF' &&
    head.toString('latin1', 8, 12) === 'WEBP',
  mp4: (head) => head.toString('latin1', 4, 8) === 'ftyp',
};

async function check(encoder, outDir) {
  const problems = [];
  const expect = (condition, what) => {
    console.log(`  ${condition ? 'ok  ' : 'FAIL'} ${what}`);
    if (!condition) problems.push(what);
  };
  const expectLines = (o, lastStdoutLine) => {
    expect(o.stdoutLines[o.stdoutLines.length - 1] === lastStdoutLine,
      `standard output ends with '${lastStdoutLine}'`);
    const shown = o.stdoutLines.map((line) => PROGRESS_LINE.exec(line)).filter((m) => m)
      .map((m) => Number(m[1]));
    expect(shown.every((k, i) => k > (i ? shown[i - 1] : 0) && k <= FRAME_COUNT),
      'progress lines count up');
  };
  // Puts an earlier file at the path, to be replaced only by a complete export.
  const overEarlierFile = (file) => {
    const earlier = Buffer.from(`an earlier export of ${path.basename(file)}\n`);
    fs.writeFileSync(file, earlier);
    return earlier;
  };
  const noTemporaryFile = () => expect(temporaryFiles(outDir).length === 0,
    'no temporary file left');
  const expectFailureKept = (file, earlier) => {
    const now = fileBytes(file);
    expect(now !== null && now.equals(earlier), 'the earlier file as it was');
    noTemporaryFile();
  };

  const exports = [
    { format: 'webm', framesStdin: 'png', extra: ['--alpha', 'keep'] },
    { format: 'webp', framesStdin: 'rgba', keepStdinOpen: true, overEarlier: true },
    { format: 'mp4', framesStdin: 'png' },
  ];
  for (const { format, framesStdin, extra, keepStdinOpen, overEarlier } of exports) {
    const file = path.join(outDir, `node_host.${format}`);
    if (overEarlier) overEarlierFile(file);
    else fs.rmSync(file, { force: true });
    console.log(`${format} from ${framesStdin} on standard input` +
      (keepStdinOpen ? ', standard input kept open' : '') +
      (overEarlier ? ', over an earlier file' : ''));
    const o = await exportAnimation(encoder, format, framesStdin, file, { extra, keepStdinOpen });
    console.log(`  ${describe(o)}`);
    expect(o.code === 0, 'exit code 0');
    expectLines(o, `encoded_frames=${FRAME_COUNT} output=${file}`);
    expect(o.stdoutLines[o.stdoutLines.length - 2] === `progress=${FRAME_COUNT}/${FRAME_COUNT}`,
      "the last frame's progress line just before the result line");
    expect(o.stderrLines.length === 0, 'nothing on standard error');
    expect(MAGIC[format](fileHead(file)), `${file} starts as a ${format} file`);
    noTemporaryFile();
  }

  console.log('webp whose frame stream ends one frame early, over an earlier file');
  let file = path.join(outDir, 'node_host_short.webp');
  let earlier = overEarlierFile(file);
  let o = await exportAnimation(encoder, 'webp', 'png', file, { framesToSend: FRAME_COUNT - 1 });
  console.log(`  ${describe(o)}`);
  expect(o.code === 1, 'exit code 1');
  expect(o.stderrLines.length === 1 &&
    o.stderrLines[0] === ERROR_PREFIX + 'The frame stream ended before the last frame.',
    'the error line, alone on standard error');
  expect(o.stdoutLines[o.stdoutLines.length - 2] === `failed_frame=${FRAME_COUNT - 1}`,
    `'failed_frame=${FRAME_COUNT - 1}' just before the error kind`);
  expectLines(o, 'error_kind=frame_stream_ended');
  expectFailureKept(file, earlier);

  console.log('mp4 cancelled midway, over an earlier file');
  file = path.join(outDir, 'node_host_cancelled.mp4');
  earlier = overEarlierFile(file);
  o = await exportAnimation(encoder, 'mp4', 'rgba', file,
    { framesToSend: FRAME_COUNT / 2, cancelMidway: true });
  if (process.platform !== 'win32') {
    console.log(`  ${describe(o)}`);
    expect(o.code === 1, 'exit code 1');
    expect(o.stderrLines.length === 1 &&
      o.stderrLines[0] === ERROR_PREFIX + 'The run was cancelled.',
      'the cancelled line, alone on standard error');
    expectLines(o, 'error_kind=cancelled');
  } else { // killed: no lines, and the host removes the temporary file
    const left = o.leftBehind === null ? 'nothing' : `${o.leftBehind} bytes`;
    console.log(`  ${describe(o)}; the run left ${left}, which the host removed`);
    expect(o.signal === 'SIGKILL', 'ended by the kill');
    expect(o.encodedFrames === null && o.error === null, 'no result or error line');
  }
  expectFailureKept(file, earlier);

  console.log(problems.length ? `${problems.length} unexpected outcomes`
    : 'all outcomes as expected');
  return problems.length ? 1 : 0;
}

const VALUE_OPTIONS = { '--encoder': 'encoder', '--out-dir': 'outDir', '--format': 'format' };

function parseCommandLine(argv) {
  const options = { encoder: process.env.TOVRIN_ENCODER || 'tovrin_video_encoder', outDir: '.',
    format: 'webm', check: false };
  for (let i = 0; i < argv.length; i++) {
    const name = argv[i];
    if (name === '--check') options.check = true;
    else if (name in VALUE_OPTIONS && i + 1 < argv.length) options[VALUE_OPTIONS[name]] = argv[++i];
    else {
      throw new Error(`unexpected argument ${name}\nusage: node_host.js [--check] ` +
        '[--encoder PATH] [--out-dir DIR] [--format webm|webp|mp4]');
    }
  }
  if (!(options.format in MAGIC)) throw new Error('--format must be webm, webp or mp4');
  return options;
}

async function main() {
  const options = parseCommandLine(process.argv.slice(2));
  fs.mkdirSync(options.outDir, { recursive: true });
  if (options.check) return check(options.encoder, options.outDir);

  const file = path.join(options.outDir, `animation.${options.format}`);
  const extra = options.format === 'webm' ? ['--alpha', 'keep'] : [];
  const o = await exportAnimation(options.encoder, options.format, 'rgba', file,
    { extra, onProgress: progressBar });
  if (o.code === 0) {
    console.log(`Wrote ${file} (${o.encodedFrames} frames)`);
    return 0;
  }
  console.error(`\nExport failed: ${o.error ? `${o.error} (${o.errorKind})` : describe(o)}`);
  return 1;
}

main().then((code) => { process.exitCode = code; }, (error) => {
  // A spawn failure (no such program) or a bad command line.
  console.error(`node_host.js: ${error.message}`);
  process.exitCode = 2;
});
