/*
 * Turns any VP8 library status but success into a Failure, setting memory exhaustion apart from
 * other codec errors.
 */
#include "encoders/vpx_check.h"

#include <stdexcept>
#include <string>

#include "core/failure.h"

void check_vpx(vpx_codec_err_t err, const char* phrase) {
  if (err != VPX_CODEC_OK) {
    throw Failure(err == VPX_CODEC_MEM_ERROR ? ErrorKind::kOutOfMemory : ErrorKind::kCodecFailed,
                  std::string(phrase) + " failed: " + vpx_codec_err_to_string(err));
  }
}
