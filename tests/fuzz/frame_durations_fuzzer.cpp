// libFuzzer target: a frame durations file through read_frame_durations, as --frame-durations
// reads it. The first byte is the frame count (1 to 256), the rest the file. The reader must
// return exactly what a plain reading of the rules gives (every line, LF or CRLF ended, the last
// one maybe without, a whole number of milliseconds from 1 to 60000 in digits only, one per
// frame), or fail with the one line the rules give. Anything else is a finding, told on standard
// error before the target stops.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/frame_durations_file.h"
#include "tests/fuzz/frame_outcome.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "Finding: %s\n", what);
  __builtin_trap();
}

// The durations the rules give, or nothing where they refuse the file.
std::optional<std::vector<std::int32_t>> by_the_rules(const std::string& text, std::size_t count) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n') {
      line += text[at];
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  if (lines.size() != count) return std::nullopt;
  std::vector<std::int32_t> durations;
  for (const std::string& each : lines) {
    if (each.empty() || each.size() > 5) return std::nullopt;
    std::int32_t value = 0;
    for (const char digit : each) {
      if (digit < '0' || digit > '9') return std::nullopt;
      value = value * 10 + (digit - '0');
    }
    if (value < 1 || value > 60000) return std::nullopt;
    durations.push_back(value);
  }
  return durations;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int32_t count = data[0] + 1;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static fuzz_frames::InputFile file;
  const std::string& path =
      file.hold({fuzz_frames::Bytes(text.begin(), text.end()), 0, fuzz_frames::Bytes()});
  const std::optional<std::vector<std::int32_t>> expected =
      by_the_rules(text, static_cast<std::size_t>(count));
  try {
    const std::vector<std::int32_t> read = read_frame_durations(path, count);
    if (!expected || read != *expected) finding("durations that the rules do not give");
  } catch (const std::runtime_error& failure) {
    if (expected) finding("a file of good lines refused");
    if (std::string(failure.what()) !=
        "The frame durations file must hold one whole number of milliseconds per frame.") {
      finding("another line than the rules' for bad lines");
    }
  }
  return 0;
}
