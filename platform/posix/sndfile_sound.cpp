#include <sndfile.h>

#include <stdexcept>

#include "core/failure.h"
#include "platform/sound_decoder.h"

namespace platform {
namespace {

class SndfileSound final : public SoundSource {
 public:
  SndfileSound(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
  ~SndfileSound() override { sf_close(file_); }
  SndfileSound(const SndfileSound&) = delete;
  SndfileSound& operator=(const SndfileSound&) = delete;

  std::int32_t rate() const override { return info_.samplerate; }
  std::int32_t channels() const override { return info_.channels; }
  std::size_t read(float* samples, std::size_t frames) override {
    const sf_count_t count = sf_readf_float(file_, samples, static_cast<sf_count_t>(frames));
    // libsndfile returns what it could decode; a stream that broke off says so here.
    if (count < 0 || (count == 0 && sf_error(file_) != SF_ERR_NO_ERROR)) {
      throw Failure(ErrorKind::kSoundFile, kSoundNotDecoded);
    }
    return static_cast<std::size_t>(count);
  }

 private:
  SNDFILE* file_;
  SF_INFO info_;
};

}  // namespace

std::unique_ptr<SoundSource> decode_sound(const NativeString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return nullptr;
  // Without sound, or beyond what the resampler's ratios hold.
  if (info.channels < 1 || info.channels > 32 || info.samplerate < 8000 ||
      info.samplerate > 384000) {
    sf_close(file);
    return nullptr;
  }
  return std::make_unique<SndfileSound>(file, info);
}

}  // namespace platform
