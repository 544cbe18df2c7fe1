#include "sound/open_sound.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "core/failure.h"
#include "platform/files.h"
#include "platform/sound_decoder.h"
#include "sound/wav_sound.h"

std::unique_ptr<platform::SoundSource> open_sound(const platform::NativeString& path) {
  platform::Status status = platform::kOk;
  platform::InputFile file = platform::InputFile::open(path, status);
  check(status, "Open sound file");
  std::array<std::uint8_t, 12> start{};
  std::size_t got = 0;
  while (got < start.size()) {
    const std::int64_t count = file.read(start.data() + got, start.size() - got, status);
    if (count < 0) check(status, "Open sound file");
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  if (got == start.size() && WavSound::is_wav(start)) {
    return std::make_unique<WavSound>(std::move(file), start);
  }
  // The platform's decoder opens the file again by its name.
  file = platform::InputFile();
  std::unique_ptr<platform::SoundSource> decoded = platform::decode_sound(path);
  if (!decoded) throw std::runtime_error(platform::kSoundNotDecoded);
  return decoded;
}
