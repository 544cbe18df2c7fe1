#include "encoders/webm_encoder.h"

#include <stdexcept>

void encode_webm(const Options&) {
  throw std::runtime_error("WebM output is not available yet.");
}
