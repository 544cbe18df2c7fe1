#include "encoders/frame_as_output.h"

#include <cstdint>
#include <stdexcept>

#include "core/failure.h"
#include "frames/frame_path.h"
#include "platform/files.h"
#include "platform/standard_streams.h"

// An output that does not exist cannot be a frame; only one that does costs a query per frame
// path. Frames on standard input may come from a file too: replacing it would lose them.
void refuse_frame_as_output(const Options& options) {
  const auto output = platform::file_identity(options.output);
  if (!output) return;
  if (options.frames_stdin != Options::FrameStream::kNone) {
    if (platform::standard_input_identity() == output) {
      throw Failure(ErrorKind::kOutputIsFrame, "The output file is one of the frames.");
    }
    return;
  }
  for (std::int32_t index = 0; index < options.frame_count; ++index) {
    if (platform::file_identity(frame_path(options, index)) == output) {
      throw Failure(ErrorKind::kOutputIsFrame, "The output file is one of the frames.");
    }
  }
}
