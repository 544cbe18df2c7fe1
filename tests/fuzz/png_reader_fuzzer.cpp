// libFuzzer target: one frame file through the PNG frame reader, that is our chunk reader in front
// of libspng and the decode into BGRA. Every input decodes to a frame of the size its header
// declares, or fails with a status or the size message; anything else is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/failure.h"
#include "frames/png_reader.h"

namespace {

// Frames up to this many pixels are decoded; a larger declared size is asked for as 1 x 1, which
// fails the size check before any pixel memory is taken.
constexpr std::uint64_t kMaxPixels = 1u << 22;

std::uint32_t read_be32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

// The size the header declares (bytes 16 to 23), so that the read goes on to the pixels.
std::pair<std::int32_t, std::int32_t> requested_size(const std::uint8_t* data, std::size_t size) {
  if (size < 24) return {1, 1};
  const std::uint32_t width = read_be32(data + 16);
  const std::uint32_t height = read_be32(data + 20);
  if (width == 0 || height == 0 || std::uint64_t{width} * height > kMaxPixels) return {1, 1};
  return {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

// The input as a regular file in memory, opened by path as the encoder opens a frame.
class InputFile {
 public:
  InputFile() : fd_(memfd_create("frame", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  const std::string& hold(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0 ||
        (size > 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))) {
      std::abort();
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static InputFile file;
  static const FrameReader reader = create_frame_reader();
  const std::string& path = file.hold(data, size);
  const auto [width, height] = requested_size(data, size);
  try {
    const std::vector<std::uint8_t> pixels = read_png_bgra(*reader, path, width, height);
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
      std::abort();
    }
  } catch (const HResultError&) {
  } catch (const std::runtime_error& failure) {
    if (std::string(failure.what()) !=
        "A PNG frame does not match the requested animation dimensions.") {
      std::abort();
    }
  }
  return 0;
}
