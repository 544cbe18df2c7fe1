#pragma once
// The validated command line.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/background_colour.h"
#include "core/native_string.h"

// A frame rate as a fraction in lowest terms: `frames` frames every `seconds` seconds. "--fps N"
// is N/1; "--frame-rate 30000/1001" is 30000 frames in 1001 seconds.
struct FrameRate {
  std::int32_t frames = 0;
  std::int32_t seconds = 1;
};

struct Options {
  platform::NativeString format = NATIVE_TEXT("mp4");
  platform::NativeString frames_dir;
  // "--frames-stdin png|bgra|rgba": the frames come one after another on standard input instead of
  // from frames_dir: whole PNG files, or raw frames of width * height * 4 bytes in either order.
  enum class FrameStream { kNone, kPng, kBgra, kRgba };
  FrameStream frames_stdin = FrameStream::kNone;
  platform::NativeString output;
  std::int32_t width = 0;
  std::int32_t height = 0;
  FrameRate fps;
  std::int32_t frame_count = 0;
  platform::NativeString quality = NATIVE_TEXT("balanced");
  // "--progress lines": the host reads progress lines on standard output while the run works.
  // Any other value, like the option's absence, leaves the output as it is.
  bool progress_lines = false;
  // "--alpha keep": the frames' alpha goes into the output (WebM gains an alpha stream; MP4 cannot
  // carry it and refuses). Any other value, like the option's absence, changes nothing.
  bool keep_alpha = false;
  // "--threads N": the most threads the run's codecs may use (0: not given). Hosts that run
  // several encodes at once share the CPUs out this way.
  std::int32_t threads = 0;
  // "--read-ahead N|auto": how many frames after the codec's may be decoded beside it, on threads
  // of the run's own (0: none, one frame at a time; kReadAheadAuto: as the CPUs allow).
  static constexpr std::int32_t kReadAheadAuto = -1;
  std::int32_t read_ahead = 0;
  // "--frame-durations FILE": the file that times each frame on its own (none: every frame lasts
  // one frame of `fps`), and its milliseconds, one per frame, read before the run starts.
  std::optional<platform::NativeString> frame_durations_file;
  std::vector<std::int32_t> frame_durations_ms;
  // "--audio FILE": a sound track beside the video (MP4 and WebM), its first sample played
  // `audio_offset_ms` after frame 0 starts ("--audio-offset MS"; a negative offset leaves out that
  // much of the sound's beginning). The video's length wins.
  std::optional<platform::NativeString> audio_file;
  std::int32_t audio_offset_ms = 0;
  // "--background RRGGBB": the frames laid over that colour before they are encoded, so the
  // output is opaque in every format.
  std::optional<BackgroundColour> background;
  // "--replace-output when-done": the run writes a temporary file beside the output and puts it
  // in the output's place only once it is complete, so a failed or cancelled run leaves the old
  // output as it was. Without it the old output goes before the first frame is read.
  bool replace_when_done = false;
};
