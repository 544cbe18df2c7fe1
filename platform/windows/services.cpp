#include "platform/services.h"

#include <objbase.h>

#include "platform/windows/media_framework.h"

namespace platform {

Status start_component_runtime() { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }

// Where the framework is missing, its start fails with the loader's status.
Status start_media_framework() {
  const HRESULT loaded = load_media_framework();
  if (FAILED(loaded)) return loaded;
  return media_framework().startup(MF_VERSION, MFSTARTUP_FULL);
}

void stop_media_framework() {
  if (SUCCEEDED(load_media_framework())) media_framework().shutdown();
}

void stop_component_runtime() { CoUninitialize(); }

}  // namespace platform
