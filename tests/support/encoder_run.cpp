#include "tests/support/encoder_run.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/example_frames.h"
#include "tests/support/native_text.h"
#include "tests/support/pictures.h"
#include "tests/support/png_writer.h"

namespace test_support {

std::string describe(const Animation& animation) {
  return std::to_string(animation.width) + "x" + std::to_string(animation.height) + "_" +
         std::to_string(animation.fps) + "fps_" + std::to_string(animation.frame_count) +
         "frames_" + animation.quality;
}

void PrintTo(const Animation& animation, std::ostream* out) { *out << describe(animation); }

std::string frame_file(const std::string& frames_dir, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%05d.png", index);
  return frames_dir + name;
}

std::vector<std::string> encoder_arguments(const std::string& format, const Animation& animation,
                                           const std::string& frames_dir, const std::string& output,
                                           const std::vector<std::string>& extra) {
  std::vector<std::string> arguments = {"--format",      format,
                                        "--frames-dir",  frames_dir,
                                        "--output",      output,
                                        "--width",       std::to_string(animation.width),
                                        "--height",      std::to_string(animation.height),
                                        "--fps",         std::to_string(animation.fps),
                                        "--frame-count", std::to_string(animation.frame_count),
                                        "--quality",     animation.quality};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

std::vector<std::string> stdin_encoder_arguments(const std::string& format,
                                                 const Animation& animation,
                                                 const std::string& stream_format,
                                                 const std::string& output,
                                                 const std::vector<std::string>& extra) {
  std::vector<std::string> arguments =
      encoder_arguments(format, animation, "unused", output, extra);
  arguments[2] = "--frames-stdin";
  arguments[3] = stream_format;
  return arguments;
}

std::vector<std::string> temporary_files(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(native_path(folder))) {
    const std::string name = path_text(entry.path().filename());
    if (name.rfind(".tovrin_video_encoder-", 0) == 0) found.push_back(name);
  }
  return found;
}

ProgramResult run_encoder(const std::string& format, const Animation& animation,
                          const std::string& frames_dir, const std::string& output,
                          const std::vector<std::string>& extra) {
  return run_program(encoder_program(),
                     encoder_arguments(format, animation, frames_dir, output, extra));
}

Options run_options(const Animation& animation) {
  Options options;
  options.width = animation.width;
  options.height = animation.height;
  options.fps = {animation.fps, 1};
  options.frame_count = animation.frame_count;
  options.quality = native(animation.quality);
  return options;
}

std::string error_line(const std::string& message) { return kErrorPrefix + message + kLineEnd; }

std::string result_line(int frame_count, const std::string& output) {
  return "encoded_frames=" + std::to_string(frame_count) + " output=" + output + kLineEnd;
}

bool starts_as(const std::string& format, const std::vector<unsigned char>& file) {
  const std::string text(file.begin(), file.end());
  if (format == "webp") return text.rfind("RIFF", 0) == 0 && text.find("WEBP") == 8;
  if (format == "webm") return text.rfind("\x1A\x45\xDF\xA3", 0) == 0;
  return text.find("ftyp") == 4;
}

FramePainter example_painter(const Animation& animation) {
  return [animation](int index) {
    return example_frame_rgba(animation.width, animation.height, index, animation.frame_count);
  };
}

FramePainter grey_noise_painter(const Animation& animation, int spread) {
  return [animation, spread](int index) {
    return grey_noise_rgba(animation.width, animation.height, static_cast<unsigned>(index), spread);
  };
}

Workspace::Workspace(const Animation& animation, const FramePainter& paint,
                     const std::string& output_name)
    : output(dir / output_name) {
  make_directory(frames);
  for (int index = 0; index < animation.frame_count; ++index) {
    write_png_rgba(frame_file(frames, index), animation.width, animation.height, paint(index));
  }
}

std::string timeless_lines(const std::string& out) {
  std::istringstream lines(out);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    const bool progress = line.rfind("progress=", 0) == 0;
    const std::size_t slash = line.find('/');
    const bool last = progress && line.substr(9, slash - 9) == line.substr(slash + 1);
    if (!progress || last) kept += line + "\n";
  }
  return kept;
}

}  // namespace test_support
