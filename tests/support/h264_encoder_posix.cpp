#include "tests/support/encoder_run.h"

namespace test_support {

// The POSIX backend's H.264 module is built with the program.
bool h264_encoder_available() { return true; }

}  // namespace test_support
