/*
 * Builds the path of one numbered frame file, padding the index with zeros to a width shared by
 * the whole run.
 */
#include "frames/frame_path.h"

#include <algorithm>
#include <string>

namespace {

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
  // The width follows the frame count, not the index: with 250 frames index 7 gives
  // frame_00007.png, with 100000 frames frame_000007.png.
  const int width = std::max(5, digit_count(options.frame_count));
  std::string number = std::to_string(index);
  if (static_cast<int>(number.size()) < width) number.insert(0, width - number.size(), '0');

  platform::NativeString path = options.frames_dir;
  // An empty directory gets no separator, so the path stays relative.
  if (!path.empty() && !platform::ends_with_separator(path)) path += platform::kPathSeparator;
  path += NATIVE_TEXT("frame_");
  path.append(number.begin(), number.end());  // ASCII digits, the same in either kind of string
  path += NATIVE_TEXT(".png");
  return path;
}
