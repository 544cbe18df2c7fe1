// libFuzzer target: one frame file through the PNG frame reader, that is our chunk reader in front
// of libspng and the decode into BGRA. Every input decodes to a frame of the size its header
// declares, or fails with a status or the size message. The same file is read a second time with a
// long ancillary chunk after the signature, which moves the end of the chunk reader's first buffer
// into the file's own chunks: ancillary chunks play no part, so both reads must end alike. A
// decoded 8-bit file must also give the pixels of libspng's own conversion to RGBA, wherever
// libspng decodes it from memory. Plain 8-bit files are read by our own decode, whole where they
// are not huge; each file is also read with our decode in steps (as huge frames are read) and with
// libspng's decode in its place, which must end exactly alike, and ours as the program reads too
// but on the known differences of its inflates from libspng's, each of them named
// (tests/support/inflate_leniencies.h). Anything else is a finding, reported with what each decode
// made of the input before the target aborts.
#include <spng.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/c_owners.h"
#include "frames/png_reader.h"
#include "platform/posix/png/plain_png_choice.h"
#include "platform/posix/png/png_file_stream.h"
#include "tests/fuzz/frame_outcome.h"
#include "tests/support/inflate_leniencies.h"

namespace {

using fuzz_frames::Bytes;
using fuzz_frames::FileImage;
using fuzz_frames::Outcome;

constexpr std::size_t kSignatureSize = 8;

void append_be32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The file with an ancillary chunk of zeros after the signature, so long that the reader's first
// buffer ends `split` bytes into the file's own chunks.
FileImage padded(const Bytes& file, std::size_t split) {
  FileImage image{Bytes(file.begin(), file.begin() + kSignatureSize), 0,
                  Bytes(file.begin() + kSignatureSize, file.end())};
  const std::size_t length = platform::PngFileStream::kBufferSize - kSignatureSize - 12 - split;
  append_be32(image.head, static_cast<std::uint32_t>(length));
  image.head.insert(image.head.end(), {'p', 'a', 'D', 'd'});
  image.zeros = length + 4;  // the data and a checksum
  return image;
}

FrameReader reader_with(platform::PlainPngDecode decode) {
  FrameReader reader;
  if (platform::create_imaging_factory(reader, decode) != platform::kOk) std::abort();
  return reader;
}

Outcome read_frame(const FileImage& file, std::int32_t width, std::int32_t height,
                   platform::PlainPngDecode decode = platform::PlainPngDecode::kOwn) {
  static fuzz_frames::InputFile input;
  static const FrameReader readers[] = {reader_with(platform::PlainPngDecode::kOwn),
                                        reader_with(platform::PlainPngDecode::kOwnInSteps),
                                        reader_with(platform::PlainPngDecode::kLibspng)};
  const std::string& path = input.hold(file);
  return fuzz_frames::outcome_of(width, height, [&](Bytes& pixels) {
    read_png_bgra(*readers[static_cast<int>(decode)], path, width, height, pixels);
  });
}

// libspng's own decode of the whole file from memory to RGBA, turned into BGRA; nothing where it
// fails or the file has 16-bit samples (which we round and libspng truncates).
std::optional<Bytes> library_bgra(const Bytes& file) {
  const COwner<spng_ctx, spng_ctx_free> ctx(spng_ctx_new(0));
  spng_ihdr header{};
  std::size_t size = 0;
  if (!ctx || spng_set_chunk_limits(ctx.get(), 4u << 20, 4u << 20) != 0 ||
      spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD) != 0 ||
      spng_set_png_buffer(ctx.get(), file.data(), file.size()) != 0 ||
      spng_get_ihdr(ctx.get(), &header) != 0 || header.bit_depth == 16 ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) {
    return std::nullopt;
  }
  Bytes pixels(size);
  if (spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  for (std::size_t at = 0; at + 3 < pixels.size(); at += 4) std::swap(pixels[at], pixels[at + 2]);
  return pixels;
}

// A decode's outcome as a finding's report gives it: the failure, or the frame's size and hash.
std::string described(const Outcome& outcome) {
  if (!outcome.failure.empty()) return outcome.failure;
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  for (const std::uint8_t byte : outcome.pixels) hash = (hash ^ byte) * 0x100000001b3u;
  char text[64];
  std::snprintf(text, sizeof text, "a frame of %zu bytes, FNV-1a %016llx", outcome.pixels.size(),
                static_cast<unsigned long long>(hash));
  return text;
}

// Says what each decode made of the input, then stops the fuzzer with the finding.
[[noreturn]] void finding(const char* what,
                          std::initializer_list<std::pair<const char*, const Outcome*>> decodes) {
  std::fprintf(stderr, "Finding: %s\n", what);
  for (const auto& [name, outcome] : decodes) {
    std::fprintf(stderr, "  %s: %s\n", name, described(*outcome).c_str());
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, data + size);
  const auto [width, height] = fuzz_frames::requested_size(file.data(), file.size());
  const Outcome plain = read_frame({file, 0, {}}, width, height);
  const Outcome library =
      read_frame({file, 0, {}}, width, height, platform::PlainPngDecode::kLibspng);
  const Outcome in_steps =
      read_frame({file, 0, {}}, width, height, platform::PlainPngDecode::kOwnInSteps);
  const auto decodes = {std::pair<const char*, const Outcome*>{"ours", &plain},
                        {"ours in steps", &in_steps},
                        {"libspng", &library}};
  if (!(in_steps == library)) finding("ours in steps ends otherwise than libspng", decodes);
  const auto own_decodes = [&, width = width, height = height](const Bytes& other) {
    return read_frame({other, 0, {}}, width, height).failure.empty();
  };
  if (!(plain == library) &&
      !test_support::known_inflate_difference(file, plain.failure.empty(), own_decodes)) {
    finding("ours ends otherwise than libspng, on no known difference of the inflates", decodes);
  }
  if (plain.failure.empty()) {
    const std::optional<Bytes> library_pixels = library_bgra(file);
    if (library_pixels && *library_pixels != plain.pixels) {
      const Outcome own_conversion{*library_pixels, {}};
      finding("our frame differs from libspng's own conversion",
              {{"ours", &plain}, {"libspng's RGBA, as BGRA", &own_conversion}});
    }
  }
  if (size < kSignatureSize) return 0;
  // Where the buffer ends follows the input, so that the fuzzer can move it.
  const std::size_t positions =
      std::min(size - kSignatureSize, platform::PngFileStream::kBufferSize - kSignatureSize - 12) +
      1;
  const std::size_t split = std::accumulate(file.begin(), file.end(), std::size_t{0}) % positions;
  const Outcome padded_read = read_frame(padded(file, split), width, height);
  if (!(padded_read == plain)) {
    finding("a long ancillary chunk after the signature changes our decode",
            {{"ours", &plain}, {"ours, padded", &padded_read}});
  }
  return 0;
}
