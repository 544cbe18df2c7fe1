#pragma once
// Running the built encoder on an animation, as the end-to-end tests of every format do.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/options.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace test_support {

struct Animation {
  int width = 16;
  int height = 12;
  int fps = 30;
  int frame_count = 3;
  const char* quality = "balanced";
};

// "64x48_30fps_5frames_balanced": readable in test names and failure messages.
std::string describe(const Animation& animation);
void PrintTo(const Animation& animation, std::ostream* out);

// The file of frame `index` in `frames_dir`, as the encoder names it.
std::string frame_file(const std::string& frames_dir, int index);

// The command line of a run, without the program's name; `extra` pairs come last.
std::vector<std::string> encoder_arguments(const std::string& format, const Animation& animation,
                                           const std::string& frames_dir, const std::string& output,
                                           const std::vector<std::string>& extra = {});

// The same for frames on standard input ("--frames-stdin STREAM_FORMAT" in place of the folder).
std::vector<std::string> stdin_encoder_arguments(const std::string& format,
                                                 const Animation& animation,
                                                 const std::string& stream_format,
                                                 const std::string& output,
                                                 const std::vector<std::string>& extra = {});

// The names of the temporary files in `folder` that runs replacing their output when done leave
// there (".tovrin_video_encoder-..."): none once a run has ended, unless it was killed.
std::vector<std::string> temporary_files(const std::string& folder);

ProgramResult run_encoder(const std::string& format, const Animation& animation,
                          const std::string& frames_dir, const std::string& output,
                          const std::vector<std::string>& extra = {});

// The option record of a run of the animation, to ask the quality presets what they make of it.
Options run_options(const Animation& animation);

// Whether MP4 runs can succeed here: always with the POSIX backend; on Windows only where Media
// Foundation can encode H.264 from the program's frames (under no Wine so far).
bool h264_encoder_available();
inline constexpr const char* kNoH264Encoder =
    "Media Foundation cannot encode H.264 here; the full MP4 checks need a system with an H.264 "
    "encoder";

// The lines a run ends with.
inline constexpr const char* kErrorPrefix = "Tovrin motion encoder error: ";
std::string error_line(const std::string& message);
std::string result_line(int frame_count, const std::string& output);

// Standard output without the progress lines that depend on the time (asked for ten times a
// second): the last frame's stays, as every run writes it.
std::string timeless_lines(const std::string& out);

// Whether `file` begins as a file of `format` does ("webp", "webm" or "mp4").
bool starts_as(const std::string& format, const std::vector<unsigned char>& file);

// Straight-alpha RGBA pixels of frame `index`, width * height * 4 bytes.
using FramePainter = std::function<std::vector<std::uint8_t>(int index)>;

// The example animation's frames (example_frames.h) at the animation's size.
FramePainter example_painter(const Animation& animation);

// Fine grey noise (pictures.h) at the animation's size, different in every frame.
FramePainter grey_noise_painter(const Animation& animation, int spread = 16);

// A temporary directory with the animation's frames in "frames" and a place for the output, whose
// name has a space so the result line is seen to carry the path untouched.
struct Workspace {
  Workspace(const Animation& animation, const FramePainter& paint, const std::string& output_name);
  TempDir dir;
  std::string frames = dir / "frames";
  std::string output;
};

}  // namespace test_support
