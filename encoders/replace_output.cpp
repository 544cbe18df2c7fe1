#include "encoders/replace_output.h"

#include <cstdint>
#include <stdexcept>

#include "frames/frame_path.h"
#include "platform/files.h"

namespace {

// Compared by identity, so no spelling of the path (relative, "..", links of either kind) hides
// a frame. An output that does not exist cannot be a frame; only one that does costs a query per
// frame path.
bool output_is_a_frame(const Options& options) {
  const auto output = platform::file_identity(options.output);
  if (!output) return false;
  for (std::int32_t index = 0; index < options.frame_count; ++index) {
    if (platform::file_identity(frame_path(options, index)) == output) return true;
  }
  return false;
}

}  // namespace

void replace_output(const Options& options) {
  if (output_is_a_frame(options)) throw std::runtime_error("The output file is one of the frames.");
  if (!platform::entry_exists(options.output)) return;
  if (platform::delete_file(options.output)) return;
  throw std::runtime_error("The existing animation output could not be replaced.");
}
