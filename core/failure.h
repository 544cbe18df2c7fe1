#pragma once
// The kinds of failure: plain runtime errors with a fixed message, HResultError for a failed
// platform status, and the check that turns a platform status into a failure.
#include <cstdint>
#include <stdexcept>
#include <string>

class HResultError : public std::runtime_error {
 public:
  HResultError(const char* phrase, std::int32_t status);
  ~HResultError() override;

  // "<phrase> failed (HRESULT 0x<8 upper-case hex digits>)."
  static std::string message(const char* phrase, std::int32_t status);

  std::int32_t status;
};

// Raises HResultError when `status` is negative; zero and positive codes pass.
void check(std::int32_t status, const char* phrase);
