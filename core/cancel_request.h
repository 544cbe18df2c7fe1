#pragma once
// A cancel that the run's own thread must carry out: where the thread that watches for a host's
// cancel cannot take the run's file away at once (a writer holds it), it asks, and the run stops
// at its next frame or before its output takes the old one's place.
#include <atomic>

#include "core/failure.h"

inline std::atomic<bool>& cancel_request() {
  static std::atomic<bool> requested{false};
  return requested;
}

inline constexpr const char* kCancelled = "The run was cancelled.";

inline void stop_if_cancelled() {
  if (cancel_request().load()) throw Failure(ErrorKind::kCancelled, kCancelled);
}
