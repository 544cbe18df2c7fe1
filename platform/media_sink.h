#pragma once
// The media framework's sink writer with its H.264 encoder and MPEG-4 file sink: one stream,
// described by an H.264 output type and an RGB32 input type, fed with RGB32 samples and finalized
// into an MP4 file. Each operation returns a status; what the writer refuses comes back negative.
// The POSIX writer tags the stream as BT.601 limited range with BT.709 primaries and transfer, the
// colours of its own conversion of the sRGB frames; on Windows the framework converts and
// describes the colours as it does by default.
#include <cstdint>
#include <memory>

#include "core/native_string.h"
#include "core/status.h"
#include "platform/media_sample.h"
#include "platform/media_types.h"

namespace platform {

class SinkWriter {
 public:
  ~SinkWriter();

  // The POSIX writer takes one stream only and refuses a type that is not H.264 video of an even
  // size with a positive frame rate and bit rate.
  Status add_stream(const MediaType& output_type, std::uint32_t& stream_index);
  // Opens the encoder. The POSIX writer refuses a type that is not top-down RGB32 of the output's
  // size and frame rate.
  Status set_input_media_type(std::uint32_t stream_index, const MediaType& input_type);
  Status begin_writing();
  // The sample's buffer holds exactly one frame; its time picks the frame's place. The frame is
  // encoded on the writer's own thread, which keeps the buffer until then; a failure there comes
  // back from a later call.
  Status write_sample(std::uint32_t stream_index, const Sample& sample);
  // Encodes what is still pending, completes the file and closes it. Without it the file is
  // left as it is.
  Status finalize();
  // How many samples of the stream the file holds so far, as the media sink counts the samples it
  // has processed. May be asked from another thread while the writer works, until it is destroyed.
  Status samples_in_file(std::uint32_t stream_index, std::uint64_t& count);

  struct State;

 private:
  friend Status create_sink_writer_from_url(const NativeString&, const Attributes*,
                                            std::unique_ptr<SinkWriter>&);
  explicit SinkWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// On Windows the framework picks the container from the name and may create the file later. The
// POSIX writer creates the output file right away, so a path that cannot be written fails here,
// and the file is MP4 whatever its name; neither creation attribute changes anything there: there
// is no hardware encoder to allow, and throttling stays on in a minimal form (a caller more than
// one frame ahead of the encoder waits), which keeps memory bounded.
Status create_sink_writer_from_url(const NativeString& url, const Attributes* attributes,
                                   std::unique_ptr<SinkWriter>& writer);

// Whether this installation can write MP4 now: on POSIX the H.264 module is there and loads; on
// Windows an H.264 encoder is registered with Media Foundation, whose services have started.
bool h264_encoder_available();

}  // namespace platform
