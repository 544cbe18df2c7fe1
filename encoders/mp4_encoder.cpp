#include "encoders/mp4_encoder.h"

#include <stdexcept>

void encode_mp4(const Options&) {
  throw std::runtime_error("MP4 output is not available yet.");
}
