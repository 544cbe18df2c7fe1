#include "tests/support/inflate_leniencies.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/c_owners.h"
#include "platform/posix/png/big_endian.h"
#include "platform/posix/png/zlib_calls.h"

namespace test_support {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::zlib_calls::Inflate;

// The size of the filtered image of a plain 8-bit, not interlaced frame; 0 for any other.
std::size_t filtered_size(const Bytes& png) {
  if (png.size() < 33 || png[24] != 8 || png[28] != 0) return 0;
  const std::uint32_t width = platform::read_be32(&png[16]);
  const std::uint32_t height = platform::read_be32(&png[20]);
  const int channels[7] = {1, 0, 3, 0, 2, 0, 4};
  if (png[25] > 6 || channels[png[25]] == 0 || std::uint64_t{width} * height > (1u << 24)) return 0;
  return (std::size_t{width} * channels[png[25]] + 1) * height;
}

// Where the decoders take in a file's image data (see the header): its data, and where the last
// image data chunk that the file holds whole ends (0 for none).
struct ImageData {
  Bytes stream;
  std::size_t end = 0;
};

// libspng and our reader take a chunk's data in pieces of this size from its start.
constexpr std::size_t kPieceSize = 8u << 10;

bool is_type(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Ancillary chunks but tRNS never reach the decoders (PngFileStream).
bool left_out(const std::uint8_t* type) { return (type[0] & 0x20) != 0 && !is_type(type, "tRNS"); }

ImageData image_data(const Bytes& png) {
  ImageData data;
  bool in_run = false;
  for (std::uint64_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = platform::read_be32(&png[at]);
    const std::uint8_t* type = &png[at + 4];
    const std::uint64_t chunk_end = at + 12 + length;
    if (!left_out(type)) {
      const bool image_data_chunk = is_type(type, "IDAT");
      if (in_run && !image_data_chunk) break;
      in_run = image_data_chunk;
      for (std::uint64_t piece = at + 8; in_run && piece < at + 8 + length; piece += kPieceSize) {
        const std::uint64_t piece_end =
            std::min<std::uint64_t>(piece + kPieceSize, at + 8 + length);
        if (piece_end > png.size()) return data;
        data.stream.insert(data.stream.end(), png.begin() + static_cast<std::ptrdiff_t>(piece),
                           png.begin() + static_cast<std::ptrdiff_t>(piece_end));
      }
      if (in_run && chunk_end <= png.size()) data.end = static_cast<std::size_t>(chunk_end);
    }
    at = chunk_end;
  }
  return data;
}

// How an inflate ends `stream`, given all of it and room for `size` bytes.
struct End {
  // Z_STREAM_END, Z_DATA_ERROR, or Z_OK where it stopped for want of input or of room.
  int result = Z_OK;
  std::string message;  // zlib's reason for a refusal
  bool image_complete = false;
};

End inflated(const Bytes& stream, std::size_t size, Inflate inflate) {
  Bytes out(size);
  z_stream z{};
  End end;
  if (platform::zlib_calls::inflate_init(&z, inflate) != Z_OK) std::abort();
  z.next_in = const_cast<std::uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  do {
    end.result = platform::zlib_calls::inflate_some(&z, inflate);
  } while (end.result == Z_OK && z.avail_out > 0);
  if (end.result == Z_BUF_ERROR) end.result = Z_OK;
  if (end.result == Z_DATA_ERROR && inflate == Inflate::kZlib && z.msg != nullptr) {
    end.message = z.msg;
  }
  end.image_complete = z.avail_out == 0 && end.result != Z_DATA_ERROR;
  platform::zlib_calls::inflate_end(&z, inflate);
  return end;
}

bool refused_for(const End& end, std::initializer_list<const char*> reasons) {
  return end.result == Z_DATA_ERROR &&
         std::any_of(reasons.begin(), reasons.end(),
                     [&](const char* reason) { return end.message == reason; });
}

// zlib's reasons for refusing the streams that libdeflate takes.
bool refused_as_libdeflate_takes(const End& zlib) {
  if (refused_for(zlib, {"too many length or distance symbols", "invalid literal/length code",
                         "invalid distance code"})) {
    return true;
  }
#if LIBDEFLATE_VERSION_MAJOR == 1 && LIBDEFLATE_VERSION_MINOR < 16
  return refused_for(zlib, {"invalid bit length repeat"});
#else
  return false;
#endif
}

}  // namespace

bool only_libdeflate_inflates(const Bytes& png) {
  const std::size_t size = filtered_size(png);
  if (size == 0) return false;
  const Bytes stream = image_data(png).stream;
  const COwner<libdeflate_decompressor, libdeflate_free_decompressor> decompressor(
      libdeflate_alloc_decompressor());
  Bytes out(size);
  return decompressor &&
         libdeflate_zlib_decompress(decompressor.get(), stream.data(), stream.size(), out.data(),
                                    size, nullptr) == LIBDEFLATE_SUCCESS &&
         refused_as_libdeflate_takes(inflated(stream, size, Inflate::kZlib));
}

bool isal_ends_otherwise_than_zlib(const Bytes& png) {
#if defined(TOVRIN_ISAL_ZLIB)
  const std::size_t size = filtered_size(png);
  if (size == 0) return false;
  const Bytes stream = image_data(png).stream;
  const End zlib = inflated(stream, size, Inflate::kZlib);
  const End isal = inflated(stream, size, Inflate::kAsLibspng);
  // ISA-L refuses an over-subscribed code as zlib does, so a header it takes where zlib refuses
  // its code is one with an incomplete code; the data after it may still fail or run out.
  const bool takes_incomplete_code =
      isal.result != Z_DATA_ERROR &&
      refused_for(zlib, {"invalid code lengths set", "invalid literal/lengths set",
                         "invalid distances set"});
  const bool refuses_before_zlib =
      isal.result == Z_DATA_ERROR && zlib.result == Z_OK && !zlib.image_complete;
  // zlib refuses a distance symbol only for the reserved ones of fixed codes, or for a codeword
  // that a distance code of one codeword lacks, which ISA-L refuses too.
  const bool takes_reserved_distance =
      isal.result != Z_DATA_ERROR && refused_for(zlib, {"invalid distance code"});
  return takes_incomplete_code || refuses_before_zlib || takes_reserved_distance;
#else
  (void)png;
  return false;
#endif
}

Bytes through_image_data(const Bytes& png) {
  const std::size_t end = image_data(png).end;
  if (end == 0) return {};
  Bytes file(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(end));
  file.insert(file.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
  return file;
}

bool known_inflate_difference(const Bytes& png, bool own_decoded, const OwnDecodes& own_decodes) {
  if (own_decoded) return only_libdeflate_inflates(png);
  if (isal_ends_otherwise_than_zlib(png)) return true;
  if (!only_libdeflate_inflates(png)) return false;
  const Bytes whole = through_image_data(png);
  return !whole.empty() && own_decodes(whole);
}

}  // namespace test_support
