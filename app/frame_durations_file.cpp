#include "app/frame_durations_file.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr std::int32_t kLongestMs = 60000;
// "60000\r\n": no file of valid lines is longer than this per frame, so a larger one need not be
// read to be refused.
constexpr std::size_t kLongestLine = 7;

[[noreturn]] void refuse_lines() {
  throw std::runtime_error(
      "The frame durations file must hold one whole number of milliseconds per frame.");
}

[[noreturn]] void refuse_file() {
  throw std::runtime_error("The frame durations file could not be read.");
}

std::string read_bounded(const platform::NativeString& path, std::size_t most) {
  // A folder opens on some systems and then reads as nothing.
  std::error_code error;
  if (std::filesystem::is_directory(std::filesystem::path(path), error)) refuse_file();
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  std::string text(most + 1, '\0');
  if (file) file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Stopping short of the buffer is the end of the file; anything else is a failed read.
  if (!file && (file.bad() || !file.eof())) refuse_file();
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

std::int32_t milliseconds_of(const std::string& line) {
  if (line.empty() || line.size() > 5) refuse_lines();
  std::int32_t value = 0;
  for (const char digit : line) {
    if (digit < '0' || digit > '9') refuse_lines();
    value = value * 10 + (digit - '0');
  }
  if (value < 1 || value > kLongestMs) refuse_lines();
  return value;
}

}  // namespace

std::vector<std::int32_t> read_frame_durations(const platform::NativeString& path,
                                               std::int32_t frame_count) {
  const std::size_t most = static_cast<std::size_t>(frame_count) * kLongestLine;
  const std::string text = read_bounded(path, most);
  if (text.size() > most) refuse_lines();
  std::vector<std::int32_t> durations;
  durations.reserve(static_cast<std::size_t>(frame_count));
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\n', begin);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    if (end > begin && text[end - 1] == '\r' && end < text.size()) --end;
    if (durations.size() == static_cast<std::size_t>(frame_count)) refuse_lines();
    durations.push_back(milliseconds_of(text.substr(begin, end - begin)));
    begin = next;
  }
  if (durations.size() != static_cast<std::size_t>(frame_count)) refuse_lines();
  return durations;
}
