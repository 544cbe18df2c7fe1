#pragma once
// What a call raised, so a test states the expected failure in one line instead of a try block.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "core/failure.h"

namespace test_support {

struct Failure {
  bool raised = false;
  std::string message;
  std::optional<std::int32_t> status;  // set when the failure was an HResultError
};

template <class Call>
Failure failure_of(Call&& call) {
  try {
    call();
  } catch (const HResultError& failure) {
    return {true, failure.what(), failure.status};
  } catch (const std::exception& failure) {
    return {true, failure.what(), std::nullopt};
  }
  return {};
}

}  // namespace test_support
