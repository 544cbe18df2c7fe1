// libFuzzer target: an argument vector (the input split at NUL bytes) through parse_options. Each
// vector gives a record that passes every check, or fails with a runtime error; any other outcome
// is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/parse_options.h"

namespace {

bool within(std::int32_t value, std::int32_t low, std::int32_t high) {
  return value >= low && value <= high;
}

// From one frame a minute to 120 a second, in lowest terms.
bool valid_rate(const FrameRate& rate) {
  return rate.frames >= 1 && rate.seconds >= 1 &&
         static_cast<std::int64_t>(rate.frames) * 60 >= rate.seconds &&
         rate.frames <= static_cast<std::int64_t>(rate.seconds) * 120 &&
         std::gcd(rate.frames, rate.seconds) == 1;
}

// What the record promises to every encoder.
bool valid(const Options& options) {
  const bool video = options.format == "mp4" || options.format == "webm";
  // The frames come from exactly one place: a folder, or standard input.
  const bool one_source =
      options.frames_dir.empty() == (options.frames_stdin != Options::FrameStream::kNone);
  return (video || options.format == "webp") && one_source && !options.output.empty() &&
         within(options.width, 1, 16000) && within(options.height, 1, 16000) &&
         valid_rate(options.fps) && within(options.frame_count, 1, 36000) &&
         (!video || (options.width % 2 == 0 && options.height % 2 == 0)) &&
         (options.quality == "high" || options.quality == "balanced" ||
          options.quality == "compact") &&
         options.threads >= 0 &&
         (options.read_ahead >= 0 || options.read_ahead == Options::kReadAheadAuto);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"tovrin_video_encoder"};
  arguments.emplace_back();
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  try {
    if (!valid(parse_options(static_cast<int>(arguments.size()), argv.data()))) std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
