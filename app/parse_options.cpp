#include "app/parse_options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using platform::NativeString;
using ArgumentMap = std::map<NativeString, NativeString>;

NativeString required(const ArgumentMap& arguments, const char* option) {
  const auto found = arguments.find(option);
  if (found == arguments.end() || found->second.empty()) {
    throw std::runtime_error("Missing required encoder argument.");
  }
  return found->second;
}

// Parses like strtol in base 10: leading white space, one optional sign, digits.
std::int32_t positive_integer(const NativeString& text, const char* name) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    throw std::runtime_error(std::string(name) + " must be an integer.");
  }
  if (static_cast<std::size_t>(end - begin) != text.size() || value <= 0) {
    throw std::runtime_error(std::string(name) + " must be positive.");
  }
  return static_cast<std::int32_t>(value);
}

bool is_one_of(const NativeString& value, std::initializer_list<const char*> choices) {
  for (const char* choice : choices) {
    if (value == choice) return true;
  }
  return false;
}

}  // namespace

Options parse_options(int argc, const char* const* argv) {
  ArgumentMap arguments;
  for (int i = 1; i < argc; i += 2) {
    const NativeString name = argv[i];
    if (name.rfind("--", 0) != 0 || i + 1 >= argc) {
      throw std::runtime_error("Expected --name value arguments.");
    }
    arguments[name] = argv[i + 1];
  }

  Options options;
  options.format = required(arguments, "--format");
  options.frames_dir = required(arguments, "--frames-dir");
  options.output = required(arguments, "--output");
  options.width = positive_integer(required(arguments, "--width"), "width");
  options.height = positive_integer(required(arguments, "--height"), "height");
  options.fps = positive_integer(required(arguments, "--fps"), "fps");
  options.frame_count = positive_integer(required(arguments, "--frame-count"), "frame-count");
  if (const auto quality = arguments.find("--quality"); quality != arguments.end()) {
    options.quality = quality->second;
  }

  if (!is_one_of(options.format, {"mp4", "webp", "webm"})) {
    throw std::runtime_error("format must be mp4, webp, or webm.");
  }
  if (options.format != "webp" && (options.width % 2 != 0 || options.height % 2 != 0)) {
    throw std::runtime_error("MP4 and WebM width and height must be even.");
  }
  if (options.width > 16000 || options.height > 16000) {
    throw std::runtime_error("MP4 dimensions exceed the Tovrin limit.");
  }
  if (options.fps > 120 || options.frame_count > 36000) {
    throw std::runtime_error("MP4 frame rate or frame count exceeds the Tovrin limit.");
  }
  if (!is_one_of(options.quality, {"high", "balanced", "compact"})) options.quality = "balanced";
  if (const auto progress = arguments.find("--progress"); progress != arguments.end()) {
    options.progress_lines = progress->second == "lines";
  }
  return options;
}
