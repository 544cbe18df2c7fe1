#pragma once
// Media Foundation, loaded when a run starts rather than imported. The N and KN editions of
// Windows come without it (until the Media Feature Pack is installed), and a program that imports
// it would not start there at all: the host would get no error line.
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <windows.h>

namespace platform {

// The framework's functions that the program calls.
struct MediaFramework {
  decltype(&MFStartup) startup;
  decltype(&MFShutdown) shutdown;
  decltype(&MFCreateAttributes) create_attributes;
  decltype(&MFCreateMediaType) create_media_type;
  decltype(&MFCreateMemoryBuffer) create_memory_buffer;
  decltype(&MFCreateSample) create_sample;
  decltype(&MFCreateSinkWriterFromURL) create_sink_writer_from_url;
  // Only sound files other than WAV need it: null where the library lacks it, which fails no
  // other run.
  decltype(&MFCreateSourceReaderFromURL) create_source_reader_from_url;
  // Only the question which formats can be written needs it; null where the library lacks it.
  decltype(&MFTEnumEx) enum_transforms;
};

// Loads MFPlat and MFReadWrite from the system directory on the first call; the answer holds for
// the life of the process. A failure is the loader's status: 0x8007007E where a library is
// missing, 0x8007007F where it lacks a function.
HRESULT load_media_framework();

// The functions; to be called only once load_media_framework has succeeded.
const MediaFramework& media_framework();

}  // namespace platform
