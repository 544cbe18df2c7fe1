#pragma once
// The platform's decoder of sound files beyond WAV (which the program reads itself): libsndfile
// on POSIX (FLAC, Ogg Vorbis and Opus, MP3 and the other formats it reads), Media Foundation's
// source reader on Windows (what the system has decoders for).
#include <memory>

#include "core/native_string.h"
#include "platform/sound_source.h"

namespace platform {

// The file's sound, or nothing where the platform cannot decode it.
std::unique_ptr<SoundSource> decode_sound(const NativeString& path);

}  // namespace platform
