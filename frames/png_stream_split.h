#pragma once
// PNG files one after another in a stream, told apart by walking their chunks: each file is
// taken from its signature to the end of its IEND chunk and not a byte further, so that a host
// may keep the stream open after its last frame, and the run never waits for more than it needs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Reads exactly `length` bytes into `dest`; false when the stream ends first.
using ReadExactly = std::function<bool(std::uint8_t* dest, std::size_t length)>;

enum class PngTake {
  kWhole,        // a whole file, signature to IEND
  kStreamEnded,  // the stream ended before the file did (or before it began)
  kNotPng,       // the first bytes are not a PNG signature
  kTooLarge,     // a chunk longer than PNG allows, or the file past the bound
};

// The most bytes that a PNG frame of this size may take in the stream: 64 MiB for chunks of any
// kind, plus twice the frame's BGRA size (its pixels at 16 bits a sample, stored uncompressed,
// need about that), at most 2 GiB. A longer file is a damaged one, not a frame to hold.
std::size_t png_frame_bound(std::int32_t width, std::int32_t height);

// Takes the next PNG file from `read` into file[0, size) (`size` is set for a whole file only);
// `file` only grows: its memory is reused from frame to frame, never cleared.
PngTake take_png_file(const ReadExactly& read, std::size_t bound, std::vector<std::uint8_t>& file,
                      std::size_t& size);
