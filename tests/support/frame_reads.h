#pragma once
// One frame read through the frame reader, as an encoder reads it, for tests.
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

inline constexpr const char* kSizeMismatch =
    "A PNG frame does not match the requested animation dimensions.";

std::vector<std::uint8_t> read_frame(const std::string& path, int width, int height);

// The message of the failure a read ends with, or "" when it succeeds. HResultError is the only
// kind expected besides the size check, so any other kind is marked as such.
std::string read_failure(const std::string& path, int width, int height);

}  // namespace test_support
