#include "tests/support/frame_reads.h"

#include "frames/png_reader.h"
#include "tests/support/failure_of.h"
#include "tests/support/native_text.h"

namespace test_support {

std::vector<std::uint8_t> read_frame(const std::string& path, int width, int height) {
  const FrameReader reader = create_frame_reader();
  std::vector<std::uint8_t> pixels;
  read_png_bgra(*reader, native(path), width, height, pixels);
  return pixels;
}

std::string read_failure(const std::string& path, int width, int height) {
  const Failure failure = failure_of([&] { read_frame(path, width, height); });
  if (failure.raised && !failure.status) return "(not an HResultError) " + failure.message;
  return failure.message;
}

}  // namespace test_support
