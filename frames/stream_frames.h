#pragma once
// The frames on standard input (--frames-stdin): whole PNG files one after another, or raw
// frames of exactly width * height * 4 bytes, BGRA or RGBA. Exactly the run's frames are read,
// not a byte past the last one, and a stream that ends early or fails to read fails the frame
// it was in.
#include <memory>

#include "core/options.h"
#include "frames/frame_source.h"

std::unique_ptr<FrameSource> create_stream_frames(const Options& options);
