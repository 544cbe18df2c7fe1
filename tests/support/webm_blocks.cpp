#include "tests/support/webm_blocks.h"

#include <stdexcept>
#include <utility>

namespace test_support {

WebmBlockReader::WebmBlockReader(Bytes file, Ending ending)
    : file_(std::move(file)), may_be_cut_(ending == Ending::kMayBeCut) {
  walk(0, file_.size());
}

std::uint64_t WebmBlockReader::vint(std::size_t& at, bool keep_marker, bool* unknown) const {
  if (at >= file_.size() || file_[at] == 0) throw std::runtime_error("bad EBML number");
  int length = 1;
  while (!(file_[at] & (0x80 >> (length - 1)))) ++length;
  std::uint64_t value = keep_marker ? file_[at] : file_[at] & (0xFF >> length);
  for (int i = 1; i < length; ++i) value = value << 8 | file_.at(at + i);
  at += length;
  if (unknown != nullptr) *unknown = value == (std::uint64_t{1} << (7 * length)) - 1;
  return value;
}

void WebmBlockReader::walk(std::size_t begin, std::size_t end) {
  for (std::size_t at = begin; at < end;) {
    if (may_be_cut_ && end - at < 2) return;
    const std::uint64_t id = vint(at, true);
    bool unknown = false;
    const std::uint64_t size = vint(at, false, &unknown);
    const std::size_t body = at;
    const bool master = id == 0x18538067 || id == 0x1654AE6B || id == 0xAE || id == 0xE0 ||
                        id == 0x1F43B675 || id == 0x75A1 || id == 0xA6 || id == 0xA0;
    if (unknown && !(may_be_cut_ && master)) throw std::runtime_error("element of unknown size");
    if (unknown || size > end - body) {
      if (!may_be_cut_ || end != file_.size()) {
        throw std::runtime_error("element past the end of the file");
      }
      // Where the file was cut: what it holds of a segment or cluster, nothing of a block.
      if (!master || id == 0xA0) return;
      at = end;
    } else {
      at = body + static_cast<std::size_t>(size);
    }
    switch (id) {
      case 0x18538067:  // Segment
      case 0x1654AE6B:  // Tracks
      case 0xAE:        // TrackEntry
      case 0xE0:        // Video
      case 0x1F43B675:  // Cluster
      case 0x75A1:      // BlockAdditions
      case 0xA6:        // BlockMore
        walk(body, at);
        break;
      case 0xA0:  // BlockGroup
        blocks_.emplace_back();
        walk(body, at);
        break;
      case 0xA3:  // SimpleBlock
        blocks_.push_back({frame_of(body, at), 0, {}});
        break;
      case 0xA1:  // Block
        blocks_.back().colour = frame_of(body, at);
        break;
      case 0xEE:  // BlockAddID
        blocks_.back().add_id = unsigned_at(body, at);
        break;
      case 0x53C0:  // AlphaMode
        alpha_mode_ = static_cast<long long>(unsigned_at(body, at));
        break;
      case 0xA5:  // BlockAdditional
        blocks_.back().alpha.assign(file_.begin() + static_cast<std::ptrdiff_t>(body),
                                    file_.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default:
        break;
    }
  }
}

std::uint64_t WebmBlockReader::unsigned_at(std::size_t begin, std::size_t end) const {
  std::uint64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) value = value << 8 | file_[i];
  return value;
}

Bytes WebmBlockReader::frame_of(std::size_t begin, std::size_t end) const {
  std::size_t frame = begin;
  vint(frame, false);
  frame += 3;
  return Bytes(file_.begin() + static_cast<std::ptrdiff_t>(frame),
               file_.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace test_support
