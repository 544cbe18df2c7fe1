#pragma once
// The kinds of failure: a Failure carries the error line's message and the cause a host can act
// on; HResultError is a failed platform status; check turns a platform status into a failure.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

// What went wrong, in words a host can act on: the same word for the same cause in every format
// and on every system. The words are `error_kind_word`'s.
enum class ErrorKind {
  kOther,
  kArguments,
  kDurationsFile,
  kFrameStreamMissing,
  kFrameMissing,
  kFrameUnreadable,
  kFrameDamaged,
  kFrameSize,
  kFrameStreamEnded,
  kOutputIsFrame,
  kOutputFolderMissing,
  kOutputFolderUnwritable,
  kOutputBusy,
  kOutputNotReplaceable,
  kOutputWriteFailed,
  kCodecFailed,
  kFormatUnavailable,
  kSoundFile,
  kCancelled,
  kOutOfMemory,
};

const char* error_kind_word(ErrorKind kind);

class Failure : public std::runtime_error {
 public:
  Failure(ErrorKind kind, const std::string& message);
  ~Failure() override;

  // Where the cause is known only to a caller (a status that means one thing for a frame and
  // another for the output), the caller names it, and the same failure goes on.
  ErrorKind kind;
};

class HResultError : public Failure {
 public:
  HResultError(const char* phrase, std::int32_t status, ErrorKind kind = ErrorKind::kOther);
  ~HResultError() override;

  // "<phrase> failed (HRESULT 0x<8 upper-case hex digits>)."
  static std::string message(const char* phrase, std::int32_t status);

  std::int32_t status;
};

// The cause of any failure: a Failure's own, out of memory for std::bad_alloc or its status, else
// kOther.
ErrorKind cause_of(const std::exception& failure);

// Raises HResultError when `status` is negative; zero and positive codes pass.
void check(std::int32_t status, const char* phrase, ErrorKind kind = ErrorKind::kOther);
