// Our own decode of plain 8-bit frames, whole and in steps, against libspng's, which it replaces
// for them: the same pixels and the same status for every conformance file, every broken file, the
// fuzz corpus and frames damaged here in every way the chunk and zlib layers allow.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "frames/png_reader.h"
#include "platform/posix/png/big_endian.h"
#include "platform/posix/png/plain_png_choice.h"
#include "tests/support/inflate_leniencies.h"
#include "tests/support/test_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::PlainPngDecode;
using test_support::TempDir;

// --- Reading through every decode ---

// How a read ended: the frame, or the failure's message.
struct Outcome {
  Bytes pixels;
  std::string failure;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << (outcome.failure.empty() ? std::to_string(outcome.pixels.size()) + " bytes"
                                         : outcome.failure);
}

FrameReader reader_with(PlainPngDecode decode) {
  FrameReader reader;
  check(platform::create_imaging_factory(reader, decode), "Create WIC imaging factory");
  return reader;
}

class EveryDecode {
 public:
  struct Ends {
    Outcome own;
    Outcome library;
  };

  // Reads `png` through each decode, at the size its header declares (1 x 1 where it has none).
  // Ours in steps, as frames above the whole-image bound are read, must end exactly as libspng's;
  // ours as the program reads must too, but on the known differences of its inflates
  // (inflate_leniencies.h).
  Ends expect_same(const Bytes& png, const std::string& what) {
    test_support::write_file(path_, png);
    int width = 1;
    int height = 1;
    if (png.size() >= 24 && platform::read_be32(&png[16]) - 1 < 4096 &&
        platform::read_be32(&png[20]) - 1 < 4096) {
      width = static_cast<int>(platform::read_be32(&png[16]));
      height = static_cast<int>(platform::read_be32(&png[20]));
    }
    const Outcome library = read(*library_, width, height);
    EXPECT_EQ(read(*in_steps_, width, height), library) << what << ", in steps";
    const Outcome own = read(*own_, width, height);
    if (own != library) {
      const auto own_decodes = [&](const Bytes& other) {
        test_support::write_file(other_path_, other);
        return read(*own_, other_path_, width, height).failure.empty();
      };
      EXPECT_TRUE(test_support::known_inflate_difference(png, own.failure.empty(), own_decodes))
          << what << ": " << own << ", libspng: " << library;
    }
    ++reads_;
    if (!own.failure.empty()) ++failures_;
    return {own, library};
  }

  int reads() const { return reads_; }
  int failures() const { return failures_; }

 private:
  Outcome read(const platform::ImagingFactory& reader, int width, int height) {
    return read(reader, path_, width, height);
  }
  static Outcome read(const platform::ImagingFactory& reader, const std::string& path, int width,
                      int height) {
    Outcome outcome;
    try {
      read_png_bgra(reader, path, width, height, outcome.pixels);
    } catch (const std::exception& failure) {
      return {{}, failure.what()};
    }
    return outcome;
  }

  TempDir dir_;
  std::string path_ = dir_ / "frame_00000.png";
  std::string other_path_ = dir_ / "frame_00001.png";
  FrameReader own_ = reader_with(PlainPngDecode::kOwn);
  FrameReader in_steps_ = reader_with(PlainPngDecode::kOwnInSteps);
  FrameReader library_ = reader_with(PlainPngDecode::kLibspng);
  int reads_ = 0;
  int failures_ = 0;
};

// --- Files on disk ---

std::vector<std::filesystem::path> files_in(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PlainPngDecoder, SameOutcomeOnConformanceBrokenAndFuzzFiles) {
  EveryDecode decodes;
  for (const char* dir : {"/pngsuite", "/broken-png", "/deflate-leniency"}) {
    for (const auto& file : files_in(std::string(TOVRIN_TESTDATA_DIR) + dir)) {
      if (file.extension() == ".png") decodes.expect_same(test_support::read_file(file), file);
    }
  }
  for (const auto& file : files_in(TOVRIN_FUZZ_CORPUS_DIR)) {
    decodes.expect_same(test_support::read_file(file), file);
  }
  EXPECT_GT(decodes.reads(), 200);
}

// --- Frames made here ---

struct Chunk {
  std::string type;
  Bytes data;
  bool good_checksum = true;
};

Bytes serialized(const std::vector<Chunk>& chunks) {
  Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
  for (const Chunk& chunk : chunks) {
    Bytes body(chunk.type.begin(), chunk.type.end());
    body.insert(body.end(), chunk.data.begin(), chunk.data.end());
    std::uint32_t checksum = static_cast<std::uint32_t>(crc32(0, body.data(), body.size()));
    if (!chunk.good_checksum) checksum ^= 1;
    for (const std::uint32_t value : {static_cast<std::uint32_t>(chunk.data.size()), checksum}) {
      for (int shift = 24; shift >= 0; shift -= 8) {
        png.push_back(static_cast<std::uint8_t>(value >> shift));
      }
      if (value != checksum) png.insert(png.end(), body.begin(), body.end());
    }
  }
  return png;
}

Bytes compressed(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), data.size(), 6) != Z_OK) std::abort();
  out.resize(size);
  return out;
}

// A zlib stream of `data` that stops without its end, as a file cut short would.
Bytes compressed_without_end(Bytes data) {
  z_stream stream{};
  Bytes out(compressBound(data.size()) + 64);
  if (deflateInit(&stream, 6) != Z_OK) std::abort();
  stream.next_in = data.data();
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_SYNC_FLUSH) != Z_OK) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct Plain {
  int color_type;
  int channels;
};
constexpr Plain kPlainLayouts[] = {{0, 1}, {4, 2}, {2, 3}, {6, 4}};

// Filtered rows of smooth samples with a little noise, the filter types in turn, so that every
// filter meets every neighbour; `extra` bytes of zeros after them.
Bytes filtered_rows(const Plain& layout, int width, int height, std::size_t extra = 0) {
  std::mt19937 random(static_cast<unsigned>(width * 31 + height + layout.channels));
  Bytes rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(static_cast<std::uint8_t>(y % 5));
    for (int x = 0; x < width * layout.channels; ++x) {
      rows.push_back(static_cast<std::uint8_t>((x + y) % 7 + random() % 3));
    }
  }
  rows.insert(rows.end(), extra, 0);
  return rows;
}

Chunk header_chunk(const Plain& layout, int width, int height) {
  Bytes data(13);
  for (int i = 0; i < 4; ++i) {
    data[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    data[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  data[8] = 8;
  data[9] = static_cast<std::uint8_t>(layout.color_type);
  return {"IHDR", data};
}

// The zlib stream cut into image data chunks of `sizes` (the rest in the last), with an empty one
// among them.
std::vector<Chunk> image_chunks(const Bytes& stream, const std::vector<std::size_t>& sizes) {
  std::vector<Chunk> chunks;
  std::size_t at = 0;
  for (const std::size_t size : sizes) {
    const std::size_t end = std::min(stream.size(), at + size);
    chunks.push_back({"IDAT", Bytes(stream.begin() + at, stream.begin() + end)});
    at = end;
  }
  chunks.push_back({"IDAT", {}});
  chunks.push_back({"IDAT", Bytes(stream.begin() + at, stream.end())});
  return chunks;
}

std::vector<Chunk> frame_chunks(const Plain& layout, int width, int height, const Bytes& stream) {
  std::vector<Chunk> chunks = {header_chunk(layout, width, height)};
  for (Chunk& chunk : image_chunks(stream, {2, 9, 40})) chunks.push_back(std::move(chunk));
  chunks.push_back({"IEND", {}});
  return chunks;
}

// A small frame of each plain layout, cut short at every byte and with every byte damaged, once
// as it is (mostly checksum failures) and once with the checksums made right again (zlib and
// filter failures).
TEST(PlainPngDecoder, SameOutcomeOnEveryCutAndEveryDamagedByte) {
  EveryDecode decodes;
  for (const Plain& layout : kPlainLayouts) {
    const int width = 13;
    const int height = 9;
    const std::vector<Chunk> chunks =
        frame_chunks(layout, width, height, compressed(filtered_rows(layout, width, height)));
    const Bytes png = serialized(chunks);
    decodes.expect_same(png, "whole");
    for (std::size_t length = 0; length < png.size(); ++length) {
      decodes.expect_same(Bytes(png.begin(), png.begin() + length),
                          "cut at " + std::to_string(length));
    }
    for (std::size_t at = 8; at < png.size(); ++at) {
      Bytes damaged = png;
      damaged[at] ^= 0x55;
      decodes.expect_same(damaged, "byte damaged at " + std::to_string(at));
    }
    for (std::size_t chunk = 1; chunk < chunks.size(); ++chunk) {
      for (std::size_t at = 0; at < chunks[chunk].data.size(); ++at) {
        for (const std::uint8_t change : {0x01, 0x80, 0xFF}) {
          std::vector<Chunk> damaged = chunks;
          damaged[chunk].data[at] ^= change;
          decodes.expect_same(serialized(damaged), "chunk " + std::to_string(chunk) + " byte " +
                                                       std::to_string(at) + " damaged");
        }
      }
    }
  }
  EXPECT_GT(decodes.failures(), decodes.reads() / 2);
}

// A chunk's length and type and the first `present` bytes of its data, where the file ends.
Bytes cut_chunk(const char* type, std::uint32_t length, std::size_t present) {
  // Sized once: g++ 14 misreads the growth of a small vector as a write past its end.
  Bytes bytes(8 + present, 0);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  std::copy(type, type + 4, bytes.begin() + 4);
  return bytes;
}

// Damage in the structure: image data short, long or cut off from its end, chunks after it in
// and out of order, and the end chunk in each of its forms.
TEST(PlainPngDecoder, SameOutcomeOnDamagedStructure) {
  const Plain layout = kPlainLayouts[3];
  const int width = 8;
  const int height = 8;
  const Bytes rows = filtered_rows(layout, width, height);
  const Bytes stream = compressed(rows);
  const Chunk header = header_chunk(layout, width, height);
  const Chunk end = {"IEND", {}};
  const Bytes no_trailer(stream.begin(), stream.end() - 4);
  Bytes bad_trailer = stream;
  bad_trailer.back() ^= 1;
  const Bytes short_rows(rows.begin(), rows.end() - 1);
  Bytes bad_filter = rows;
  bad_filter[(width * 4 + 1) * 3] = 5;
  const Bytes palette(3, 0);

  struct Case {
    const char* name;
    std::vector<Chunk> after_header;
    Bytes tail = {};
  };
  const Case cases[] = {
      {"whole", {{"IDAT", stream}, end}},
      {"one byte of image data short", {{"IDAT", compressed(short_rows)}, end}},
      {"a row of image data short",
       {{"IDAT", compressed(Bytes(rows.begin(), rows.end() - 33))}, end}},
      {"image data too long",
       {{"IDAT", compressed(filtered_rows(layout, width, height, 99))}, end}},
      {"filter type 5", {{"IDAT", compressed(bad_filter)}, end}},
      // libspng looks at a row's filter type as soon as it is inflated.
      {"filter type 5 where the file ends",
       {{"IDAT", compressed_without_end(Bytes(bad_filter.begin(), bad_filter.begin() + 100))}}},
      {"no Adler-32", {{"IDAT", no_trailer}, end}},
      {"a wrong Adler-32", {{"IDAT", bad_trailer}, end}},
      {"a wrong Adler-32 in a chunk of its own",
       {{"IDAT", no_trailer}, {"IDAT", Bytes(bad_trailer.end() - 4, bad_trailer.end())}, end}},
      {"garbage after the stream", {{"IDAT", stream}, {"IDAT", {1, 2, 3}}, end}},
      {"a damaged chunk after a complete stream", {{"IDAT", stream}, {"IDAT", {1}, false}, end}},
      // More than a whole inflate gathers for an image this size.
      {"far more data after the stream than the image needs",
       {{"IDAT", stream}, {"IDAT", Bytes(100 << 10, 7)}, end}},
      {"no image data before the end", {{"IDAT", Bytes(stream.begin(), stream.begin() + 20)}, end}},
      {"a palette among the image data",
       {{"IDAT", Bytes(stream.begin(), stream.begin() + 20)},
        {"PLTE", palette},
        {"IDAT", Bytes(stream.begin() + 20, stream.end())},
        end}},
      {"a transparent colour among the image data",
       {{"IDAT", Bytes(stream.begin(), stream.begin() + 20)},
        {"tRNS", {0, 0}},
        {"IDAT", Bytes(stream.begin() + 20, stream.end())},
        end}},
      {"a text chunk among the image data",
       {{"IDAT", Bytes(stream.begin(), stream.begin() + 20)},
        {"tEXt", {'a', 0}},
        {"IDAT", Bytes(stream.begin() + 20, stream.end())},
        end}},
      {"a palette after the image data", {{"IDAT", stream}, {"PLTE", palette}, end}},
      {"a palette of 257 colours after", {{"IDAT", stream}, {"PLTE", Bytes(771, 0)}, end}},
      {"a palette of no colour after", {{"IDAT", stream}, {"PLTE", {}}, end}},
      {"a palette of 2 bytes after", {{"IDAT", stream}, {"PLTE", {0, 0}}, end}},
      // A palette too long is read as far as the largest one reaches before it fails.
      {"a palette of 2 bytes after, cut short", {{"IDAT", stream}}, cut_chunk("PLTE", 2, 1)},
      {"a palette of 257 colours after, cut short",
       {{"IDAT", stream}},
       cut_chunk("PLTE", 771, 767)},
      {"a palette of 257 colours after, cut after 256",
       {{"IDAT", stream}},
       cut_chunk("PLTE", 771, 768)},
      {"a damaged palette after", {{"IDAT", stream}, {"PLTE", palette, false}, end}},
      {"transparency after", {{"IDAT", stream}, {"tRNS", Bytes(300, 0)}, end}},
      {"damaged transparency after", {{"IDAT", stream}, {"tRNS", {0}, false}, end}},
      {"image data after transparency", {{"IDAT", stream}, {"tRNS", {0}}, {"IDAT", {}}, end}},
      {"a second header after", {{"IDAT", stream}, header, end}},
      {"an unknown critical chunk after", {{"IDAT", stream}, {"CRIT", {1}}, end}},
      {"a chunk type that is not letters", {{"IDAT", stream}, {"C1IT", {1}}, end}},
      {"an end chunk with data", {{"IDAT", stream}, {"IEND", {0}}}},
      {"a damaged end chunk", {{"IDAT", stream}, {"IEND", {}, false}}},
      {"no end chunk", {{"IDAT", stream}}},
      {"garbage after the end chunk", {{"IDAT", stream}, end}, {1, 2, 3}},
      {"an end chunk cut in its checksum",
       {{"IDAT", stream}},
       {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE}},
      {"an end chunk cut in its type", {{"IDAT", stream}}, {0, 0, 0, 0, 'I', 'E'}},
      {"a chunk length of 2^31 after", {{"IDAT", stream}}, {0x80, 0, 0, 0, 'P', 'L', 'T', 'E'}},
      {"a text chunk length of 2^31 after",
       {{"IDAT", stream}},
       {0x80, 0, 0, 0, 't', 'E', 'X', 't'}},
  };
  EveryDecode decodes;
  for (const Case& c : cases) {
    std::vector<Chunk> chunks = {header};
    chunks.insert(chunks.end(), c.after_header.begin(), c.after_header.end());
    Bytes png = serialized(chunks);
    png.insert(png.end(), c.tail.begin(), c.tail.end());
    decodes.expect_same(png, c.name);
  }
  EXPECT_GT(decodes.failures(), 10);
  EXPECT_LT(decodes.failures(), decodes.reads() - 5);
}

// Frames of many steps of inflate and of several 8 KiB pieces of image data: cut short around
// every chunk and piece boundary and at a spread of other places, and damaged in the stream.
TEST(PlainPngDecoder, SameOutcomeOnLargeFrames) {
  EveryDecode decodes;
  for (const Plain& layout : kPlainLayouts) {
    const int width = 700;
    const int height = 150;
    const Bytes stream = compressed(filtered_rows(layout, width, height));
    std::vector<Chunk> chunks = {header_chunk(layout, width, height)};
    for (Chunk& chunk : image_chunks(stream, {5000, 9000, 8192})) chunks.push_back(chunk);
    chunks.push_back({"IEND", {}});
    const Bytes png = serialized(chunks);
    decodes.expect_same(png, "whole");
    std::vector<std::size_t> cuts;
    for (std::size_t at = 33, chunk = 1; chunk < chunks.size(); ++chunk) {
      for (std::size_t piece = 0; piece <= chunks[chunk].data.size() + 12; piece += 8192) {
        for (const std::size_t near : {at + piece, at + piece + 8}) {
          for (std::size_t cut = near - 2; cut <= near + 2; ++cut) cuts.push_back(cut);
        }
      }
      at += chunks[chunk].data.size() + 12;
    }
    for (std::size_t cut = 0; cut < png.size(); cut += 997) cuts.push_back(cut);
    for (const std::size_t cut : cuts) {
      if (cut < png.size()) {
        decodes.expect_same(Bytes(png.begin(), png.begin() + cut), "cut at " + std::to_string(cut));
      }
    }
    for (std::size_t at = 0; at < stream.size(); at += stream.size() / 40) {
      std::vector<Chunk> damaged = chunks;
      Bytes damaged_stream = stream;
      damaged_stream[at] ^= 0x10;
      std::vector<Chunk> image = image_chunks(damaged_stream, {5000, 9000, 8192});
      std::copy(image.begin(), image.end(), damaged.begin() + 1);
      decodes.expect_same(serialized(damaged), "stream damaged at " + std::to_string(at));
    }
  }
}

// Deflate's bits: values from the lowest bit up, Huffman codes from the highest.
class DeflateBits {
 public:
  void value(std::uint32_t bits, int count) {
    for (int i = 0; i < count; ++i) bit((bits >> i) & 1);
  }
  void code(std::uint32_t bits, int length) {
    for (int i = length - 1; i >= 0; --i) bit((bits >> i) & 1);
  }
  // To the next byte, as a stored block's length starts.
  void align() { used_ = (used_ + 7) / 8 * 8; }
  const Bytes& bytes() const { return bytes_; }

 private:
  void bit(std::uint32_t bit) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<std::uint8_t>(bit << (used_++ % 8));
  }
  Bytes bytes_;
  std::size_t used_ = 0;
};

// How the crafted deflate data below ends, by build: libspng inflates with ISA-L or zlib, and
// libdeflate takes a repeat of code lengths past the declared codes before 1.16.
constexpr const char* kDecoded = "";
constexpr const char* kDamaged = "Copy PNG pixels failed (HRESULT 0x88982F60).";
constexpr const char* kCutShort = "Copy PNG pixels failed (HRESULT 0x88982F72).";
#if defined(TOVRIN_ISAL_ZLIB)
constexpr bool kIsal = true;
#else
constexpr bool kIsal = false;
#endif
constexpr bool kLibdeflateTakesLongRepeats =
    LIBDEFLATE_VERSION_MAJOR == 1 && LIBDEFLATE_VERSION_MINOR < 16;

// Huffman codes as deflate assigns them to code lengths, shortest first and in symbol order.
class Code {
 public:
  explicit Code(std::vector<int> lengths) : lengths_(std::move(lengths)), codes_(lengths_.size()) {
    int count[16] = {};
    for (const int length : lengths_) count[length] += length > 0 ? 1 : 0;
    std::uint32_t next[16] = {};
    for (int length = 1, code = 0; length < 16; ++length) {
      code = (code + count[length - 1]) << 1;
      next[length] = static_cast<std::uint32_t>(code);
    }
    for (std::size_t symbol = 0; symbol < lengths_.size(); ++symbol) {
      if (lengths_[symbol] > 0) codes_[symbol] = next[lengths_[symbol]]++;
    }
  }
  void put(DeflateBits& bits, int symbol) const { bits.code(codes_[symbol], lengths_[symbol]); }
  const std::vector<int>& lengths() const { return lengths_; }

 private:
  std::vector<int> lengths_;
  std::vector<std::uint32_t> codes_;
};

// Code lengths of `size` symbols, those of `given` as given and the rest 0.
std::vector<int> lengths(std::size_t size, std::initializer_list<std::pair<int, int>> given) {
  std::vector<int> result(size, 0);
  for (const auto& [symbol, length] : given) result[symbol] = length;
  return result;
}

// A complete code-length code: 13 symbols of 4 bits and 6 of 5.
const Code kAllCodeLengths(lengths(19, {{0, 4},
                                        {1, 4},
                                        {2, 4},
                                        {3, 4},
                                        {4, 4},
                                        {5, 4},
                                        {6, 4},
                                        {7, 4},
                                        {8, 4},
                                        {9, 4},
                                        {10, 4},
                                        {11, 4},
                                        {12, 4},
                                        {13, 5},
                                        {14, 5},
                                        {15, 5},
                                        {16, 5},
                                        {17, 5},
                                        {18, 5}}));

// A dynamic block's header, every code length written out with `code_lengths`, then the
// code-length symbols `more` (symbol and the value of its extra bits). `count` lengths of the two
// codes are written, all where it is 0.
void dynamic_header(DeflateBits& bits, bool last, const Code& litlen, const Code& distance,
                    const Code& code_lengths = kAllCodeLengths,
                    std::vector<std::pair<int, int>> more = {}, std::size_t count = 0) {
  static constexpr int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  bits.value(last ? 1 : 0, 1);
  bits.value(2, 2);
  bits.value(static_cast<std::uint32_t>(litlen.lengths().size() - 257), 5);
  bits.value(static_cast<std::uint32_t>(distance.lengths().size() - 1), 5);
  bits.value(19 - 4, 4);
  for (const int symbol : kOrder) bits.value(code_lengths.lengths()[symbol], 3);
  std::vector<int> all = litlen.lengths();
  all.insert(all.end(), distance.lengths().begin(), distance.lengths().end());
  if (count > 0) all.resize(count);
  for (const int length : all) code_lengths.put(bits, length);
  for (const auto& [symbol, extra] : more) {
    code_lengths.put(bits, symbol);
    bits.value(static_cast<std::uint32_t>(extra), symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
  }
}

void stored_block(DeflateBits& bits, bool last, const Bytes& data) {
  bits.value(last ? 1 : 0, 1);
  bits.value(0, 2);
  bits.align();
  bits.value(static_cast<std::uint32_t>(data.size()), 16);
  bits.value(static_cast<std::uint32_t>(~data.size() & 0xFFFF), 16);
  for (const std::uint8_t byte : data) bits.value(byte, 8);
}

// Grey rows of `width` samples 'A', each with filter type 0.
Bytes grey_rows(int width, int height) {
  Bytes rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), width, 'A');
  }
  return rows;
}

// Deflate data that zlib refuses and one of the inflates takes, or refuses otherwise, one case of
// each kind that inflate_leniencies.h states, each as every decode ends it in this build: where
// ours or libspng's decodes it, to the frame of the rows.
TEST(PlainPngDecoder, EachLeniencyOfTheInflatesEndsAsStated) {
  const Code fixed_litlen([] {
    std::vector<int> lengths(288, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    return lengths;
  }());
  const Code fixed_distance(std::vector<int>(32, 5));
  // Four codes of 2 bits: 0, 'A', the end of block and a length of 3.
  const Code four(lengths(258, {{0, 2}, {'A', 2}, {256, 2}, {257, 2}}));
  const Code no_distance(lengths(1, {}));
  // 0 'A' 'A' 'A' 'A' in a block of `litlen` with `distance`: a literal 'A' and a match of 3 at a
  // distance whose code is `distance_bits` (1 bit) where that is given, else literals.
  const auto row_of_five = [](const Code& litlen, const Code& distance, int distance_bit = -1,
                              const Code* code_lengths = nullptr) {
    DeflateBits bits;
    dynamic_header(bits, true, litlen, distance, code_lengths ? *code_lengths : kAllCodeLengths);
    litlen.put(bits, 0);
    litlen.put(bits, 'A');
    if (distance_bit >= 0) {
      litlen.put(bits, 257);
      bits.code(static_cast<std::uint32_t>(distance_bit), 1);
    } else {
      for (int i = 0; i < 3; ++i) litlen.put(bits, 'A');
    }
    litlen.put(bits, 256);
    return bits;
  };

  struct Case {
    const char* name;
    int width;
    int height;
    std::function<DeflateBits()> stream;
    std::string own;
    std::string libspng;  // and ours in steps
    bool ends = true;     // with the Adler-32 and an end chunk, else the file ends with the data
  };
  const Case cases[] = {
      {"length symbol 286 (fixed codes), read by libdeflate as 258", 259, 1,
       [&] {
         DeflateBits bits;
         bits.value(1, 1);
         bits.value(1, 2);
         fixed_litlen.put(bits, 0);
         fixed_litlen.put(bits, 'A');
         bits.code(0xC0 + 286 - 280, 8);
         fixed_distance.put(bits, 0);
         fixed_litlen.put(bits, 256);
         return bits;
       },
       kDecoded, kDamaged},
      {"distance symbol 30 (fixed codes), read by libdeflate as 29", 4000, 7,
       [&] {
         const Bytes rows = grey_rows(4000, 7);
         const std::size_t match = 24600;  // 24577 after a sample, away from the filter types
         DeflateBits bits;
         stored_block(bits, false, Bytes(rows.begin(), rows.begin() + match));
         bits.value(0, 1);
         bits.value(1, 2);
         fixed_litlen.put(bits, 257);
         fixed_distance.put(bits, 30);
         bits.value(0, 13);
         fixed_litlen.put(bits, 256);
         stored_block(bits, true, Bytes(rows.begin() + match + 3, rows.end()));
         return bits;
       },
       kDecoded, kDamaged},
      {"287 literal/length codes declared", 4, 1,
       [&] {
         return row_of_five(Code(lengths(287, {{0, 2}, {'A', 2}, {256, 2}, {286, 2}})),
                            no_distance);
       },
       kDecoded, kDamaged},
      {"31 distance codes declared", 4, 1,
       [&] {
         return row_of_five(four, Code(lengths(31, {{0, 1}, {30, 1}})));
       },
       kDecoded, kDamaged},
      {"a distance code of one codeword, read with the other bit", 4, 1,
       [&] {
         return row_of_five(four, Code(lengths(1, {{0, 1}})), 1);
       },
       kDecoded, kDamaged},
      {"an empty distance code, read", 4, 1, [&] { return row_of_five(four, no_distance, 0); },
       kDecoded, kDamaged},
      {"a literal/length code of the end of block alone, read with the other bit", 4, 1,
       [&] {
         DeflateBits bits;
         stored_block(bits, false, grey_rows(4, 1));
         dynamic_header(bits, true, Code(lengths(257, {{256, 1}})), no_distance);
         bits.code(1, 1);
         return bits;
       },
       kDecoded, kDamaged},
      {"a repeat of code lengths past the declared codes", 4, 1,
       [&] {
         DeflateBits bits;
         const Code distance(lengths(2, {{0, 1}}));
         dynamic_header(bits, true, four, distance, kAllCodeLengths, {{17, 0}}, 259);
         four.put(bits, 0);
         for (int i = 0; i < 4; ++i) four.put(bits, 'A');
         four.put(bits, 256);
         return bits;
       },
       kLibdeflateTakesLongRepeats ? kDecoded : kDamaged, kDamaged},
      {"an incomplete literal/length code", 4, 1,
       [&] {
         return row_of_five(Code(lengths(257, {{0, 2}, {'A', 2}, {256, 3}})), no_distance);
       },
       kDamaged, kIsal ? kDecoded : kDamaged},
      {"an incomplete distance code", 4, 1,
       [&] {
         return row_of_five(four, Code(lengths(2, {{0, 2}, {1, 2}})), -1);
       },
       kDamaged, kIsal ? kDecoded : kDamaged},
      {"an incomplete code-length code", 4, 1,
       [&] {
         const Code code_lengths(lengths(19, {{0, 2}, {2, 2}}));
         return row_of_five(four, no_distance, -1, &code_lengths);
       },
       kDamaged, kIsal ? kDecoded : kDamaged},
      // ISA-L refuses the symbol only after it has copied the match, which fills the image here;
      // it needs some 20 bytes of data after it to get that far.
      {"distance symbol 31 (fixed codes) in a match that fills the image, then the file cut", 4, 1,
       [&] {
         DeflateBits bits;
         bits.value(1, 1);
         bits.value(1, 2);
         fixed_litlen.put(bits, 0);
         fixed_litlen.put(bits, 285);
         fixed_distance.put(bits, 31);
         for (int i = 0; i < 5; ++i) bits.value(0, 32);
         return bits;
       },
       kDamaged, kIsal ? kCutShort : kDamaged, false},
      {"the data ending in a header after the end of block had no length", 4, 1,
       [&] {
         DeflateBits bits;
         dynamic_header(bits, true, Code(lengths(286, {{0, 2}, {'A', 2}, {257, 2}, {258, 2}})),
                        Code(lengths(30, {})), kAllCodeLengths, {}, 257);
         return bits;
       },
       kCutShort, kIsal ? kDamaged : kCutShort, false},
  };
  EveryDecode decodes;
  for (const Case& c : cases) {
    const Bytes rows = grey_rows(c.width, c.height);
    Bytes stream = {0x78, 0x01};
    const Bytes data = c.stream().bytes();
    stream.insert(stream.end(), data.begin(), data.end());
    const auto adler = static_cast<std::uint32_t>(adler32(1, rows.data(), rows.size()));
    for (int shift = 24; c.ends && shift >= 0; shift -= 8) {
      stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    std::vector<Chunk> chunks = {header_chunk(kPlainLayouts[0], c.width, c.height),
                                 {"IDAT", stream}};
    if (c.ends) chunks.push_back({"IEND", {}});
    const EveryDecode::Ends ends = decodes.expect_same(serialized(chunks), c.name);
    EXPECT_EQ(ends.own.failure, c.own) << c.name;
    EXPECT_EQ(ends.library.failure, c.libspng) << c.name;
    Bytes frame;
    for (int i = 0; i < c.width * c.height; ++i) frame.insert(frame.end(), {'A', 'A', 'A', 255});
    if (c.own.empty()) {
      EXPECT_EQ(ends.own.pixels, frame) << c.name;
    }
    if (c.libspng.empty()) {
      EXPECT_EQ(ends.library.pixels, frame) << c.name;
    }
  }
}

// Crafted frames whose deflate data zlib refuses (tests/data/deflate-leniency), each as every
// decode ends it in this build. ISA-L's leniencies show in libspng's decode and ours in steps;
// ours as the program reads ends as a build without ISA-L, since the frames that the whole inflate
// refuses are read again with zlib, but for what libdeflate takes.
TEST(PlainPngDecoder, CraftedDeflateDataEndsAsEachInflateTakesIt) {
  const struct {
    const char* file;
    std::string own;
    std::string libspng;  // and ours in steps
  } cases[] = {
      {"incomplete_litlen.png", kDamaged, kIsal ? kDecoded : kDamaged},
      {"incomplete_dist.png", kDamaged, kIsal ? kDecoded : kDamaged},
      // ISA-L refuses the header as soon as the end-of-block code has no length.
      {"cut_in_oversubscribed_header.png", kCutShort, kIsal ? kDamaged : kCutShort},
      {"oversubscribed_header_then_iend.png", kDamaged, kDamaged},
      {"repeat_overrun.png", kLibdeflateTakesLongRepeats ? kDecoded : kDamaged, kDamaged},
  };
  EveryDecode decodes;
  for (const auto& [file, own, libspng] : cases) {
    const EveryDecode::Ends ends = decodes.expect_same(
        test_support::read_file(std::string(TOVRIN_TESTDATA_DIR) + "/deflate-leniency/" + file),
        file);
    EXPECT_EQ(ends.own.failure, own) << file;
    EXPECT_EQ(ends.library.failure, libspng) << file;
  }
}

}  // namespace

// Inputs on which the fuzz target once stopped (tests/fuzz/corpus/png_reader), each an outcome of a
// leniency above that its excuse missed, as every decode ends it in this build; and files like them
// that hold none of the leniencies, which no excuse covers.
TEST(PlainPngDecoder, FuzzFindingsEndAsTheirLeniencyStates) {
  const auto corpus_file = [](const char* name) {
    return test_support::read_file(std::string(TOVRIN_FUZZ_CORPUS_DIR) + "/" + name);
  };
  const struct {
    const char* file;
    std::string own;
    std::string libspng;  // and ours in steps
  } cases[] = {
      // libdeflate inflates the image, then the cut chunk after it fails the read.
      {"repeat_overrun_then_a_cut_chunk", kLibdeflateTakesLongRepeats ? kCutShort : kDamaged,
       kDamaged},
      {"reserved_length_symbol_then_a_cut_chunk", kCutShort, kDamaged},
      // The image data goes on past the ancillary chunk between its chunks, up to the last one,
      // which the file cuts short: ISA-L takes the incomplete code and runs out of data.
      {"incomplete_code_in_image_data_split_by_an_ancillary_chunk", kDamaged,
       kIsal ? kCutShort : kDamaged},
      // Found by a long random run: ISA-L takes a reserved distance symbol of fixed codes in a
      // match longer than the room left, where zlib refuses it; the files are cut after it.
      {"reserved_distance_symbol_in_a_long_match_then_cut", kDamaged, kIsal ? kCutShort : kDamaged},
      {"reserved_distance_symbol_at_the_image_end_cut_in_its_chunk", kDamaged,
       kIsal ? kCutShort : kDamaged},
      {"reserved_distance_symbol_after_damaged_ancillary_chunks", kDamaged,
       kIsal ? kCutShort : kDamaged},
  };
  EveryDecode decodes;
  for (const auto& [file, own, libspng] : cases) {
    const EveryDecode::Ends ends = decodes.expect_same(corpus_file(file), file);
    EXPECT_EQ(ends.own.failure, own) << file;
    EXPECT_EQ(ends.library.failure, libspng) << file;
  }

  const auto own_decodes = [&](const Bytes& png) {
    return decodes.expect_same(png, "through the image data").own.failure.empty();
  };
  // A sound stream, then a cut chunk.
  const Bytes rows = filtered_rows(kPlainLayouts[0], 5, 3);
  const Bytes sound =
      serialized({header_chunk(kPlainLayouts[0], 5, 3), {"IDAT", compressed(rows)}, {"tRNS", {}}});
  const Bytes sound_then_cut(sound.begin(), sound.end() - 3);
  // libdeflate's stream in a chunk with a bad checksum: the failure is in the image data.
  Bytes bad_checksum = corpus_file("reserved_length_symbol_then_a_cut_chunk");
  bad_checksum[33 + 8 + 11] ^= 1;  // the image data chunk's, after its 11 bytes
  for (const auto& [name, png, failure] :
       {std::tuple{"a sound stream, then a cut chunk", sound_then_cut, kCutShort},
        std::tuple{"libdeflate's stream in a damaged chunk", bad_checksum, kDamaged}}) {
    EXPECT_FALSE(test_support::known_inflate_difference(png, false, own_decodes)) << name;
    EXPECT_EQ(decodes.expect_same(png, name).own.failure, failure) << name;
  }
}
