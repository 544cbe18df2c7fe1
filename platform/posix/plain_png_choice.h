#pragma once
// Which decode reads the plain 8-bit frames (plain_png_decoder.h): ours, or libspng's, which reads
// every other layout. The tests, the fuzz target and the benchmark compare the two.
#include <memory>

#include "core/status.h"
#include "platform/image_decoder.h"

namespace platform {

enum class PlainPngDecode { kOwn, kLibspng };

Status create_imaging_factory(std::unique_ptr<ImagingFactory>& factory, PlainPngDecode decode);

}  // namespace platform
