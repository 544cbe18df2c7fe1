#include "platform/posix/png/spng_status.h"

#include <spng.h>

namespace platform {

Status status_from_spng(int error) {
  switch (error) {
    case SPNG_OK:
      return kOk;
    case SPNG_EMEM:
      return kOutOfMemory;
    case SPNG_ESIGNATURE:
      return kComponentNotFound;
    case SPNG_IO_ERROR:
    case SPNG_IO_EOF:
    case SPNG_EIO:
    case SPNG_EOF:
      return kStreamRead;
    case SPNG_EWIDTH:
    case SPNG_EHEIGHT:
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
    case SPNG_EBIT_DEPTH:
    case SPNG_ECOLOR_TYPE:
    case SPNG_ECOMPRESSION_METHOD:
    case SPNG_EFILTER_METHOD:
    case SPNG_EINTERLACE_METHOD:
    case SPNG_EIHDR_SIZE:
    case SPNG_ENOIHDR:
      return kBadHeader;
    default:
      return kBadImage;
  }
}

}  // namespace platform
