#pragma once
// The run's sound file, opened: WAV by the program's own reader, anything else by the platform's
// decoder.
#include <memory>

#include "core/native_string.h"
#include "platform/sound_source.h"

// Opens the file, raising "Open sound file failed (HRESULT 0x........)." with the system's
// status, and reads its header, raising "The sound file could not be decoded." where it holds no
// sound that this build decodes.
std::unique_ptr<platform::SoundSource> open_sound(const platform::NativeString& path);
