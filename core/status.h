#pragma once
// Status codes of the platform layer: negative 32-bit values equal to those the Windows services
// report for the same cause, so a host reads the same error line on every system.
#include <cstdint>

namespace platform {

using Status = std::int32_t;

constexpr Status to_status(std::uint32_t bits) { return static_cast<Status>(bits); }

constexpr Status kOk = 0;
constexpr Status kFileNotFound = to_status(0x80070002u);
constexpr Status kPathNotFound = to_status(0x80070003u);
constexpr Status kAccessDenied = to_status(0x80070005u);
constexpr Status kInvalidHandle = to_status(0x80070006u);
constexpr Status kOutOfMemory = to_status(0x8007000Eu);
constexpr Status kSharingViolation = to_status(0x80070020u);
constexpr Status kFileExists = to_status(0x80070050u);
constexpr Status kInvalidArgument = to_status(0x80070057u);
constexpr Status kDiskFull = to_status(0x80070070u);
constexpr Status kComponentNotFound = to_status(0x88982F50u);
constexpr Status kBadImage = to_status(0x88982F60u);
constexpr Status kBadHeader = to_status(0x88982F61u);
constexpr Status kStreamRead = to_status(0x88982F72u);
constexpr Status kInvalidRequest = to_status(0xC00D36B2u);
constexpr Status kInvalidMediaType = to_status(0xC00D36B4u);
constexpr Status kCodecNotFound = to_status(0xC00D5212u);
constexpr Status kUnspecified = to_status(0x80004005u);

}  // namespace platform
