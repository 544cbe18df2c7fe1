#pragma once
// The image data of a plain frame gathered whole, every chunk read and checked as libspng reads
// it, and inflated by libdeflate in one call into the filtered image, which is then unfiltered and
// turned into BGRA row by row. libdeflate wants the whole input and an output of the exact size,
// both of which a frame gives, and on images with many matches inflates two to three times as
// fast as the inflate in steps. It costs the filtered image and the compressed data in memory.
#include <cstdint>
#include <optional>

#include "core/status.h"
#include "platform/posix/png/png_image_data.h"
#include "platform/posix/png/png_rows_to_frame.h"

namespace platform {

// The read's status, or nothing where the decode in steps must decide: image data that does not
// inflate to exactly the image with a good Adler-32, a chunk that fails before the image data
// ends, far more data than the image needs, or no memory for it all. The steps then meet the file
// where libspng's decode meets it, which a whole inflate cannot: which damage comes first, a
// chunk's, the stream's or a row's filter type, depends on how much data each step had. One
// stream only libdeflate takes: the reserved length symbols 286 and 287, which it reads as 258 and
// zlib and ISA-L refuse; only a crafted file has them.
std::optional<Status> decode_plain_png_whole(PngImageData& image_data, std::uint64_t file_size,
                                             PngRowsToFrame& frame, std::uint32_t height);

}  // namespace platform
