#include "encoders/progress_lines.h"

#include <iostream>
#include <system_error>
#include <utility>

namespace {

constexpr std::chrono::milliseconds kLineInterval{100};

// A host that stopped reading makes the write fail; progress is advisory, so the run goes on.
void write_lines(const std::string& lines) { std::cout << lines << std::flush; }

std::string progress_line(std::int32_t done, std::int32_t count) {
  return "progress=" + std::to_string(done) + "/" + std::to_string(count) + "\n";
}

}  // namespace

ProgressLines::ProgressLines(const Options& options)
    : enabled_(options.progress_lines), frame_count_(options.frame_count) {
  if (!enabled_) return;
  try {
    writer_ = std::thread(&ProgressLines::run_writer, this);
  } catch (const std::system_error&) {
    // Without a thread of their own, the lines are written as they come.
  }
}

ProgressLines::~ProgressLines() {
  if (!writer_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void ProgressLines::run_writer() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;
    const std::string lines = std::exchange(pending_, {});
    lock.unlock();
    write_lines(lines);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

bool ProgressLines::offer(std::string lines) {
  if (!writer_.joinable()) {
    write_lines(lines);
    return true;
  }
  {
    const std::lock_guard lock(mutex_);
    if (busy_) return false;
    busy_ = true;
    pending_ = std::move(lines);
  }
  changed_.notify_all();
  return true;
}

void ProgressLines::write_now(const std::string& lines) {
  if (writer_.joinable()) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    // Held while this thread writes, so the writer takes nothing in between.
    busy_ = true;
  }
  write_lines(lines);
  if (writer_.joinable()) {
    const std::lock_guard lock(mutex_);
    busy_ = false;
  }
}

void ProgressLines::frame_done(std::int32_t done) {
  if (!enabled_) return;
  if (done == frame_count_) {
    write_now(progress_line(done, frame_count_));
    last_written_ = done;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < next_line_ || !offer(progress_line(done, frame_count_))) return;
  next_line_ = now + kLineInterval;
  last_written_ = done;
}

void ProgressLines::frame_failed(std::int32_t index) {
  if (!enabled_) return;
  // The frames before it were all done, though the last line may have been held back; with none
  // done there is nothing to say.
  std::string lines;
  if (index != last_written_) lines = progress_line(index, frame_count_);
  write_now(lines + "failed_frame=" + std::to_string(index) + "\n");
}
