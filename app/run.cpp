#include "app/run.h"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/frame_durations_file.h"
#include "app/parse_options.h"
#include "app/run_end.h"
#include "app/version.h"
#include "core/failure.h"
#include "encoders/frame_as_output.h"
#include "encoders/frame_times.h"
#include "encoders/mp4_encoder.h"
#include "encoders/output_target.h"
#include "encoders/webm_encoder.h"
#include "encoders/webp_encoder.h"
#include "platform/frame_memory.h"
#include "platform/media_sink.h"
#include "platform/output_claim.h"
#include "platform/services.h"
#include "platform/standard_streams.h"

namespace {

using platform::NativeChar;

constexpr const NativeChar* kVersion = NATIVE_TEXT("Tovrin Native Motion Encoder " TOVRIN_VERSION);

// Holds both platform services once they have started; stops them in reverse order.
class ServicesScope {
 public:
  ServicesScope() = default;
  ServicesScope(const ServicesScope&) = delete;
  ServicesScope& operator=(const ServicesScope&) = delete;
  ~ServicesScope() {
    platform::stop_media_framework();
    platform::stop_component_runtime();
  }
};

// Runs `step`; a plain failure that it raises (one with a fixed message and no cause of its own)
// goes on as a failure of `kind`.
template <class Step>
auto naming_cause(ErrorKind kind, Step&& step) {
  try {
    return step();
  } catch (const Failure&) {
    throw;
  } catch (const std::runtime_error& failure) {
    throw Failure(kind, failure.what());
  }
}

// What the command line names but does not hold: the frames' durations, read before anything is
// touched, and the animation's length as the WebP's time line must hold it.
Options complete(Options options) {
  if (options.frame_durations_file) {
    options.frame_durations_ms = naming_cause(ErrorKind::kDurationsFile, [&] {
      return read_frame_durations(*options.frame_durations_file, options.frame_count);
    });
  }
  if (options.format == NATIVE_TEXT("webp") && !webp_times_fit(options)) {
    throw Failure(ErrorKind::kArguments, "MP4 frame rate or frame count exceeds the Tovrin limit.");
  }
  return options;
}

void encode(const Options& options) {
  // The last check before anything starts: a terminal would wait for frames no one types.
  if (options.frames_stdin != Options::FrameStream::kNone &&
      platform::standard_input_is_terminal()) {
    throw Failure(ErrorKind::kFrameStreamMissing,
                  "Standard input is a terminal, not a frame stream.");
  }
  check(platform::start_component_runtime(), "CoInitializeEx");
  check(platform::start_media_framework(), "MFStartup");
  const ServicesScope services;
  platform::reuse_freed_frame_memory();
  refuse_frame_as_output(options);
  // Held until the run ends: a second run to this output is refused even before its file exists.
  platform::OutputClaim claim;
  if (!claim.take(options.output)) {
    throw Failure(ErrorKind::kOutputBusy, "The existing animation output could not be replaced.");
  }
  OutputTarget target(options);
  const CancelScope cancel_scope(target);
  if (options.format == NATIVE_TEXT("webp")) {
    encode_webp(options, target);
  } else if (options.format == NATIVE_TEXT("webm")) {
    encode_webm(options, target);
  } else {
    encode_mp4(options, target);
  }
  // The file takes the output's place and the result line names it, before a cancel or neither.
  report_run_end([&] {
    target.commit();
    std::cout << "encoded_frames=" << options.frame_count
              << " output=" << platform::result_line_path(options.output) << "\n";
  });
}

// The formats this installation can write now; MP4 where an H.264 encoder is there, asked with
// the platform's services started as a run starts them.
std::string writable_formats() {
  bool mp4 = false;
  if (platform::start_component_runtime() >= 0) {
    if (platform::start_media_framework() >= 0) {
      mp4 = platform::h264_encoder_available();
      platform::stop_media_framework();
    }
    platform::stop_component_runtime();
  }
  return mp4 ? "webp,webm,mp4" : "webp,webm";
}

}  // namespace

int run(int argc, const NativeChar* const* argv) {
  platform::survive_closed_streams();
  if (argc == 2 && std::basic_string_view<NativeChar>(argv[1]) == NATIVE_TEXT("--version")) {
    platform::native_out() << kVersion << NATIVE_TEXT("\n");
    return 0;
  }
  if (argc == 2 && std::basic_string_view<NativeChar>(argv[1]) == NATIVE_TEXT("--formats")) {
    std::cout << "formats=" << writable_formats() << "\n";
    return 0;
  }
  if (argc < 2) {
    platform::native_err()
        << NATIVE_TEXT("Usage: tovrin_video_encoder.exe ")
        << NATIVE_TEXT(
               "--format mp4|webp|webm --frames-dir PATH --output FILE --width N --height N ")
        << NATIVE_TEXT("--fps N --frame-count N --quality high|balanced|compact\n");
    return 2;
  }
  const bool progress_lines = asks_for_progress_lines(argc, argv);
  try {
    const Options options =
        naming_cause(ErrorKind::kArguments, [&] { return parse_options(argc, argv); });
    if (options.replace_when_done) watch_for_cancel(progress_lines);
    encode(complete(options));
    return 0;
  } catch (const std::exception& failure) {
    report_run_end([&] { write_error_lines(failure.what(), cause_of(failure), progress_lines); });
    return 1;
  }
}
