#pragma once
// The blocks of a WebM file as the muxer wrote them, read element by element, with what libwebm's
// parser skips: each block's BlockAdditional and the track's AlphaMode.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/pictures.h"

namespace test_support {

// One block: its VP8 frame, and for a block group its BlockAdditional.
struct WebmBlock {
  Bytes colour;
  std::uint64_t add_id = 0;
  Bytes alpha;
  bool operator==(const WebmBlock&) const = default;
};

// Segment, Tracks, TrackEntry, Video, Cluster, BlockGroup, BlockAdditions and BlockMore are
// entered; SimpleBlock, Block, BlockAddID, BlockAdditional and AlphaMode read; everything else
// skipped. The muxer finalises every size, so no element has an unknown size.
class WebmBlockReader {
 public:
  explicit WebmBlockReader(Bytes file);

  const std::vector<WebmBlock>& blocks() const { return blocks_; }
  // -1 when the track has none.
  long long alpha_mode() const { return alpha_mode_; }

 private:
  std::uint64_t vint(std::size_t& at, bool keep_marker) const;
  void walk(std::size_t begin, std::size_t end);
  std::uint64_t unsigned_at(std::size_t begin, std::size_t end) const;
  // A block's frame: after the track number, the 16-bit time and the flags.
  Bytes frame_of(std::size_t begin, std::size_t end) const;

  Bytes file_;
  std::vector<WebmBlock> blocks_;
  long long alpha_mode_ = -1;
};

}  // namespace test_support
