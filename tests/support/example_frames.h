#pragma once
// A small animation with real transparency: a soft-edged disc travelling over a translucent
// colour gradient, with a fully transparent border. Deterministic for a given size and index.
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// Straight-alpha RGBA, width * height * 4 bytes.
std::vector<std::uint8_t> example_frame_rgba(int width, int height, int index, int count);

// The example frame with two soft-edged holes that travel across it in opposite directions:
// alpha that changes from frame to frame, for the alpha stream of WebM.
std::vector<std::uint8_t> holes_frame_rgba(int width, int height, int index, int count);

// Writes frame_00000.png ... into `dir` (which must exist), of the example animation or, with
// `holes`, of holes_frame_rgba.
void write_example_frames(const std::string& dir, int width, int height, int count,
                          bool holes = false);

}  // namespace test_support
