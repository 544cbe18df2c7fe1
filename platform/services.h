#pragma once
// The component runtime and the media framework, which the Windows build starts around every
// run. On POSIX there is nothing to start, so both starts succeed; the order of start and stop is
// kept so the run control reads the same on every system.
#include "core/status.h"

namespace platform {

Status start_component_runtime();  // CoInitializeEx, multithreaded
Status start_media_framework();    // MFStartup
void stop_media_framework();       // MFShutdown
void stop_component_runtime();     // CoUninitialize

}  // namespace platform
