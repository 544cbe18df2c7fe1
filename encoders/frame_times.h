#pragma once
// When frame i of a run at `fps` frames a second starts: i / fps seconds, rounded to the unit of
// each container with halves away from zero. Frame `frame_count` starts where the animation
// ends.
#include <cstdint>

// In nanoseconds: the WebM blocks' times; frame 1's time is the track's default duration.
std::uint64_t frame_time_ns(std::int64_t index, std::int32_t fps);

// In whole milliseconds: the WebP frames' times, and the WebM segment's duration.
int frame_time_ms(std::int32_t index, std::int32_t fps);
