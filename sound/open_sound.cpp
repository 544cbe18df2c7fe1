/*
 * Picks a reader by the first 12 bytes of the file, WavSound for a RIFF/WAVE start and the
 * platform's decoder for anything else, and wraps it in PrimedSound. That wrapper reads one block
 * at once, so a file that yields no samples fails inside open_sound; its read then serves this
 * block before passing calls on to the source.
 */
#include "sound/open_sound.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "platform/files.h"
#include "platform/sound_decoder.h"
#include "sound/wav_sound.h"

namespace {

// A file's first samples, read when it is opened, so that a file without any is refused before
// anything else happens; then the rest.
class PrimedSound final : public platform::SoundSource {
 public:
  // source_ is declared before first_, so channels() can already ask it while first_ is being
  // sized.
  explicit PrimedSound(std::unique_ptr<platform::SoundSource> source)
      : source_(std::move(source)), first_(kFirstFrames * static_cast<std::size_t>(channels())) {
    // Cuts the buffer to what arrived: 300 stereo frames leave 600 floats of the 2048. read relies
    // on this size to know where the block ends.
    first_.resize(source_->read(first_.data(), kFirstFrames) *
                  static_cast<std::size_t>(channels()));
    if (first_.empty()) throw Failure(ErrorKind::kSoundFile, platform::kSoundNotDecoded);
  }

  std::int32_t rate() const override { return source_->rate(); }
  std::int32_t channels() const override { return source_->channels(); }
  std::uint32_t channel_mask() const override { return source_->channel_mask(); }
  std::size_t read(float* samples, std::size_t frames) override {
    if (served_ == first_.size()) return source_->read(samples, frames);
    const auto channels = static_cast<std::size_t>(this->channels());
    const std::size_t count = std::min(frames, (first_.size() - served_) / channels);
    std::copy_n(first_.begin() + static_cast<std::ptrdiff_t>(served_), count * channels, samples);
    served_ += count * channels;
    return count;
  }

 private:
  static constexpr std::size_t kFirstFrames = 1024;
  std::unique_ptr<platform::SoundSource> source_;
  std::vector<float> first_;
  std::size_t served_ = 0;
};

std::unique_ptr<platform::SoundSource> decoded_sound(const platform::NativeString& path) {
  platform::Status status = platform::kOk;
  platform::InputFile file = platform::InputFile::open(path, status);
  check(status, "Open sound file", ErrorKind::kSoundFile);
  std::array<std::uint8_t, 12> start{};
  std::size_t got = 0;
  // One read may return fewer bytes than asked for, so the loop goes on until all 12 are there or
  // the file ends; a shorter file leaves got below 12 and goes to the platform's decoder.
  while (got < start.size()) {
    const std::int64_t count = file.read(start.data() + got, start.size() - got, status);
    if (count < 0) check(status, "Open sound file", ErrorKind::kSoundFile);
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  if (got == start.size() && WavSound::is_wav(start)) {
    return std::make_unique<WavSound>(std::move(file), start);
  }
  // The platform's decoder opens the file again by its name.
  file = platform::InputFile();
  std::unique_ptr<platform::SoundSource> decoded = platform::decode_sound(path);
  if (!decoded) throw Failure(ErrorKind::kSoundFile, platform::kSoundNotDecoded);
  return decoded;
}

}  // namespace

std::unique_ptr<platform::SoundSource> open_sound(const platform::NativeString& path) {
  return std::make_unique<PrimedSound>(decoded_sound(path));
}
