#pragma once
// Encodes frames on a thread of its own, as the media framework does behind its sink writer, so
// the caller can read and prepare the next frame while the current one is converted and encoded.
// At most one frame waits while another is being encoded, which bounds the memory held.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/status.h"
#include "platform/media_sample.h"
#include "platform/posix/media/h264_mp4_output.h"

namespace platform {

class EncodeWorker {
 public:
  // Starts the thread; `output` must outlive the worker.
  explicit EncodeWorker(H264Mp4Output& output);
  EncodeWorker(const EncodeWorker&) = delete;
  EncodeWorker& operator=(const EncodeWorker&) = delete;
  // Drops the frames still waiting and stops the thread.
  ~EncodeWorker();

  // Queues one frame, waiting while another is already queued. Returns the failure of an earlier
  // frame, if one failed; nothing more is encoded after a failure.
  Status push(std::shared_ptr<const MediaBuffer> frame, std::int64_t time, std::int64_t duration);
  // Queues sound samples (16-bit PCM), encoded in turn with the frames, as the file interleaves
  // them.
  Status push_audio(std::shared_ptr<const MediaBuffer> samples, std::size_t frames);
  // Waits until every queued frame is encoded and stops the thread; returns the first failure.
  Status drain();

 private:
  struct Pending {
    std::shared_ptr<const MediaBuffer> frame;
    std::int64_t time = 0;
    std::int64_t duration = 0;
    std::size_t audio_frames = 0;  // sound samples, not a frame, where not 0
  };
  Status queue(Pending pending);
  void run();
  void stop();

  H264Mp4Output& output_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Pending> queue_;
  Status failure_ = kOk;
  bool stopping_ = false;
  std::thread thread_;  // last, so it starts once everything it uses exists
};

}  // namespace platform
