#include "encoders/progress_lines.h"

#include <iostream>

namespace {

constexpr std::chrono::milliseconds kLineInterval{100};

}  // namespace

ProgressLines::ProgressLines(const Options& options)
    : enabled_(options.progress_lines), frame_count_(options.frame_count) {}

void ProgressLines::frame_done(std::int32_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (done != frame_count_ && now < next_line_) return;
  next_line_ = now + kLineInterval;
  // A host that stopped reading makes the write fail; progress is advisory, so the run goes on.
  std::cout << "progress=" << done << "/" << frame_count_ << "\n" << std::flush;
}
