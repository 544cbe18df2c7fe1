#pragma once
// The frame reader: one imaging factory per run and the read of one frame file into a BGRA frame
// of exactly the requested size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/native_string.h"
#include "platform/image_decoder.h"

using FrameReader = std::unique_ptr<platform::ImagingFactory>;

// Raises "Create WIC imaging factory" on failure.
FrameReader create_frame_reader();

// Straight-alpha BGRA, rows top to bottom, stride width * 4, exactly width * height * 4 bytes,
// into `pixels`. Given the same vector for every frame, the read reuses its memory instead of
// taking (and zero-filling) a new frame's worth each time.
void read_png_bgra(const platform::ImagingFactory& factory, const platform::NativeString& path,
                   std::int32_t width, std::int32_t height, std::vector<std::uint8_t>& pixels);
// The same for a PNG file held in memory (taken from a stream), with the same checks and failures.
void read_png_bgra(const platform::ImagingFactory& factory, const std::uint8_t* file,
                   std::size_t size, std::int32_t width, std::int32_t height,
                   std::vector<std::uint8_t>& pixels);
