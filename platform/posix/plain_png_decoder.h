#pragma once
// Our own decode of the image data of the PNG frames that hosts write: 8-bit samples, not
// interlaced, no transparent colour. The zlib stream is inflated in large steps into a few rows;
// each row is unfiltered and turned into BGRA while it is still in the cache, straight into the
// frame. A damaged file fails with the status that libspng's decode gives for it.
#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "pixels/png_rows.h"
#include "platform/posix/png_image_data.h"

namespace platform {

// `frame` holds `height` rows of `width` BGRA pixels, `stride` bytes apart.
Status decode_plain_png(PngImageData& image_data, PngSamples samples, std::uint32_t width,
                        std::uint32_t height, std::uint8_t* frame, std::size_t stride);

}  // namespace platform
