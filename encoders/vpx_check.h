#pragma once
// The VP8 library's statuses as failures.
#include <vpx/vpx_codec.h>

// Raises a runtime error "<phrase> failed: <library text>" for any non-zero codec status.
void check_vpx(vpx_codec_err_t err, const char* phrase);
