#include "frames/frame_feed.h"

#include <algorithm>
#include <system_error>

#include "core/failure.h"
#include "frames/png_reader.h"
#include "platform/services.h"
#include "platform/usable_cpus.h"

int read_ahead_frames(const Options& options) {
  int wanted = options.read_ahead;
  if (wanted == Options::kReadAheadAuto) {
    const int cpus = platform::usable_cpu_count();
    const int run_cpus =
        options.threads > 0 ? std::min(cpus, static_cast<int>(options.threads)) : cpus;
    wanted = std::min(run_cpus - 1, kMostFramesAutoReadsAhead);
  }
  const std::size_t frame_bytes =
      static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.height) * 4;
  const auto held = static_cast<int>(
      std::min<std::size_t>(kReadAheadBytes / frame_bytes, static_cast<std::size_t>(wanted)));
  return std::min(held, static_cast<int>(options.frame_count) - 1);
}

FrameFeed::FrameFeed(const platform::ImagingFactory& reader, FrameSource& source,
                     const Options& options)
    : reader_(reader), source_(source), options_(options) {
  const int ahead = read_ahead_frames(options);
  slots_.resize(static_cast<std::size_t>(ahead) + 1);
  // Reserved before any reader starts: a failed allocation then leaves no thread to join.
  readers_.reserve(static_cast<std::size_t>(ahead));
  for (int started = 0; started < ahead; ++started) {
    try {
      readers_.emplace_back(&FrameFeed::run_reader, this);
    } catch (const std::system_error&) {
      break;  // the readers that started will do; with none, frames are read as without them
    }
  }
  if (readers_.empty()) slots_.resize(1);
}

FrameFeed::~FrameFeed() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  freed_.notify_all();
  for (std::thread& reader : readers_) reader.join();
}

std::vector<std::uint8_t>& FrameFeed::frame(std::int32_t index) {
  if (readers_.empty()) {
    FrameData& data = slots_.front().data;
    source_.take(index, data);
    source_.make_pixels(reader_, index, data);
    return data.pixels;
  }
  Slot& slot = slots_[static_cast<std::size_t>(index) % slots_.size()];
  std::unique_lock lock(mutex_);
  // Asking for frame i is done with frame i - 1: its slot takes the next frame.
  asked_ = index;
  freed_.notify_all();
  read_.wait(lock, [&] { return slot.index == index; });
  if (slot.failure) std::rethrow_exception(slot.failure);
  return slot.data.pixels;
}

// The bytes of frame i are taken after those of frame i - 1, never beside them. Nothing is taken
// after a frame that failed (the run ends there) nor once the feed stops.
bool FrameFeed::take_in_turn(std::unique_lock<std::mutex>& lock, Slot& slot, std::int32_t index,
                             std::exception_ptr& failure) {
  taken_.wait(lock, [&] { return next_to_take_ == index; });
  const bool wanted = !stopping_ && first_failure_ > index;
  if (wanted && !failure) {
    lock.unlock();
    try {
      source_.take(index, slot.data);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
  }
  if (wanted && failure) first_failure_ = index;
  ++next_to_take_;
  taken_.notify_all();
  return wanted;
}

// Frames start in order; frame i waits for the slot of frame i - slots, which the encoder frees by
// asking for the frame after it. Nothing starts past a frame that failed: the run ends there.
void FrameFeed::read_frames(const platform::ImagingFactory* own_reader,
                            const std::exception_ptr& unable) {
  std::unique_lock lock(mutex_);
  const auto slots = static_cast<std::int32_t>(slots_.size());
  const auto finished = [&] {
    return stopping_ || next_to_start_ >= options_.frame_count || next_to_start_ > first_failure_;
  };
  for (;;) {
    freed_.wait(lock, [&] { return finished() || next_to_start_ < asked_ + slots; });
    if (finished()) return;
    const std::int32_t index = next_to_start_++;
    Slot& slot = slots_[static_cast<std::size_t>(index % slots)];
    std::exception_ptr failure = unable;
    if (!take_in_turn(lock, slot, index, failure)) continue;
    lock.unlock();
    if (!failure) {
      try {
        source_.make_pixels(*own_reader, index, slot.data);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    lock.lock();
    slot.failure = failure;
    slot.index = index;
    if (failure) first_failure_ = std::min(first_failure_, index);
    read_.notify_all();
  }
}

// Each reader joins the multithreaded apartment and makes its own imaging factory there, so no
// decoder object is ever shared between threads. Where either fails (the run's own start of both
// succeeded), the frames the reader takes fail with it.
void FrameFeed::run_reader() {
  const platform::Status apartment = platform::start_component_runtime();
  {
    FrameReader own_reader;
    std::exception_ptr unable;
    try {
      check(apartment, "CoInitializeEx");
      own_reader = create_frame_reader();
    } catch (...) {
      unable = std::current_exception();
    }
    read_frames(own_reader.get(), unable);
  }
  if (apartment >= 0) platform::stop_component_runtime();
}
