#include "sound/wav_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/failure.h"

namespace {

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kIeeeFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;
// The rest of the KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT GUIDs after their first two bytes.
constexpr std::uint8_t kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The sample frames read at once.
constexpr std::size_t kBlockFrames = 4096;
// A data chunk whose size is all ones was written by a streaming writer that could not come
// back to fill it in: its samples run to the end of the file.
constexpr std::uint32_t kOpenSize = 0xFFFFFFFF;

[[noreturn]] void refuse() { throw Failure(ErrorKind::kSoundFile, platform::kSoundNotDecoded); }

std::uint16_t le16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}
std::uint32_t le32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Float samples may go past full scale; beyond 18 dB over it a value is damage, not sound, and
// is held there (a value that is no number is silence).
constexpr double kLoudestFloat = 8.0;

float held(double value) {
  return std::isnan(value) ? 0.0f
                           : static_cast<float>(std::clamp(value, -kLoudestFloat, kLoudestFloat));
}

float sample_at(const std::uint8_t* bytes, std::uint32_t size, bool is_float, bool is_unsigned) {
  if (is_float) {
    if (size == 4) {
      float value = 0;
      const std::uint32_t bits = le32(bytes);
      std::memcpy(&value, &bits, 4);
      return held(value);
    }
    const std::uint64_t bits = le32(bytes) | static_cast<std::uint64_t>(le32(bytes + 4)) << 32;
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return held(value);
  }
  if (is_unsigned) return (static_cast<float>(bytes[0]) - 128.0f) / 128.0f;
  // Little-endian two's complement of `size` bytes, sign-extended from the top byte.
  std::int64_t value = static_cast<std::int8_t>(bytes[size - 1]);
  for (std::uint32_t i = size - 1; i-- > 0;) value = value * 256 + bytes[i];
  return static_cast<float>(static_cast<double>(value) / std::ldexp(1.0, 8 * size - 1));
}

}  // namespace

bool WavSound::is_wav(const std::array<std::uint8_t, 12>& start) {
  return std::memcmp(start.data(), "RIFF", 4) == 0 && std::memcmp(start.data() + 8, "WAVE", 4) == 0;
}

WavSound::WavSound(platform::InputFile file, const std::array<std::uint8_t, 12>& riff)
    : file_(std::move(file)) {
  if (!is_wav(riff)) refuse();
  bool have_format = false;
  for (;;) {
    std::uint8_t header[8];
    if (!read_exactly(header, 8)) refuse();
    const std::uint32_t length = le32(header + 4);
    if (std::memcmp(header, "fmt ", 4) == 0) {
      read_format(length);
      have_format = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!have_format || length == 0) refuse();
      data_left_ = length == kOpenSize ? kToTheEnd : length;
      break;
    } else {
      skip(static_cast<std::uint64_t>(length) + (length & 1));
    }
  }
  block_.resize(kBlockFrames * bytes_per_sample_ * static_cast<std::size_t>(channels_));
}

bool WavSound::read_exactly(std::uint8_t* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    platform::Status status = platform::kOk;
    const std::int64_t count = file_.read(data + done, length - done, status);
    if (count < 0) refuse();
    if (count == 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

void WavSound::skip(std::uint64_t length) {
  std::uint8_t discard[4096];
  while (length > 0) {
    const std::size_t step =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof discard));
    if (!read_exactly(discard, step)) refuse();
    length -= step;
  }
}

void WavSound::read_format(std::uint32_t length) {
  if (length < 16) refuse();
  std::uint8_t format[40] = {};
  const std::uint32_t kept = std::min<std::uint32_t>(length, sizeof format);
  if (!read_exactly(format, kept)) refuse();
  skip(static_cast<std::uint64_t>(length - kept) + (length & 1));
  std::uint16_t tag = le16(format);
  const std::uint16_t channels = le16(format + 2);
  const std::uint32_t rate = le32(format + 4);
  const std::uint16_t block_align = le16(format + 12);
  const std::uint16_t bits = le16(format + 14);
  if (tag == kExtensible) {
    if (kept < 40 || le16(format + 16) < 22 ||
        std::memcmp(format + 26, kSubformatTail, sizeof kSubformatTail) != 0) {
      refuse();
    }
    channel_mask_ = le32(format + 20);
    tag = le16(format + 24);
  }
  const bool integer = tag == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool floating = tag == kIeeeFloat && (bits == 32 || bits == 64);
  // From telephone sound to four times studio rates: beyond them no resampler ratio holds.
  if ((!integer && !floating) || channels < 1 || channels > 32 || rate < 8000 || rate > 384000 ||
      block_align != channels * (bits / 8)) {
    refuse();
  }
  encoding_ = floating    ? Encoding::kFloat
              : bits == 8 ? Encoding::kUnsignedInt
                          : Encoding::kSignedInt;
  rate_ = static_cast<std::int32_t>(rate);
  channels_ = channels;
  bytes_per_sample_ = bits / 8u;
}

std::size_t WavSound::read(float* samples, std::size_t frames) {
  const std::size_t frame_bytes = bytes_per_sample_ * static_cast<std::size_t>(channels_);
  std::size_t want = std::min(frames, kBlockFrames) * frame_bytes;
  if (data_left_ != kToTheEnd)
    want = static_cast<std::size_t>(
        std::min<std::uint64_t>(want, data_left_ / frame_bytes * frame_bytes));
  if (want == 0) return 0;
  // A file that ends before the data chunk that its header declares is damaged; one left open
  // ends where its last whole sample frame does.
  std::size_t got = 0;
  while (got < want) {
    platform::Status status = platform::kOk;
    const std::int64_t count = file_.read(block_.data() + got, want - got, status);
    if (count < 0) refuse();
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  if (got < want && data_left_ != kToTheEnd) refuse();
  if (data_left_ != kToTheEnd) data_left_ -= got;
  const std::size_t whole = got / frame_bytes;
  const bool is_float = encoding_ == Encoding::kFloat;
  const bool is_unsigned = encoding_ == Encoding::kUnsignedInt;
  const std::size_t count = whole * static_cast<std::size_t>(channels_);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] =
        sample_at(block_.data() + i * bytes_per_sample_, bytes_per_sample_, is_float, is_unsigned);
  }
  if (data_left_ == kToTheEnd && got < want) data_left_ = 0;
  return whole;
}
