#pragma once
// The one kind of image data that our whole-image inflate (libdeflate) and libspng's inflate (zlib
// or ISA-L) take differently. libdeflate reads the literal/length symbols 286 and 287, which
// deflate reserves, as a length of 258, and takes a dynamic block that declares codes for them;
// zlib and ISA-L refuse both. No writer makes them, so only a crafted file has them: such a frame
// decodes on our path where libspng's decode fails. The tests and the fuzz target let exactly
// these frames differ.
#include <cstdint>
#include <vector>

namespace test_support {

// Whether `png` is a plain 8-bit frame whose first run of image data chunks libdeflate inflates
// to exactly its filtered image where zlib refuses the stream.
bool only_libdeflate_inflates(const std::vector<std::uint8_t>& png);

}  // namespace test_support
