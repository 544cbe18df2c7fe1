#include "platform/sound_decoder.h"

namespace platform {

// Windows reads WAV files only, through the program's own reader.
std::unique_ptr<SoundSource> decode_sound(const NativeString&) { return nullptr; }

}  // namespace platform
