#include "frames/frame_path.h"

#include <algorithm>
#include <string>

namespace {

// On POSIX the separator is '/'; a back-slash is an ordinary file-name character.
constexpr char kSeparator = '/';

int digit_count(std::int64_t value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

platform::NativeString frame_path(const Options& options, std::int32_t index) {
  const int width = std::max(5, digit_count(options.frame_count));
  std::string number = std::to_string(index);
  if (static_cast<int>(number.size()) < width) number.insert(0, width - number.size(), '0');

  platform::NativeString path = options.frames_dir;
  if (!path.empty() && path.back() != kSeparator) path += kSeparator;
  path += "frame_";
  path += number;
  path += ".png";
  return path;
}
