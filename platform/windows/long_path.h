#pragma once
// Paths longer than MAX_PATH. Hosts' temporary folders can reach past 260 characters, and plain
// Win32 paths fail there unless the system's long-path setting is on (the manifest declares the
// program ready for it). The extended-length form works everywhere.
#include <string>

namespace platform {

// The path to hand to a Win32 file call or to WIC. A path whose full form fits in MAX_PATH is
// returned exactly as given, so short and relative paths behave, and fail, as they always did.
// A longer one becomes the extended-length form of its full path: \\?\C:\... on a drive,
// \\?\UNC\server\share\... on a server. The full path is what GetFullPathNameW makes of it (the
// current directory, '/' to '\', '.' and '..'), the processing that the extended form turns
// off. Paths that already name a device or the extended form (\\.\, \\?\) stay as given.
std::wstring long_path_form(const std::wstring& path);

}  // namespace platform
