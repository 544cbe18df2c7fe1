#include "platform/services.h"

namespace platform {

Status start_component_runtime() { return kOk; }
Status start_media_framework() { return kOk; }
void stop_media_framework() {}
void stop_component_runtime() {}

}  // namespace platform
