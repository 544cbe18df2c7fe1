#include "encoders/progress_lines.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <system_error>
#include <utility>

namespace {

constexpr std::chrono::milliseconds kLineInterval{100};

// A host that stopped reading makes the write fail; progress is advisory, so the run goes on.
void write_lines(const std::string& lines) {
  const std::lock_guard lock(line_output_lock());
  std::cout << lines << std::flush;
}

std::string progress_line(std::int32_t done, std::int32_t count) {
  return "progress=" + std::to_string(done) + "/" + std::to_string(count) + "\n";
}

}  // namespace

std::mutex& line_output_lock() {
  static std::mutex lock;
  return lock;
}

ProgressLines::ProgressLines(const Options& options, FramesInOutput frames_in_output)
    : enabled_(options.progress_lines),
      frame_count_(options.frame_count),
      frames_in_output_(std::move(frames_in_output)) {
  if (!enabled_) return;
  try {
    writer_ = std::thread(&ProgressLines::run_writer, this);
  } catch (const std::system_error&) {
    // Without a thread of their own, the lines are written as frames are taken.
  }
}

ProgressLines::~ProgressLines() { stop_writer(); }

std::int32_t ProgressLines::frames_so_far() const {
  const std::int32_t taken = taken_.load(std::memory_order_relaxed);
  return std::min({frames_in_output_(taken), taken, frame_count_ - 1});
}

void ProgressLines::write_if_further() {
  const std::int32_t done = frames_so_far();
  if (done <= last_written_) return;
  write_lines(progress_line(done, frame_count_));
  last_written_ = done;
}

void ProgressLines::run_writer() {
  std::unique_lock lock(mutex_);
  while (!changed_.wait_for(lock, kLineInterval, [&] { return stopping_; })) {
    lock.unlock();
    write_if_further();
    lock.lock();
  }
}

void ProgressLines::stop_writer() {
  if (!writer_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void ProgressLines::frame_taken(std::int32_t taken) {
  if (!enabled_) return;
  taken_.store(taken, std::memory_order_relaxed);
  if (writer_.joinable()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_line_) return;
  next_line_ = now + kLineInterval;
  write_if_further();
}

void ProgressLines::frame_failed(std::int32_t index) {
  if (!enabled_) return;
  stop_writer();
  // The frames before it were all taken, though the last line may say fewer; with none taken
  // there is nothing to say.
  std::string lines;
  if (index != last_written_) lines = progress_line(index, frame_count_);
  write_lines(lines + "failed_frame=" + std::to_string(index) + "\n");
}

void ProgressLines::finished() {
  if (!enabled_) return;
  stop_writer();
  write_lines(progress_line(frame_count_, frame_count_));
}
