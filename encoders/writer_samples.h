#pragma once
// One sample to the sink writer: its bytes in a memory buffer of its own, its time and duration,
// each step checked with the phrase of its stream (the video's are the ones its error lines
// always had).
#include <cstdint>

#include "core/failure.h"
#include "platform/media_sink.h"

// The cause of a failed step of the sink writer, by its status: the file's write (a full disk, an
// I/O error), no H.264 encoder, memory, else the codec (or the format, where this installation
// has no H.264 encoder).
ErrorKind sink_writer_failure_kind(platform::Status status);

// check, naming that cause.
void check_writer(platform::Status status, const char* phrase);

struct SamplePhrases {
  const char* create_buffer;
  const char* lock_buffer;
  const char* undersized_buffer;  // the whole message
  const char* unlock_buffer;
  const char* set_length;
  const char* create_sample;
  const char* attach_buffer;
  const char* set_time;
  const char* set_duration;
  const char* write;
};

inline constexpr SamplePhrases kFramePhrases{"Create frame buffer",
                                             "Lock frame buffer",
                                             "Windows returned an undersized frame buffer.",
                                             "Unlock frame buffer",
                                             "Set frame buffer length",
                                             "Create video sample",
                                             "Attach frame buffer",
                                             "Set sample time",
                                             "Set sample duration",
                                             "Write H.264 sample"};

inline constexpr SamplePhrases kSoundPhrases{"Create sound buffer",
                                             "Lock sound buffer",
                                             "Windows returned an undersized sound buffer.",
                                             "Unlock sound buffer",
                                             "Set sound buffer length",
                                             "Create sound sample",
                                             "Attach sound buffer",
                                             "Set sound sample time",
                                             "Set sound sample duration",
                                             "Write AAC sample"};

// The sample and its buffer are released before this returns.
void write_writer_sample(platform::SinkWriter& writer, std::uint32_t stream_index,
                         const std::uint8_t* bytes, std::uint32_t size, std::int64_t time,
                         std::int64_t duration, const SamplePhrases& phrases);
