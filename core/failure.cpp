#include "core/failure.h"

#include <cstdio>
#include <new>

const char* error_kind_word(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kArguments:
      return "arguments";
    case ErrorKind::kDurationsFile:
      return "durations_file";
    case ErrorKind::kFrameStreamMissing:
      return "frame_stream_missing";
    case ErrorKind::kFrameMissing:
      return "frame_missing";
    case ErrorKind::kFrameUnreadable:
      return "frame_unreadable";
    case ErrorKind::kFrameDamaged:
      return "frame_damaged";
    case ErrorKind::kFrameSize:
      return "frame_size";
    case ErrorKind::kFrameStreamEnded:
      return "frame_stream_ended";
    case ErrorKind::kOutputIsFrame:
      return "output_is_frame";
    case ErrorKind::kOutputFolderMissing:
      return "output_folder_missing";
    case ErrorKind::kOutputFolderUnwritable:
      return "output_folder_unwritable";
    case ErrorKind::kOutputBusy:
      return "output_busy";
    case ErrorKind::kOutputNotReplaceable:
      return "output_not_replaceable";
    case ErrorKind::kOutputWriteFailed:
      return "output_write_failed";
    case ErrorKind::kCodecFailed:
      return "codec_failed";
    case ErrorKind::kFormatUnavailable:
      return "format_unavailable";
    case ErrorKind::kSoundFile:
      return "sound_file";
    case ErrorKind::kCancelled:
      return "cancelled";
    case ErrorKind::kOutOfMemory:
      return "out_of_memory";
    case ErrorKind::kOther:
      break;
  }
  return "other";
}

Failure::Failure(ErrorKind kind, const std::string& message)
    : std::runtime_error(message), kind(kind) {}

Failure::~Failure() = default;

HResultError::HResultError(const char* phrase, std::int32_t status, ErrorKind kind)
    : Failure(kind, message(phrase, status)), status(status) {}

HResultError::~HResultError() = default;

std::string HResultError::message(const char* phrase, std::int32_t status) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%X", static_cast<std::uint32_t>(status));
  return std::string(phrase) + " failed (HRESULT 0x" + digits + ").";
}

ErrorKind cause_of(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return ErrorKind::kOutOfMemory;
  const auto* known = dynamic_cast<const Failure*>(&failure);
  if (known == nullptr) return ErrorKind::kOther;
  const auto* status = dynamic_cast<const HResultError*>(known);
  // E_OUTOFMEMORY, whatever the step.
  if (known->kind == ErrorKind::kOther && status != nullptr &&
      static_cast<std::uint32_t>(status->status) == 0x8007000Eu) {
    return ErrorKind::kOutOfMemory;
  }
  return known->kind;
}

void check(std::int32_t status, const char* phrase, ErrorKind kind) {
  if (status < 0) throw HResultError(phrase, status, kind);
}
