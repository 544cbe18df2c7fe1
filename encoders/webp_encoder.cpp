#include "encoders/webp_encoder.h"

#include <stdexcept>

void encode_webp(const Options&) {
  throw std::runtime_error("Animated WebP output is not available yet.");
}
