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
// skipped. The blocks are what two runs on the same frames write alike: libwebm draws the segment's
// and the track's identifiers and the date anew for every run, and writes the track's in as few
// bytes as it needs, so files (and their sizes) differ from run to run.
class WebmBlockReader {
 public:
  // A finished file, whose every size the muxer finalised; a file that a failed run left is read
  // as far as it goes: the segment and the last cluster of unknown size, the last element cut.
  enum class Ending { kFinished, kMayBeCut };
  explicit WebmBlockReader(Bytes file, Ending ending = Ending::kFinished);

  const std::vector<WebmBlock>& blocks() const { return blocks_; }
  // -1 when the track has none.
  long long alpha_mode() const { return alpha_mode_; }

 private:
  // An EBML number; `unknown` tells whether all its bits are set (an unknown size).
  std::uint64_t vint(std::size_t& at, bool keep_marker, bool* unknown = nullptr) const;
  void walk(std::size_t begin, std::size_t end);
  std::uint64_t unsigned_at(std::size_t begin, std::size_t end) const;
  // A block's frame: after the track number, the 16-bit time and the flags.
  Bytes frame_of(std::size_t begin, std::size_t end) const;

  Bytes file_;
  bool may_be_cut_;
  std::vector<WebmBlock> blocks_;
  long long alpha_mode_ = -1;
};

}  // namespace test_support
