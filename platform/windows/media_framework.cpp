#include "platform/windows/media_framework.h"

namespace platform {
namespace {

struct Loaded {
  HRESULT status = E_FAIL;
  MediaFramework functions{};
};

HRESULT last_error_status() {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// GetProcAddress returns a generic function pointer; going through void (*)() is the cast that
// the compiler accepts between function types.
template <typename Function>
bool resolve(HMODULE library, const char* name, Function& function) {
  function =
      reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
  return function != nullptr;
}

// Only the system directory is searched, so no library of the same name elsewhere (the
// program's folder, the working directory) can stand in. The libraries stay loaded until the
// process ends.
Loaded load() {
  Loaded loaded;
  const HMODULE platform = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (platform == nullptr) {
    loaded.status = last_error_status();
    return loaded;
  }
  const HMODULE read_write =
      LoadLibraryExW(L"mfreadwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (read_write == nullptr) {
    loaded.status = last_error_status();
    return loaded;
  }
  MediaFramework& f = loaded.functions;
  if (!resolve(platform, "MFStartup", f.startup) || !resolve(platform, "MFShutdown", f.shutdown) ||
      !resolve(platform, "MFCreateAttributes", f.create_attributes) ||
      !resolve(platform, "MFCreateMediaType", f.create_media_type) ||
      !resolve(platform, "MFCreateMemoryBuffer", f.create_memory_buffer) ||
      !resolve(platform, "MFCreateSample", f.create_sample) ||
      !resolve(read_write, "MFCreateSinkWriterFromURL", f.create_sink_writer_from_url)) {
    loaded.status = last_error_status();
    return loaded;
  }
  resolve(read_write, "MFCreateSourceReaderFromURL", f.create_source_reader_from_url);
  resolve(platform, "MFTEnumEx", f.enum_transforms);
  loaded.status = S_OK;
  return loaded;
}

const Loaded& loaded() {
  static const Loaded once = load();
  return once;
}

}  // namespace

HRESULT load_media_framework() { return loaded().status; }

const MediaFramework& media_framework() { return loaded().functions; }

}  // namespace platform
