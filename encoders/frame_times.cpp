#include "encoders/frame_times.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMediaUnitsPerSecond = 10000000;
constexpr std::int64_t kNsPerSecond = 1000000000;
constexpr std::uint64_t kNsPerMs = 1000000;
// Tenths of a millisecond, for rates that are not whole.
constexpr std::uint64_t kNsPerFineTimecode = 100000;

__extension__ using Uint128 = unsigned __int128;

}  // namespace

FrameTimes::FrameTimes(const Options& options)
    : rate_(options.fps),
      frame_count_(options.frame_count),
      durations_(options.frame_durations_ms) {
  if (durations_.empty()) return;
  durations_ms_before_.reserve(durations_.size() + 1);
  std::int64_t sum = 0;
  for (const std::int32_t duration : durations_) {
    durations_ms_before_.push_back(sum);
    sum += duration;
  }
  durations_ms_before_.push_back(sum);
}

std::int64_t FrameTimes::on_rate(std::int64_t index, std::int64_t units_per_second) const {
  // 36000 frames × 2^31 seconds × 10^9 units needs more than 64 bits.
  const Uint128 scaled = static_cast<Uint128>(index) * static_cast<Uint128>(rate_.seconds) *
                         static_cast<Uint128>(units_per_second);
  const auto frames = static_cast<Uint128>(rate_.frames);
  return static_cast<std::int64_t>((2 * scaled + frames) / (2 * frames));
}

std::int64_t FrameTimes::milliseconds(std::int32_t index) const {
  return timed_one_by_one() ? ms_before(index) : on_rate(index, kMsPerSecond);
}

std::int64_t FrameTimes::media_time(std::int32_t index) const {
  if (timed_one_by_one()) return ms_before(index) * (kMediaUnitsPerSecond / kMsPerSecond);
  if (rate_.seconds == 1) return index * (kMediaUnitsPerSecond / rate_.frames);
  return on_rate(index, kMediaUnitsPerSecond);
}

std::int64_t FrameTimes::media_duration(std::int32_t index) const {
  if (!timed_one_by_one() && rate_.seconds == 1) return kMediaUnitsPerSecond / rate_.frames;
  return media_time(index + 1) - media_time(index);
}

std::uint64_t FrameTimes::webm_timecode_scale() const {
  return timed_one_by_one() || rate_.seconds == 1 ? kNsPerMs : kNsPerFineTimecode;
}

std::uint64_t FrameTimes::block_time_ns(std::int32_t index) const {
  if (timed_one_by_one()) return static_cast<std::uint64_t>(ms_before(index)) * kNsPerMs;
  if (rate_.seconds == 1) return static_cast<std::uint64_t>(on_rate(index, kNsPerSecond));
  const auto units_per_second = static_cast<std::int64_t>(kNsPerSecond / kNsPerFineTimecode);
  return static_cast<std::uint64_t>(on_rate(index, units_per_second)) * kNsPerFineTimecode;
}

std::uint64_t FrameTimes::default_duration_ns() const {
  return timed_one_by_one() ? 0 : static_cast<std::uint64_t>(on_rate(1, kNsPerSecond));
}

double FrameTimes::segment_duration() const {
  // Whole rates end on the WebP's millisecond; other rates exactly, as the time codes count.
  if (timed_one_by_one() || rate_.seconds == 1) {
    return static_cast<double>(milliseconds(frame_count_)) * static_cast<double>(kNsPerMs) /
           static_cast<double>(webm_timecode_scale());
  }
  const double units_per_second =
      static_cast<double>(kNsPerSecond) / static_cast<double>(webm_timecode_scale());
  return static_cast<double>(frame_count_) * static_cast<double>(rate_.seconds) * units_per_second /
         static_cast<double>(rate_.frames);
}

FrameRate FrameTimes::codec_ticks_per_second() const {
  return timed_one_by_one() ? FrameRate{static_cast<std::int32_t>(kMsPerSecond), 1} : rate_;
}

std::int64_t FrameTimes::codec_time(std::int32_t index) const {
  return timed_one_by_one() ? ms_before(index) : index;
}

std::int64_t FrameTimes::codec_duration(std::int32_t index) const {
  return timed_one_by_one() ? durations_[static_cast<std::size_t>(index)] : 1;
}

std::uint64_t FrameTimes::block_time_ns_at(std::int64_t codec_time) const {
  if (timed_one_by_one()) return static_cast<std::uint64_t>(codec_time) * kNsPerMs;
  return block_time_ns(static_cast<std::int32_t>(codec_time));
}

std::int64_t FrameTimes::sample_frames(std::int32_t index, std::int32_t rate) const {
  if (timed_one_by_one()) return (ms_before(index) * rate + kMsPerSecond / 2) / kMsPerSecond;
  return on_rate(index, rate);
}

std::uint64_t FrameTimes::block_duration_ns_at(std::int64_t codec_time) const {
  const auto frame =
      std::lower_bound(durations_ms_before_.begin(), durations_ms_before_.end() - 1, codec_time);
  const auto index = static_cast<std::size_t>(frame - durations_ms_before_.begin());
  return index < durations_.size() ? static_cast<std::uint64_t>(durations_[index]) * kNsPerMs : 0;
}

bool webp_times_fit(const Options& options) {
  return FrameTimes(options).milliseconds(options.frame_count) <=
         std::numeric_limits<std::int32_t>::max();
}
