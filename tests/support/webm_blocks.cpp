#include "tests/support/webm_blocks.h"

#include <initializer_list>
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

namespace {

constexpr std::uint64_t kBlockGroup = 0xA0;

// The elements entered: Segment, Tracks, TrackEntry, Video, Cluster, BlockAdditions, BlockMore
// and BlockGroup.
bool holds_elements(std::uint64_t id) {
  for (const std::uint64_t master :
       {0x18538067u, 0x1654AE6Bu, 0xAEu, 0xE0u, 0x1F43B675u, 0x75A1u, 0xA6u}) {
    if (id == master) return true;
  }
  return id == kBlockGroup;
}

}  // namespace

void WebmBlockReader::walk(std::size_t begin, std::size_t end) {
  for (std::size_t at = begin; at < end;) {
    if (may_be_cut_ && end - at < 2) return;
    const std::uint64_t id = vint(at, true);
    bool unknown = false;
    const std::uint64_t size = vint(at, false, &unknown);
    const std::size_t body = at;
    const bool master = holds_elements(id);
    if (unknown && !(may_be_cut_ && master)) throw std::runtime_error("element of unknown size");
    if (unknown || size > end - body) {
      if (!may_be_cut_ || end != file_.size()) {
        throw std::runtime_error("element past the end of the file");
      }
      // Where the file was cut: what it holds of a segment or cluster, nothing of a block.
      if (!master || id == kBlockGroup) return;
      at = end;
    } else {
      at = body + static_cast<std::size_t>(size);
    }
    if (master) {
      if (id == kBlockGroup) blocks_.emplace_back();
      walk(body, at);
      continue;
    }
    switch (id) {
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
