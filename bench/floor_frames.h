#pragma once
// What the codec floor benchmarks share. A floor is the codec alone, configured exactly as a run
// configures it, on frames already converted to I420 in memory; bench/codec_floor.sh sets it
// beside the whole run on the same PNG frames.
//   bench_<format>_floor FRAMES_DIR WIDTH HEIGHT FPS FRAME_COUNT [QUALITY]
// Prints "encode_s=<seconds> bytes=<bytes> frames=<count>".
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/options.h"
#include "pixels/i420.h"

// The run's options from the command line (exits with the usage line when it is wrong).
Options floor_options(int argc, char** argv, const char* format);

// Reads each frame as a run does and converts it to I420 as a run does, into the planes that
// `planes_of` gives for its index.
void convert_frames(const Options& options,
                    const std::function<I420Planes(std::int32_t index)>& planes_of);

void print_floor(double seconds, std::size_t bytes, const Options& options);
