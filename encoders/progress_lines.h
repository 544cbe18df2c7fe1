#pragma once
// Progress for a host that asked for it: "progress=<frames>/<frame count>" lines on standard
// output, each flushed as it is written, at most about ten a second, counting the frames whose
// encoded data is in the output, so a host reading the pipe line by line can show a bar and the
// time left. The line of the last frame comes once the output is complete, just before the result
// line. When reading a frame fails, a last progress line gives the frames taken before it and
// "failed_frame=<index>" which frame it was. The result or error line still comes last. Without
// the request nothing is written.
//
// The lines never hold the run up: a thread of their own asks how far the output has come and
// writes them, so a host that reads the pipe late, or not until the end, only delays the lines.
// The last progress line and failed_frame are written on the run's thread: the run waits for
// standard output to take them, as it does for the result line.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/options.h"

// Held while lines go to standard output. The lines of a cancel, written on another thread, take
// it for good, so no progress line follows them.
std::mutex& line_output_lock();

class ProgressLines {
 public:
  // How many frames' encoded data is in the output, given how many frames went to the codec;
  // asked on the lines' own thread while the run goes on.
  using FramesInOutput = std::function<std::int32_t(std::int32_t taken)>;

  ProgressLines(const Options& options, FramesInOutput frames_in_output);
  // Waits for a line being written; writes nothing more.
  ~ProgressLines();
  ProgressLines(const ProgressLines&) = delete;
  ProgressLines& operator=(const ProgressLines&) = delete;

  // Called once a frame has gone to the codec; `taken` counts frames from 1.
  void frame_taken(std::int32_t taken);

  // Called when reading frame `index` (counted from 0) failed, before the failure is reported.
  void frame_failed(std::int32_t index);

  // Called once the output is complete: the line of the last frame.
  void finished();

 private:
  // The frames in the output short of the last one, whose line waits for the output's end.
  std::int32_t frames_so_far() const;
  // Writes the line of the frames so far, if it says more than the last one.
  void write_if_further();
  void run_writer();
  // Stops the lines' thread once it has written what it is writing; the run's thread writes the
  // rest.
  void stop_writer();

  bool enabled_;
  std::int32_t frame_count_;
  FramesInOutput frames_in_output_;
  std::atomic<std::int32_t> taken_{0};
  std::int32_t last_written_ = 0;                      // the thread that writes owns it
  std::chrono::steady_clock::time_point next_line_{};  // where there is no thread of lines
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::thread writer_;  // none without the request, or where no thread could start
};
