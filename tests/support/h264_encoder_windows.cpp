#include "tests/support/encoder_run.h"

namespace test_support {

// Whether the program can encode an MP4 here, found by letting it try once on a tiny animation.
// A registered H.264 encoder is not enough: Wine 10 lists one, yet its sink writer cannot take
// RGB32 frames.
bool h264_encoder_available() {
  static const bool available = [] {
    const Animation animation{16, 12, 10, 1, "balanced"};
    const Workspace workspace(animation, example_painter(animation), "probe.mp4");
    return run_encoder("mp4", animation, workspace.frames, workspace.output).exit_code == 0;
  }();
  return available;
}

}  // namespace test_support
