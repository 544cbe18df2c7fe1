// The ISA-L adapter against zlib itself. Read the way libspng reads image data (output a row at a
// time, input an IDAT piece at a time), every stream must give the same rows and end the same way
// with both: good streams of every block kind, and every kind of damage.
#define ZLIB_CONST  // as libspng includes zlib.h
#include "platform/posix/png/isal_zlib/isal_zlib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The inflate calls libspng makes, from either library.
struct Inflater {
  int (*init)(z_streamp, int);
  int (*inflate)(z_streamp, int);
  int (*validate)(z_streamp, int);
  int (*end)(z_streamp);
};

const Inflater kZlib = {[](z_streamp strm, int bits) { return inflateInit2(strm, bits); }, inflate,
                        inflateValidate, inflateEnd};
const Inflater kIsal = {tovrin_inflateInit2, tovrin_inflate, tovrin_inflateValidate,
                        tovrin_inflateEnd};

// How libspng's read of the rows ends.
enum class End { kAllRows, kStreamTooShort, kInputExhausted, kStreamError };

// How a read ends, and the rows of a read that succeeds. libspng drops the rows of a failed read,
// so where in them the failure came does not count: ISA-L may report a bad match a little early.
struct Outcome {
  End end;
  Bytes rows;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "end " << static_cast<int>(outcome.end) << ", " << outcome.rows.size() << " bytes";
}

// libspng's loop: inflate until the row is full; on Z_BUF_ERROR the next `piece` bytes of input.
Outcome read_rows(const Inflater& api, const Bytes& stream, std::size_t piece, std::size_t row_size,
                  std::size_t rows, bool validate) {
  z_stream strm{};
  EXPECT_EQ(api.init(&strm, 15), Z_OK);
  EXPECT_EQ(api.validate(&strm, validate), Z_OK);
  Outcome outcome{End::kAllRows, Bytes(row_size * rows)};
  std::size_t fed = 0;
  for (std::size_t row = 0; row < rows && outcome.end == End::kAllRows; ++row) {
    strm.next_out = outcome.rows.data() + row * row_size;
    strm.avail_out = static_cast<uInt>(row_size);
    while (strm.avail_out != 0 && outcome.end == End::kAllRows) {
      const int result = api.inflate(&strm, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        if (strm.avail_out != 0) outcome.end = End::kStreamTooShort;
      } else if (result == Z_BUF_ERROR && fed == stream.size()) {
        outcome.end = End::kInputExhausted;
      } else if (result == Z_BUF_ERROR) {
        const std::size_t count = std::min(piece, stream.size() - fed);
        strm.next_in = stream.data() + fed;
        strm.avail_in = static_cast<uInt>(count);
        fed += count;
      } else if (result != Z_OK) {
        outcome.end = End::kStreamError;
      }
    }
  }
  EXPECT_EQ(api.end(&strm), Z_OK);
  if (outcome.end != End::kAllRows) outcome.rows.clear();
  return outcome;
}

constexpr std::size_t kRowSize = 601;
constexpr std::size_t kRows = 400;

// Rows like filtered image data: runs, repeats of the row above and noise, more than ISA-L's
// 64 KiB look-ahead.
Bytes image_data(std::size_t rows, unsigned seed) {
  std::mt19937 random(seed);
  Bytes data(rows * kRowSize);
  for (std::size_t i = 0; i < data.size(); ++i) {
    switch (i / 97 % 3) {
      case 0:
        data[i] = static_cast<std::uint8_t>(random() % 5);
        break;
      case 1:
        data[i] = i >= kRowSize ? data[i - kRowSize] : 7;
        break;
      default:
        data[i] = static_cast<std::uint8_t>(random());
    }
  }
  return data;
}

struct Compression {
  int level = Z_DEFAULT_COMPRESSION;
  int strategy = Z_DEFAULT_STRATEGY;
  int window_bits = 15;
  // Sync-flushes every this many bytes (0: never), which ends a block on a byte boundary.
  std::size_t flush_every = 0;
  // Without finishing, the stream ends after a sync flush, with no final block and no Adler-32.
  bool finish = true;
  const Bytes* dictionary = nullptr;
};

// A zlib stream of `data`, made by zlib.
Bytes compress(const Bytes& data, const Compression& how = {}) {
  z_stream strm{};
  EXPECT_EQ(deflateInit2(&strm, how.level, Z_DEFLATED, how.window_bits, 8, how.strategy), Z_OK);
  if (how.dictionary != nullptr) {
    EXPECT_EQ(deflateSetDictionary(&strm, how.dictionary->data(),
                                   static_cast<uInt>(how.dictionary->size())),
              Z_OK);
  }
  Bytes stream(deflateBound(&strm, data.size()) + data.size() / 8 + 64);
  strm.next_out = stream.data();
  strm.avail_out = static_cast<uInt>(stream.size());
  const std::size_t step = how.flush_every ? how.flush_every : data.size();
  for (std::size_t at = 0; at < data.size(); at += step) {
    const std::size_t count = std::min(step, data.size() - at);
    strm.next_in = data.data() + at;
    strm.avail_in = static_cast<uInt>(count);
    const bool finish = how.finish && at + count == data.size();
    EXPECT_EQ(deflate(&strm, finish ? Z_FINISH : Z_SYNC_FLUSH), finish ? Z_STREAM_END : Z_OK);
  }
  stream.resize(strm.total_out);
  deflateEnd(&strm);
  return stream;
}

// The stream of `data`, unfinished, then a final block of the reserved type 3 and an Adler-32:
// invalid once reached.
Bytes with_invalid_block_after(const Bytes& data) {
  Bytes stream = compress(data, {.finish = false});
  stream.insert(stream.end(), {0x07, 0, 0, 0, 0});  // BFINAL 1, BTYPE 3
  return stream;
}

// A zlib header of the given first byte, with its check bits set right.
Bytes with_header(Bytes stream, std::uint8_t method_and_window, std::uint8_t flags) {
  flags &= 0xE0;
  flags |= static_cast<std::uint8_t>(31 - (method_and_window << 8 | flags) % 31) % 31;
  stream[0] = method_and_window;
  stream[1] = flags;
  return stream;
}

// A stream of `data` made with `data` as its preset dictionary, then stripped of the dictionary's
// id: its first match reaches back before the start of the output.
Bytes referring_before_the_start(const Bytes& data) {
  Bytes stream = compress(data, {.dictionary = &data});
  stream.erase(stream.begin() + 2, stream.begin() + 6);
  return with_header(stream, 0x78, 0x80);
}

Bytes flipped(Bytes stream, std::size_t at) {
  stream[at] ^= 0x55;
  return stream;
}

struct StreamCase {
  std::string name;
  Bytes stream;
  std::size_t rows = kRows;  // rows the reader asks for
  bool validate = true;
  End expected_end = End::kAllRows;  // with the whole stream as one piece
};

std::vector<StreamCase> stream_cases() {
  const Bytes image = image_data(kRows, 1);
  const Bytes longer = image_data(kRows + 30, 1);
  const Bytes good = compress(image);
  const Bytes dictionary_header = [&] {
    Bytes stream = with_header(good, 0x78, 0x20);
    stream.insert(stream.begin() + 2, {1, 2, 3, 4});
    return stream;
  }();
  return {
      {"default level", good},
      {"stored blocks", compress(image, {.level = 0})},
      {"fastest level", compress(image, {.level = 1})},
      {"filtered strategy at level 9", compress(image, {.level = 9, .strategy = Z_FILTERED})},
      {"Huffman codes only", compress(image, {.strategy = Z_HUFFMAN_ONLY})},
      {"fixed codes", compress(image, {.strategy = Z_FIXED})},
      {"512-byte window", compress(image, {.window_bits = 9})},
      {"many blocks", compress(image, {.flush_every = 1000})},
      {"more data than the image", compress(longer)},
      {"invalid block past the image data", with_invalid_block_after(longer)},
      {"invalid block right after the image data", with_invalid_block_after(image), kRows, true,
       End::kStreamError},
      {"stream shorter than the image", compress(image_data(kRows - 1, 1)), kRows, true,
       End::kStreamTooShort},
      {"truncated", Bytes(good.begin(), good.begin() + good.size() / 2), kRows, true,
       End::kInputExhausted},
      {"no trailer", Bytes(good.begin(), good.end() - 4)},
      {"empty", {}, kRows, true, End::kInputExhausted},
      {"wrong Adler-32", flipped(good, good.size() - 1), kRows, true, End::kStreamError},
      {"wrong Adler-32, unchecked", flipped(good, good.size() - 1), kRows, false},
      {"damaged stored block length", flipped(compress(image, {.level = 0}), 3), kRows, true,
       End::kStreamError},
      {"distance before the start", referring_before_the_start(image_data(40, 2)), kRows, true,
       End::kStreamError},
      {"damaged first block header", flipped(good, 2), kRows, true, End::kStreamError},
      {"wrong header check bits", flipped(good, 1), kRows, true, End::kStreamError},
      {"method other than deflate", with_header(good, 0x77, 0x80), kRows, true, End::kStreamError},
      {"window larger than 32 KiB", with_header(good, 0x88, 0x80), kRows, true, End::kStreamError},
      {"preset dictionary", dictionary_header, kRows, true, End::kStreamError},
  };
}

TEST(IsalZlib, ReadsRowsAsZlibDoesWhateverTheStream) {
  // IDAT pieces (a byte at a time, odd sizes, ffmpeg's 4 KiB chunks, one chunk for all) and rows
  // (of a wide image, of a narrow one).
  const std::pair<std::size_t, std::size_t> pieces_and_rows[] = {
      {1, kRowSize}, {5, kRowSize}, {4096, kRowSize}, {1 << 30, kRowSize}, {4096, 8}, {1 << 30, 8}};
  for (const StreamCase& stream_case : stream_cases()) {
    const Outcome whole = read_rows(kZlib, stream_case.stream, 1 << 30, kRowSize, stream_case.rows,
                                    stream_case.validate);
    EXPECT_EQ(whole.end, stream_case.expected_end) << stream_case.name << " (zlib)";
    for (const auto& [piece, row_size] : pieces_and_rows) {
      const std::size_t rows = stream_case.rows * kRowSize / row_size;
      EXPECT_EQ(read_rows(kIsal, stream_case.stream, piece, row_size, rows, stream_case.validate),
                read_rows(kZlib, stream_case.stream, piece, row_size, rows, stream_case.validate))
          << stream_case.name << ", pieces of " << piece << ", rows of " << row_size;
    }
  }
}

TEST(IsalZlib, DamageAnywhereEndsTheReadAsWithZlib) {
  const Bytes good = compress(image_data(kRows, 4));
  for (std::size_t at = 2; at < good.size(); at += good.size() / 150) {
    const Bytes damaged = flipped(good, at);
    for (const std::size_t piece : {std::size_t{500}, std::size_t{4096}}) {
      EXPECT_EQ(read_rows(kIsal, damaged, piece, kRowSize, kRows, true),
                read_rows(kZlib, damaged, piece, kRowSize, kRows, true))
          << "damage at " << at << ", pieces of " << piece;
    }
  }
}

TEST(IsalZlib, RefusesWhatLibspngNeverAsksFor) {
  z_stream strm{};
  for (const int window_bits : {7, 16, 31, -15}) {
    EXPECT_EQ(tovrin_inflateInit2(&strm, window_bits), Z_STREAM_ERROR) << window_bits;
  }
  ASSERT_EQ(tovrin_inflateInit2(&strm, 15), Z_OK);
  Bytes out(16);
  strm.next_out = out.data();
  strm.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(tovrin_inflate(&strm, Z_FINISH), Z_STREAM_ERROR);
  EXPECT_EQ(tovrin_inflateEnd(&strm), Z_OK);
  // Ended, or never started: libspng ends every stream it has, and some it never started.
  EXPECT_EQ(tovrin_inflateEnd(&strm), Z_STREAM_ERROR);
}

TEST(IsalCrc32, MatchesZlibAtEveryLengthAndAlignment) {
  Bytes data(4096 + 16);
  std::mt19937 random(3);
  for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random());
  uLong ours = crc32(0, nullptr, 0);
  uLong zlibs = ours;
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (const uInt length :
         {0u, 1u, 3u, 4u, 15u, 16u, 17u, 63u, 64u, 65u, 255u, 256u, 1000u, 4096u}) {
      ours = tovrin_crc32(ours, data.data() + offset, length);
      zlibs = crc32(zlibs, data.data() + offset, length);
      ASSERT_EQ(ours, zlibs) << "offset " << offset << ", length " << length;
    }
  }
  EXPECT_EQ(tovrin_crc32(12345, nullptr, 0), 0u);
}

}  // namespace
