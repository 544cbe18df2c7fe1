/*
 * Lets VPX_CODEC_OK pass silently and throws on any other status, so codec calls can be wrapped in
 * place.
 */
#include "encoders/vpx_check.h"

#include <stdexcept>
#include <string>

void check_vpx(vpx_codec_err_t err, const char* phrase) {
  if (err != VPX_CODEC_OK) {
    throw std::runtime_error(std::string(phrase) + " failed: " + vpx_codec_err_to_string(err));
  }
}
