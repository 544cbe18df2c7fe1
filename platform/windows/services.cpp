#include "platform/services.h"

#include <mfapi.h>
#include <objbase.h>

namespace platform {

Status start_component_runtime() { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
Status start_media_framework() { return MFStartup(MF_VERSION, MFSTARTUP_FULL); }
void stop_media_framework() { MFShutdown(); }
void stop_component_runtime() { CoUninitialize(); }

}  // namespace platform
