#include "core/failure.h"

#include <cstdio>

HResultError::HResultError(const char* phrase, std::int32_t status)
    : std::runtime_error(message(phrase, status)), status(status) {}

HResultError::~HResultError() = default;

std::string HResultError::message(const char* phrase, std::int32_t status) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%X", static_cast<std::uint32_t>(status));
  return std::string(phrase) + " failed (HRESULT 0x" + digits + ").";
}

void check(std::int32_t status, const char* phrase) {
  if (status < 0) throw HResultError(phrase, status);
}
