#pragma once
// Progress for a host that asked for it: "progress=<frames done>/<frame count>" lines on standard
// output, each flushed as it is written, at most about ten a second and always for the last frame,
// so a host reading the pipe line by line can show a bar. When reading a frame fails, a last
// progress line gives the frames done and "failed_frame=<index>" which frame it was. The result or
// error line still comes last. Without the request nothing is written.
//
// The lines never hold the run up: a thread of their own writes them, and a line that comes while
// the one before is still being written (the host reads the pipe late, or not until the end) is
// left out whole. The last progress line and failed_frame are always written: the run waits for
// standard output to take them, as it does for the result line.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/options.h"

class ProgressLines {
 public:
  explicit ProgressLines(const Options& options);
  // Waits for a line being written; writes nothing more.
  ~ProgressLines();
  ProgressLines(const ProgressLines&) = delete;
  ProgressLines& operator=(const ProgressLines&) = delete;

  // Called once a frame has been handed to the codec; `done` counts frames from 1.
  void frame_done(std::int32_t done);

  // Called when reading frame `index` (counted from 0) failed, before the failure is reported.
  void frame_failed(std::int32_t index);

 private:
  // Hands `lines` to the writer, unless it is still writing; true if it took them.
  bool offer(std::string lines);
  // Writes `lines` on this thread once the writer is done with what it has.
  void write_now(const std::string& lines);
  void run_writer();

  bool enabled_;
  std::int32_t frame_count_;
  std::int32_t last_written_ = 0;  // the count of the last line written or on its way
  std::chrono::steady_clock::time_point next_line_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;
  bool busy_ = false;  // a line is pending or being written
  bool stopping_ = false;
  std::thread writer_;  // none without the request, or where no thread could start
};
