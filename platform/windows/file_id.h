#pragma once
// The identity of an open file (platform/files.h), for the backend's own handles.
#include <windows.h>

#include <optional>

#include "platform/files.h"

namespace platform {

// Nothing where the handle is no file's or the file system does not tell.
std::optional<FileIdentity> handle_identity(HANDLE handle);

}  // namespace platform
