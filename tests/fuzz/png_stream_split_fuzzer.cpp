// libFuzzer target: a stream of PNG files through take_png_file, as --frames-stdin png takes them.
// The first two bytes are the bound (a small one, so that files and chunks reach it), the rest is
// the stream. Files are taken until a take ends otherwise than with a whole file. Every take must
// end as a walk over the stream's bytes says, reading exactly as many bytes as that walk does
// (never past the stream's end); a whole file must be the stream's next bytes, from a PNG
// signature through chunks laid end to end up to the first IEND, within the bound; the stream must
// be read up to the end of the last whole file and not a byte further, and only into the frame
// vector. Each whole file is then decoded from
// memory, as the program decodes it, which may fail but must end exactly as the same file read
// from a path does. Anything else is a finding, told on standard error before the target stops.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frames/png_reader.h"
#include "frames/png_stream_split.h"
#include "tests/fuzz/frame_outcome.h"

namespace {

using fuzz_frames::Bytes;
using fuzz_frames::be32;

constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kChecksum = 4;
constexpr std::uint32_t kLongestChunk = 0x7FFFFFFFu;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "Finding: %s\n", what);
  __builtin_trap();
}

// The two bytes are the bound. The program's bounds (64 MiB and more) are never reached by a
// fuzzer's input but through a chunk's declared length, which a small bound tests as well.
std::size_t chosen_bound(const std::uint8_t* bytes) {
  return std::size_t{bytes[0]} << 8 | bytes[1];
}

// How a take from stream[at, end) must end, and how many bytes it reads.
struct Expected {
  PngTake take;
  std::uint64_t consumed;
};

// A walk over the bytes: the signature, then each chunk whose header is in the file so far. A
// chunk is read with the next chunk's header (none after IEND); one that PNG does not allow, or
// that would carry the file past the bound, ends the take before it is read.
Expected expected_take(const std::uint8_t* stream, std::uint64_t at, std::uint64_t end,
                       std::uint64_t bound) {
  const std::uint64_t left = end - at;
  if (left < sizeof kSignature) return {PngTake::kStreamEnded, left};
  if (std::memcmp(stream + at, kSignature, sizeof kSignature) != 0) {
    return {PngTake::kNotPng, sizeof kSignature};
  }
  std::uint64_t taken = sizeof kSignature + kChunkHeader;
  if (left < taken) return {PngTake::kStreamEnded, left};
  for (;;) {
    const std::uint8_t* header = stream + at + taken - kChunkHeader;
    const std::uint32_t length = be32(header);
    const bool last = std::memcmp(header + 4, "IEND", 4) == 0;
    const std::uint64_t through = taken + length + kChecksum + (last ? 0 : kChunkHeader);
    if (length > kLongestChunk || through > bound) return {PngTake::kTooLarge, taken};
    if (through > left) return {PngTake::kStreamEnded, left};
    if (last) return {PngTake::kWhole, through};
    taken = through;
  }
}

// A whole file: the signature, then chunks laid end to end that cover it exactly, the last one
// (and only that one) IEND.
void check_whole_file(const std::uint8_t* file, std::size_t size, std::size_t bound) {
  if (size > bound) finding("a whole file is longer than the bound");
  if (size < sizeof kSignature || std::memcmp(file, kSignature, sizeof kSignature) != 0) {
    finding("a whole file does not start with the PNG signature");
  }
  std::size_t at = sizeof kSignature;
  for (;;) {
    if (size - at < kChunkHeader + kChecksum) finding("a whole file ends inside a chunk header");
    const std::uint32_t length = be32(file + at);
    if (length > kLongestChunk) finding("a whole file holds a chunk longer than PNG allows");
    if (size - at - kChunkHeader - kChecksum < length) finding("a whole file ends inside a chunk");
    const bool last = std::memcmp(file + at + 4, "IEND", 4) == 0;
    at += kChunkHeader + length + kChecksum;
    if (last) break;
  }
  if (at != size) finding("a whole file goes on past its IEND chunk");
}

// The file decoded as the program decodes a frame taken from the stream, from a copy of exactly
// its size (so that a read past its end is one past the allocation), and from a path.
void decode(const std::uint8_t* file, std::size_t size) {
  static const FrameReader reader = create_frame_reader();
  static fuzz_frames::InputFile input;
  const auto [width, height] = fuzz_frames::requested_size(file, size);
  const Bytes copy(file, file + size);
  const fuzz_frames::Outcome from_memory = fuzz_frames::outcome_of(
      width, height, [&, width = width, height = height](Bytes& pixels) {
        read_png_bgra(*reader, copy.data(), copy.size(), width, height, pixels);
      });
  const fuzz_frames::Outcome from_path = fuzz_frames::outcome_of(
      width, height, [&, width = width, height = height](Bytes& pixels) {
        read_png_bgra(*reader, input.hold({copy, 0, {}}), width, height, pixels);
      });
  if (!(from_memory == from_path)) {
    std::fprintf(stderr, "  from memory: %s\n  from a path: %s\n",
                 from_memory.failure.empty() ? "a frame" : from_memory.failure.c_str(),
                 from_path.failure.empty() ? "a frame" : from_path.failure.c_str());
    finding("a file decoded from memory ends otherwise than from a path");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t bound = chosen_bound(data);
  const std::uint8_t* const stream = data + 2;
  const std::size_t stream_size = size - 2;

  // The program's frame vector, reused from take to take.
  Bytes file;
  std::size_t read_at = 0;  // bytes of the stream read so far
  const ReadExactly read = [&](std::uint8_t* dest, std::size_t length) {
    if (dest < file.data() || length > file.size() ||
        static_cast<std::size_t>(dest - file.data()) > file.size() - length) {
      finding("a read into memory outside the frame vector");
    }
    // As standard input: what there is, then the end.
    const std::size_t got = std::min(length, stream_size - read_at);
    if (got > 0) std::memcpy(dest, stream + read_at, got);
    read_at += got;
    return got == length;
  };

  std::size_t wholes_end = 0;  // where the last whole file ended in the stream
  for (;;) {
    const Expected expected = expected_take(stream, wholes_end, stream_size, bound);
    const std::size_t held_before = file.size();
    std::size_t file_size = 0;
    const PngTake take = take_png_file(read, bound, file, file_size);
    if (file.size() < held_before) finding("the frame vector shrank");
    const std::size_t consumed = read_at - wholes_end;
    if (take != expected.take) finding("a take ended otherwise than the walk over the stream");
    if (consumed != expected.consumed) {
      finding("a take read otherwise than the walk over the stream");
    }
    if (take != PngTake::kWhole) break;
    if (file_size != consumed) finding("a whole file's size is not what its take read");
    check_whole_file(file.data(), file_size, bound);
    if (std::memcmp(file.data(), stream + wholes_end, file_size) != 0) {
      finding("a whole file differs from the stream's bytes");
    }
    wholes_end += file_size;
    if (read_at != wholes_end) finding("the stream was read past the end of the last whole file");
    decode(file.data(), file_size);
  }
  return 0;
}
