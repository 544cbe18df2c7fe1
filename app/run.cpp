#include "app/run.h"

#include <exception>
#include <iostream>
#include <string_view>

#include "app/parse_options.h"
#include "core/failure.h"
#include "encoders/mp4_encoder.h"
#include "encoders/webm_encoder.h"
#include "encoders/webp_encoder.h"
#include "platform/frame_memory.h"
#include "platform/services.h"

namespace {

constexpr const char* kVersion = "Tovrin Native Motion Encoder 1.1.1";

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

void encode(const Options& options) {
  check(platform::start_component_runtime(), "CoInitializeEx");
  check(platform::start_media_framework(), "MFStartup");
  const ServicesScope services;
  platform::reuse_freed_frame_memory();
  if (options.format == "webp") {
    encode_webp(options);
  } else if (options.format == "webm") {
    encode_webm(options);
  } else {
    encode_mp4(options);
  }
  std::cout << "encoded_frames=" << options.frame_count << " output=" << options.output << "\n";
}

}  // namespace

int run(int argc, const char* const* argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << kVersion << "\n";
    return 0;
  }
  if (argc < 2) {
    std::cerr << "Usage: tovrin_video_encoder.exe "
              << "--format mp4|webp|webm --frames-dir PATH --output FILE --width N --height N "
              << "--fps N --frame-count N --quality high|balanced|compact\n";
    return 2;
  }
  try {
    encode(parse_options(argc, argv));
    return 0;
  } catch (const std::exception& failure) {
    std::cerr << "Tovrin motion encoder error: " << failure.what() << "\n";
    return 1;
  }
}
