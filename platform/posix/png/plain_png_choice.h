#pragma once
// Which decode reads the plain 8-bit frames (plain_png_decoder.h): ours, as the program reads them
// (whole where the frame is not huge, else in steps), ours in steps whatever the size, or
// libspng's, which reads every other layout. The tests, the fuzz target and the benchmark compare
// them.
#include <memory>

#include "core/status.h"
#include "platform/image_decoder.h"

namespace platform {

enum class PlainPngDecode { kOwn, kOwnInSteps, kLibspng };

Status create_imaging_factory(std::unique_ptr<ImagingFactory>& factory, PlainPngDecode decode);

}  // namespace platform
