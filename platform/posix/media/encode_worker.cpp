#include "platform/posix/media/encode_worker.h"

#include <utility>

#include "platform/posix/media/media_sample_state.h"
#include "platform/posix/status.h"

namespace platform {
namespace {

constexpr std::size_t kMaxQueued = 1;

}  // namespace

EncodeWorker::EncodeWorker(H264Mp4Output& output) : output_(output), thread_([this] { run(); }) {}

EncodeWorker::~EncodeWorker() {
  {
    const std::lock_guard lock(mutex_);
    queue_.clear();
  }
  stop();
}

Status EncodeWorker::push(std::shared_ptr<const MediaBuffer> frame, std::int64_t time,
                          std::int64_t duration) {
  return queue(Pending{std::move(frame), time, duration, 0});
}

Status EncodeWorker::push_audio(std::shared_ptr<const MediaBuffer> samples, std::size_t frames) {
  return queue(Pending{std::move(samples), 0, 0, frames});
}

Status EncodeWorker::queue(Pending pending) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueued || failure_ < 0; });
  if (failure_ < 0) return failure_;
  queue_.push_back(std::move(pending));
  changed_.notify_all();
  return kOk;
}

Status EncodeWorker::drain() {
  stop();
  return failure_;
}

void EncodeWorker::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void EncodeWorker::run() {
  for (;;) {
    Pending pending;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      if (queue_.empty()) return;
      pending = std::move(queue_.front());
      queue_.pop_front();
    }
    changed_.notify_all();
    // An exception must not leave the thread (that would end the process): it becomes the
    // failure of this frame.
    Status status = kOk;
    try {
      const std::uint8_t* bytes = pending.frame->state().bytes.get();
      status = pending.audio_frames != 0
                   ? output_.encode_audio(reinterpret_cast<const std::int16_t*>(bytes),
                                          pending.audio_frames)
                   : output_.encode(bytes, pending.time, pending.duration);
    } catch (...) {
      status = status_from_current_exception();
    }
    if (status < 0) {
      const std::lock_guard lock(mutex_);
      failure_ = status;
      queue_.clear();
      changed_.notify_all();
    }
  }
}

}  // namespace platform
