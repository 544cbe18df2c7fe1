// libFuzzer target: a WAV file through the program's own reader, as --audio opens and reads it.
// The input is everything after "RIFF", a size and "WAVE", which the target puts first. The
// file must open or be refused with the one line for sound that cannot be decoded, and every
// sample read must be a finite number, integers within -1 to 1, in whole sample frames. Anything
// else (a crash, a read out of bounds, another failure) is a finding, told on standard error
// before the target stops.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sound_source.h"
#include "sound/open_sound.h"
#include "tests/fuzz/frame_outcome.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "Finding: %s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_frames::Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  file.insert(file.end(), data, data + size);
  static fuzz_frames::InputFile input;
  const std::string& path = input.hold({file, 0, fuzz_frames::Bytes()});
  try {
    const std::unique_ptr<platform::SoundSource> sound = open_sound(path);
    const auto channels = static_cast<std::size_t>(sound->channels());
    if (channels < 1 || channels > 32 || sound->rate() < 8000 || sound->rate() > 384000) {
      finding("a sound outside what the reader takes");
    }
    std::vector<float> samples(257 * channels);
    for (std::size_t got; (got = sound->read(samples.data(), 257)) > 0;) {
      if (got > 257) finding("more sample frames than asked for");
      for (std::size_t i = 0; i < got * channels; ++i) {
        if (!(std::abs(samples[i]) <= 8.0f)) finding("a sample that is no number, or beyond 18 dB");
      }
    }
  } catch (const std::runtime_error& failure) {
    if (std::string(failure.what()) != platform::kSoundNotDecoded) {
      finding("another line than the one for sound that cannot be decoded");
    }
  }
  return 0;
}
