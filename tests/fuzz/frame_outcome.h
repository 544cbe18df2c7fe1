#pragma once
// What the PNG fuzz targets share: a frame file held in memory and opened by path, as the program
// opens a frame, and a read's outcome, the frame or the failure's message. A read may fail with a
// platform status or the size message; any other failure, or a frame of another size than asked
// for, is a finding, and the target stops.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"

namespace fuzz_frames {

using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kSizeMismatch =
    "A PNG frame does not match the requested animation dimensions.";
// Frames up to this many pixels are decoded; a larger declared size is asked for as 1 x 1, which
// fails the size check before any pixel memory is taken.
inline constexpr std::uint64_t kMaxPixels = 1u << 22;

inline std::uint32_t be32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// The size the header declares (bytes 16 to 23), so that the read goes on to the pixels.
inline std::pair<std::int32_t, std::int32_t> requested_size(const std::uint8_t* file,
                                                            std::size_t size) {
  if (size < 24) return {1, 1};
  const std::uint32_t width = be32(file + 16);
  const std::uint32_t height = be32(file + 20);
  if (width == 0 || height == 0 || std::uint64_t{width} * height > kMaxPixels) return {1, 1};
  return {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

// A file as a head, a run of zeros and a tail.
struct FileImage {
  Bytes head;
  std::size_t zeros = 0;
  Bytes tail;
};

// A regular file in memory, opened by path as the encoder opens a frame.
class InputFile {
 public:
  InputFile() : fd_(memfd_create("frame", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  // The zeros come from extending the file, not from writing them.
  const std::string& hold(const FileImage& image) {
    const auto tail_offset = static_cast<off_t>(image.head.size() + image.zeros);
    if (ftruncate(fd_, 0) != 0 || !write_at(image.head, 0) || ftruncate(fd_, tail_offset) != 0 ||
        !write_at(image.tail, tail_offset)) {
      std::abort();
    }
    return path_;
  }

 private:
  bool write_at(const Bytes& bytes, off_t offset) {
    return bytes.empty() ||
           pwrite(fd_, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
  }

  int fd_;
  std::string path_;
};

// How a read ended: the frame, or the failure's message.
struct Outcome {
  Bytes pixels;
  std::string failure;
  bool operator==(const Outcome&) const = default;
};

// The outcome of `read(pixels)`, asked for a frame of width x height.
template <typename Read>
Outcome outcome_of(std::int32_t width, std::int32_t height, Read read) {
  Outcome outcome;
  try {
    read(outcome.pixels);
  } catch (const HResultError& failure) {
    return {{}, failure.what()};
  } catch (const std::runtime_error& failure) {
    if (std::string(failure.what()) != kSizeMismatch) {
      std::fprintf(stderr, "Finding: a read failed with \"%s\"\n", failure.what());
      std::abort();
    }
    return {{}, failure.what()};
  }
  if (outcome.pixels.size() != static_cast<std::size_t>(width) * height * 4) {
    std::fprintf(stderr, "Finding: a frame of %zu bytes\n", outcome.pixels.size());
    std::abort();
  }
  return outcome;
}

}  // namespace fuzz_frames
