// What the sink writer refuses, and what the program never asks of it: wrong media types, calls
// out of order, a full disk, and the mapping of sample times to frames over long runs.
#include "platform/media_sink.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/media_time.h"
#include "platform/posix/media/encode_worker.h"
#include "platform/posix/media/h264_mp4_output.h"
#include "tests/support/test_files.h"

namespace {

using platform::AttributeKey;
using platform::MediaGuid;
using platform::MediaType;
using platform::pack_halves;
using platform::Status;

// The output type, the input type and the sample buffers below all use this size and rate, so they
// agree unless a test spoils one of them. An RGB32 frame of this size takes 32 * 16 * 4 = 2048
// bytes.
constexpr std::uint32_t kWidth = 32;
constexpr std::uint32_t kHeight = 16;
constexpr std::uint32_t kFps = 25;

// Builds a type the writer accepts, H.264 for the output side and RGB32 for the input side, both
// with the same size, rate and square pixels. Each call makes an object of its own, so a test can
// spoil one without changing another.
std::unique_ptr<MediaType> video_type(MediaGuid subtype) {
  std::unique_ptr<MediaType> type;
  EXPECT_EQ(platform::create_media_type(type), platform::kOk);
  type->set_guid(AttributeKey::kMajorType, MediaGuid::kVideo);
  type->set_guid(AttributeKey::kSubtype, subtype);
  type->set_uint32(AttributeKey::kInterlaceMode, platform::kInterlaceProgressive);
  type->set_uint64(AttributeKey::kFrameSize, pack_halves(kWidth, kHeight));
  type->set_uint64(AttributeKey::kFrameRate, pack_halves(kFps, 1));
  type->set_uint64(AttributeKey::kPixelAspectRatio, pack_halves(1, 1));
  if (subtype == MediaGuid::kH264) {
    type->set_uint32(AttributeKey::kAvgBitrate, 1000000);
  } else {
    // Raw rows need a stride where the compressed stream has a bit rate. It is positive here, 32 *
    // 4 = 128 bytes; the input test negates it to describe bottom-up rows.
    type->set_uint32(AttributeKey::kDefaultStride, kWidth * 4);
  }
  return type;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so
// cannot stand in a function that returns one.
std::unique_ptr<platform::SinkWriter> create_writer(const std::string& path) {
  std::unique_ptr<platform::SinkWriter> writer;
  EXPECT_EQ(platform::create_sink_writer_from_url(path, nullptr, writer), platform::kOk);
  return writer;
}

// A writer that has begun writing one stream of the default types.
std::unique_ptr<platform::SinkWriter> writing_writer(const std::string& path) {
  auto writer = create_writer(path);
  // Starts at 1 so that the check for 0 shows that add_stream really stored the index.
  std::uint32_t stream = 1;
  EXPECT_EQ(writer->add_stream(*video_type(MediaGuid::kH264), stream), platform::kOk);
  EXPECT_EQ(stream, 0u);
  EXPECT_EQ(writer->set_input_media_type(0, *video_type(MediaGuid::kRgb32)), platform::kOk);
  EXPECT_EQ(writer->begin_writing(), platform::kOk);
  return writer;
}

// Makes a uniformly grey frame whose start is index times a whole-unit duration. The division
// comes first, so each sample begins exactly where the one before it ends.
std::unique_ptr<platform::Sample> frame_sample(std::int64_t index) {
  std::shared_ptr<platform::MediaBuffer> buffer;
  EXPECT_EQ(platform::create_memory_buffer(kWidth * kHeight * 4, buffer), platform::kOk);
  std::uint8_t* data = nullptr;
  std::uint32_t max_length = 0;
  buffer->lock(data, max_length);
  std::fill(data, data + max_length, std::uint8_t{100});
  buffer->unlock();
  // Locking gives a pointer and the buffer's capacity; how much of it holds data is a separate
  // figure, set here to the whole.
  buffer->set_current_length(max_length);
  std::unique_ptr<platform::Sample> sample;
  EXPECT_EQ(platform::create_sample(sample), platform::kOk);
  sample->add_buffer(buffer);
  sample->set_sample_time(index * (platform::kMediaTimeUnitsPerSecond / kFps));
  sample->set_sample_duration(platform::kMediaTimeUnitsPerSecond / kFps);
  return sample;
}

// One way to spoil a valid type. Each spoil changes a single attribute, so a refusal can be put
// down to that attribute; name is printed when the expectation fails.
struct TypeCase {
  const char* name;
  std::function<void(MediaType&)> spoil;
};

// The case of the wrong type stores the ordinary rate 25 as a 32-bit value where a 64-bit pair
// belongs, so a mistyped attribute has to be refused rather than read as something else.
TEST(MediaSink, RefusesOutputTypesItCannotEncode) {
  const std::vector<TypeCase> cases{
      {"RGB32 output", [](MediaType& t) { t.set_guid(AttributeKey::kSubtype, MediaGuid::kRgb32); }},
      {"odd width",
       [](MediaType& t) { t.set_uint64(AttributeKey::kFrameSize, pack_halves(33, kHeight)); }},
      {"zero height",
       [](MediaType& t) { t.set_uint64(AttributeKey::kFrameSize, pack_halves(kWidth, 0)); }},
      {"zero frame rate",
       [](MediaType& t) { t.set_uint64(AttributeKey::kFrameRate, pack_halves(0, 1)); }},
      {"frame rate of the wrong type",
       [](MediaType& t) { t.set_uint32(AttributeKey::kFrameRate, 25); }},
      {"no bit rate", [](MediaType& t) { t.set_uint32(AttributeKey::kAvgBitrate, 0); }},
      {"interlaced", [](MediaType& t) { t.set_uint32(AttributeKey::kInterlaceMode, 3); }},
  };
  // Every case gets a new writer, because a writer that already has a stream refuses another with
  // a different status.
  for (const TypeCase& refused : cases) {
    const test_support::TempDir dir;
    auto writer = create_writer(dir / "out.mp4");
    auto type = video_type(MediaGuid::kH264);
    refused.spoil(*type);
    std::uint32_t stream = 0;
    EXPECT_EQ(writer->add_stream(*type, stream), platform::kInvalidMediaType) << refused.name;
  }
}

// The output type is accepted first, so the refusal comes from the input type. Height 18 is even
// and 30/1 is well formed: what is wrong with them is that they differ from the output's 16 and
// 25/1.
TEST(MediaSink, RefusesInputTypesThatDoNotMatchTheOutput) {
  const std::vector<TypeCase> cases{
      {"H.264 input", [](MediaType& t) { t.set_guid(AttributeKey::kSubtype, MediaGuid::kH264); }},
      {"other size",
       [](MediaType& t) { t.set_uint64(AttributeKey::kFrameSize, pack_halves(kWidth, 18)); }},
      {"other frame rate",
       [](MediaType& t) { t.set_uint64(AttributeKey::kFrameRate, pack_halves(30, 1)); }},
      {"bottom-up rows",
       [](MediaType& t) {
         // kWidth is unsigned, so the negation wraps: -32 * 4 becomes 4294967168, the 32-bit
         // pattern of -128.
         t.set_uint32(AttributeKey::kDefaultStride, static_cast<std::uint32_t>(-kWidth * 4));
       }},
  };
  for (const TypeCase& refused : cases) {
    const test_support::TempDir dir;
    auto writer = create_writer(dir / "out.mp4");
    std::uint32_t stream = 0;
    ASSERT_EQ(writer->add_stream(*video_type(MediaGuid::kH264), stream), platform::kOk);
    auto type = video_type(MediaGuid::kRgb32);
    refused.spoil(*type);
    EXPECT_EQ(writer->set_input_media_type(stream, *type), platform::kInvalidMediaType)
        << refused.name;
  }
}

// Takes the writer through its states. Nothing can begin or be written before a stream exists, a
// second video stream is refused though its type is good, and finalize needs a writer that has
// begun. A finished writer takes neither samples nor another finalize.
TEST(MediaSink, RefusesCallsOutOfOrder) {
  const test_support::TempDir dir;
  auto writer = create_writer(dir / "out.mp4");
  EXPECT_EQ(writer->begin_writing(), platform::kInvalidRequest);
  EXPECT_EQ(writer->write_sample(0, *frame_sample(0)), platform::kInvalidRequest);
  std::uint32_t stream = 0;
  ASSERT_EQ(writer->add_stream(*video_type(MediaGuid::kH264), stream), platform::kOk);
  EXPECT_EQ(writer->add_stream(*video_type(MediaGuid::kH264), stream), platform::kInvalidRequest);
  EXPECT_EQ(writer->finalize(), platform::kInvalidRequest);

  writer.reset();  // a writer holds its file until it goes
  // The assignment alone would not do: its right side opens the same path before the old writer is
  // destroyed.
  writer = writing_writer(dir / "out.mp4");
  EXPECT_EQ(writer->write_sample(0, *frame_sample(0)), platform::kOk);
  EXPECT_EQ(writer->finalize(), platform::kOk);
  EXPECT_EQ(writer->write_sample(0, *frame_sample(1)), platform::kInvalidRequest);
  EXPECT_EQ(writer->finalize(), platform::kInvalidRequest);
}

// Covers a sample that has a time but no buffer, and a good frame sent to stream 1 when only
// stream 0 exists.
TEST(MediaSink, RefusesSamplesThatAreNotOneFrame) {
  const test_support::TempDir dir;
  auto writer = writing_writer(dir / "out.mp4");
  std::unique_ptr<platform::Sample> empty;
  ASSERT_EQ(platform::create_sample(empty), platform::kOk);
  empty->set_sample_time(0);
  EXPECT_EQ(writer->write_sample(0, *empty), platform::kInvalidArgument);
  EXPECT_EQ(writer->write_sample(1, *frame_sample(0)), platform::kInvalidArgument);
}

// Whichever call first meets the full disk reports it. A file size limit stands in for the full
// disk (the output is always a new file, never a device such as /dev/full): a write past it fails
// with EFBIG, which is told as a full disk too.
TEST(MediaSink, ReportsAFullDiskAsSuch) {
  const test_support::TempDir dir;
  rlimit previous_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
  // Only the soft limit is lowered. With the hard limit as it was, even an unprivileged process
  // can raise the soft one again.
  const rlimit small_limit{256, previous_limit.rlim_max};
  // A write past the limit also raises SIGXFSZ, which by default ends the process; ignored, it
  // leaves the write to fail with an error code.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small_limit), 0);
  auto writer = create_writer(dir / "out.mp4");
  std::uint32_t stream = 0;
  ASSERT_EQ(writer->add_stream(*video_type(MediaGuid::kH264), stream), platform::kOk);
  ASSERT_EQ(writer->set_input_media_type(0, *video_type(MediaGuid::kRgb32)), platform::kOk);
  // Failures are negative statuses. The loop stops at the first one, and finalize runs only if
  // none has appeared, so status holds the first failure and no later call replaces it.
  Status status = writer->begin_writing();
  for (int index = 0; index < 10 && status >= 0; ++index) {
    status = writer->write_sample(0, *frame_sample(index));
  }
  if (status >= 0) status = writer->finalize();
  EXPECT_EQ(status, platform::kDiskFull);
  // Limit and handler belong to the whole process, so later tests need them back. The limit is
  // lifted first: otherwise a write could pass it while SIGXFSZ ends the process again.
  writer.reset();
  setrlimit(RLIMIT_FSIZE, &previous_limit);
  std::signal(SIGXFSZ, previous_handler);
}

// A whole-unit sample duration drops a remainder at most frame rates; rounding to the nearest
// frame must still give back every frame's number over the longest run.
TEST(MediaSink, SampleTimesMapBackToFrameNumbers) {
  // With 10,000,000 units a second, a frame at 120 fps lasts 83333 units, a third of a unit short.
  // By frame 36000 the start is 12000 units early, still less than half a frame (41666), so
  // rounding finds the right number.
  for (const std::uint32_t fps : {1u, 7u, 24u, 30u, 120u}) {
    const std::int64_t duration = platform::kMediaTimeUnitsPerSecond / fps;
    for (std::int64_t index = 0; index <= 36000; ++index) {
      ASSERT_EQ(platform::ticks_at(index * duration, fps, 1), index) << fps << " fps";
    }
  }
}

}  // namespace

namespace {

// An encoder that takes frames until a chosen one, then fails as `fail` does: with a status, or
// by throwing.
class FailingOutput : public platform::H264Mp4Output {
 public:
  // failing_frame is compared with the time given to encode, not with a count of calls; the test
  // pushes each frame with its number as its time.
  FailingOutput(std::int64_t failing_frame, std::function<Status()> fail)
      : failing_frame_(failing_frame), fail_(std::move(fail)) {}
  Status add_stream() override { return platform::kOk; }
  Status open_encoder(const platform::VideoFormat&) override { return platform::kOk; }
  Status write_header() override { return platform::kOk; }
  // Notes the time before it fails, so the failing frame is in the list too. An exception from
  // fail_ leaves through here into the worker.
  Status encode(const std::uint8_t*, std::int64_t time, std::int64_t) override {
    encoded.push_back(time);
    return time == failing_frame_ ? fail_() : platform::kOk;
  }
  Status finish() override { return platform::kOk; }
  std::uint64_t packets_written() const override { return 0; }
  Status add_audio_stream() override { return platform::kOk; }
  Status open_audio_encoder(const platform::AudioFormat&) override { return platform::kOk; }
  Status encode_audio(const std::int16_t*, std::size_t) override { return platform::kOk; }

  std::vector<std::int64_t> encoded;

 private:
  std::int64_t failing_frame_;
  std::function<Status()> fail_;
};

// An exception that left the thread's function would end the process through std::terminate, so
// the worker has to turn it into a status: bad_alloc into kOutOfMemory, other exceptions into
// kUnspecified.
TEST(EncodeWorker, AFailureOnTheEncodingThreadReachesTheCallerAndStopsEncoding) {
  const struct {
    const char* name;
    std::function<Status()> fail;
    Status status;
  } cases[] = {
      {"a status", [] { return platform::kDiskFull; }, platform::kDiskFull},
      {"memory exhausted", []() -> Status { throw std::bad_alloc(); }, platform::kOutOfMemory},
      {"any other exception", []() -> Status { throw std::runtime_error("lost"); },
       platform::kUnspecified},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailingOutput output(2, c.fail);
    Status first_failure = platform::kOk;
    {
      // The inner block ends the worker before output.encoded is read and before output itself
      // goes.
      platform::EncodeWorker worker(output);
      // The encoder runs alongside this loop, so the number of pushes made before the failure
      // shows can differ between runs. Frames 0 to 2 are pushed in any case, since nothing fails
      // before frame 2 is encoded.
      for (std::int64_t frame = 0; frame < 10 && first_failure == platform::kOk; ++frame) {
        std::shared_ptr<platform::MediaBuffer> buffer;
        ASSERT_EQ(platform::create_memory_buffer(4, buffer), platform::kOk);
        first_failure = worker.push(buffer, frame, 1);
      }
      // drain has to give the failure even when a push has already reported it.
      EXPECT_EQ(worker.drain(), c.status);
      // A push after the failure already reports it; one before it cannot know yet.
      if (first_failure != platform::kOk) {
        EXPECT_EQ(first_failure, c.status);
      }
    }
    // Frames after the failing one are never encoded.
    EXPECT_EQ(output.encoded, (std::vector<std::int64_t>{0, 1, 2}));
  }
}

}  // namespace
