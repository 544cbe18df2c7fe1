// Frames read ahead on threads of the run's own change nothing a host sees but the time: the
// same bytes (WebM: the same VP8 packets, the file's SegmentUID and date differ from run to run),
// the same lines, and the serial run's failure for the same fault. The feed's threads are
// counted: none without read-ahead, and none left once the feed is gone, on every path.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frames/frame_feed.h"
#include "frames/frame_source.h"
#include "frames/png_reader.h"
#include "platform/usable_cpus.h"
#include "tests/support/encoder_run.h"
#include "tests/support/failure_of.h"
#include "tests/support/frame_reads.h"
#include "tests/support/native_text.h"
#include "tests/support/pictures.h"
#include "tests/support/platform_services.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_files.h"
#include "tests/support/webm_blocks.h"
#ifndef _WIN32
#include "tests/support/tmpfs_mount.h"
#endif
#ifdef __linux__
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

using test_support::Animation;
using test_support::ProgramResult;

// The threads of this process now. On Linux only the live ones: a thread that is ending (the
// kernel's PF_EXITING in its flags) is left out, for a joined thread has got that far, though the
// system may list it for a moment longer while it clears it away; a thread that goes on, as a
// detached one would, is counted.
int thread_count() {
#ifdef _WIN32
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
#else
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;  // gone while it was read
    // After the name: state, parent, group, session, terminal, its group, flags.
    std::istringstream fields(line.substr(name_end + 1));
    std::string field;
    for (int i = 0; i < 6; ++i) fields >> field;
    unsigned long flags = 0;
    fields >> flags;
    if ((flags & kExiting) == 0) ++count;
  }
  return count;
#endif
}

// The count once it is `expected`. On Windows a joined thread may stay in the list for a moment,
// so there it is given some seconds; on Linux it is the count now.
int thread_count_once(int expected) {
  int count = thread_count();
#ifdef _WIN32
  for (int tries = 0; count != expected && tries < 500; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = thread_count();
  }
#else
  (void)expected;
#endif
  return count;
}

// The count with the helpers of the runtime and of the test framework already there:
// ThreadSanitizer starts one with the first thread, and GoogleTest on Windows one that watches
// the thread-local trace on its first use. One thread is started and joined, and a trace made.
int baseline_thread_count() {
  std::thread([] {}).join();
  { SCOPED_TRACE("the count before the feed"); }
  int count = thread_count();
  for (int previous = -1; count != previous;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    previous = count;
    count = thread_count();
  }
  return count;
}

Options feed_options(const std::string& frames_dir, const Animation& animation, int read_ahead) {
  Options options = test_support::run_options(animation);
  options.frames_dir = test_support::native(frames_dir);
  options.read_ahead = read_ahead;
  return options;
}

// A feed of the frames in a folder, with the source it reads.
class FolderFeed {
 public:
  FolderFeed(const platform::ImagingFactory& reader, const Options& options)
      : source_(create_frame_source(options)), feed_(reader, *source_, options) {}
  std::vector<std::uint8_t>& frame(std::int32_t index) { return feed_.frame(index); }

 private:
  std::unique_ptr<FrameSource> source_;
  FrameFeed feed_;
};

class FrameFeedThreads : public test_support::PlatformServices {};

TEST_F(FrameFeedThreads, FramesComeInOrderOnThreadsThatAllEndWithTheFeed) {
  const Animation animation{24, 16, 30, 7};
  const test_support::Workspace workspace(animation, test_support::grey_noise_painter(animation),
                                          "unused");
  std::vector<std::vector<std::uint8_t>> serial;
  for (int i = 0; i < animation.frame_count; ++i) {
    serial.push_back(test_support::read_frame(test_support::frame_file(workspace.frames, i),
                                              animation.width, animation.height));
  }
  const FrameReader reader = create_frame_reader();
  const int before = baseline_thread_count();
  ASSERT_GT(before, 0);
  struct Case {
    int read_ahead;
    int frames_asked;  // the encoder may stop early (a codec's failure)
    int threads;       // while the feed reads
  };
  const Case cases[] = {{0, 7, 0}, {1, 7, 1}, {3, 7, 3}, {3, 1, 3}, {3, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("read-ahead " + std::to_string(c.read_ahead) + ", " +
                 std::to_string(c.frames_asked) + " frames asked");
    const Options options = feed_options(workspace.frames, animation, c.read_ahead);
    {
      FolderFeed feed(*reader, options);
      EXPECT_EQ(thread_count(), before + c.threads);
      for (int i = 0; i < c.frames_asked; ++i) EXPECT_EQ(feed.frame(i), serial[i]);
    }
    EXPECT_EQ(thread_count_once(before), before);
  }
}

// A frame that fails raises what its plain read raises, when it is asked for and not before:
// every frame before it comes whole, and the readers end with the feed.
TEST_F(FrameFeedThreads, AFramesFailureComesWhenThatFrameIsAsked) {
  const Animation animation{24, 16, 30, 6};
  const FrameReader reader = create_frame_reader();
  const int before = baseline_thread_count();
  for (const int bad : {0, 3, 5}) {
    for (const int read_ahead : {0, 2, 5}) {
      SCOPED_TRACE("frame " + std::to_string(bad) + " missing, read-ahead " +
                   std::to_string(read_ahead));
      const test_support::Workspace workspace(
          animation, test_support::grey_noise_painter(animation), "unused");
      const std::string missing = test_support::frame_file(workspace.frames, bad);
      std::filesystem::remove(test_support::native_path(missing));
      {
        FolderFeed feed(*reader, feed_options(workspace.frames, animation, read_ahead));
        for (int i = 0; i < bad; ++i) EXPECT_EQ(feed.frame(i).size(), 24u * 16 * 4);
        const test_support::Failure failure = test_support::failure_of([&] { feed.frame(bad); });
        EXPECT_EQ(failure.message, test_support::read_failure(missing, 24, 16));
      }
      EXPECT_EQ(thread_count_once(before), before);
    }
  }
}

// A feed that ends while its readers are in the middle of a frame waits for each to finish that
// frame and end: none goes on after it, as a reader left to itself would.
TEST_F(FrameFeedThreads, AFeedThatEndsWhileItsReadersReadWaitsForThem) {
  const Animation animation{1920, 1080, 30, 4};
  const test_support::Workspace workspace(
      animation, test_support::grey_noise_painter(animation, 127), "unused");
  const FrameReader reader = create_frame_reader();
  const int before = baseline_thread_count();
  {
    FolderFeed feed(*reader, feed_options(workspace.frames, animation, 3));
    // Each reader is some milliseconds into a frame that takes it tens of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(thread_count_once(before), before);
}

TEST(ReadAheadFrames, AutoLeavesOneCpuAndTheMemoryBoundHoldsWholeFrames) {
  Options options;
  const int held = static_cast<int>(kReadAheadBytes / (1920 * 1080 * 4));
  struct Case {
    int read_ahead;
    int width, height, frame_count;
    int expected;
  };
  const Case cases[] = {
      {0, 1920, 1080, 90, 0},
      {5, 1920, 1080, 90, 5},
      {1000, 1920, 1080, 90, held},
      // No more than there are frames after the first.
      {5, 1920, 1080, 3, 2},
      {5, 1920, 1080, 1, 0},
      // A frame larger than the bound is read alone.
      {5, 16000, 16000, 90, 0},
      {5, 3840, 2160, 90, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.read_ahead) + " at " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    options.read_ahead = c.read_ahead;
    options.width = c.width;
    options.height = c.height;
    options.frame_count = c.frame_count;
    EXPECT_EQ(read_ahead_frames(options), c.expected);
  }
  // `auto`: a CPU for the encoder's own thread, the rest (up to the most) read; `--threads` lowers
  // the CPUs the run takes, and one CPU reads nothing ahead.
  options = Options{};
  options.width = 1920;
  options.height = 1080;
  options.frame_count = 90;
  options.read_ahead = Options::kReadAheadAuto;
  const int cpus = platform::usable_cpu_count();
  const int all = std::min(cpus - 1, kMostFramesAutoReadsAhead);
  for (const auto& [threads, expected] :
       {std::pair{0, all}, std::pair{1, 0}, std::pair{2, std::min(cpus, 2) - 1},
        std::pair{3, std::min(cpus, 3) - 1}, std::pair{1000, all}}) {
    SCOPED_TRACE("auto with --threads " + std::to_string(threads));
    options.threads = threads;
    EXPECT_EQ(read_ahead_frames(options), expected);
  }
}

// What a run leaves that must not change with read-ahead: its lines, its exit code, and its
// output (WebM's blocks, whole or as far as a failed run wrote them, for libwebm's identifiers
// change the file from run to run; the other formats byte for byte).
struct RunOutcome {
  ProgramResult run;
  bool exists = false;
  std::vector<test_support::WebmBlock> blocks;
  test_support::Bytes bytes;
};

RunOutcome outcome_of(const std::string& format, const Animation& animation,
                      const std::string& frames, const std::string& output,
                      const std::vector<std::string>& extra) {
  RunOutcome outcome;
  std::filesystem::remove(test_support::native_path(output));
  outcome.run = test_support::run_encoder(format, animation, frames, output, extra);
  outcome.exists = test_support::file_exists(output);
  if (!outcome.exists) return outcome;
  const std::vector<unsigned char> file = test_support::read_file(output);
  if (format != "webm") {
    outcome.bytes.assign(file.begin(), file.end());
  } else {
    using Ending = test_support::WebmBlockReader::Ending;
    outcome.blocks = test_support::WebmBlockReader(
                         {file.begin(), file.end()},
                         outcome.run.exit_code == 0 ? Ending::kFinished : Ending::kMayBeCut)
                         .blocks();
  }
  return outcome;
}

// Where a full disk cut the file, it ends where the disk did, a byte earlier or later among the
// blocks from run to run: the last whole block may be there in one file and not in the other.
enum class Cut { kNone, kByAFullDisk };

void expect_same(const RunOutcome& serial, const RunOutcome& ahead, Cut cut = Cut::kNone) {
  EXPECT_EQ(ahead.run.exit_code, serial.run.exit_code);
  EXPECT_EQ(test_support::timeless_lines(ahead.run.out), test_support::timeless_lines(serial.run.out));
  EXPECT_EQ(ahead.run.err, serial.run.err);
  EXPECT_EQ(ahead.exists, serial.exists);
  EXPECT_TRUE(ahead.bytes == serial.bytes);
  std::vector<test_support::WebmBlock> serial_blocks = serial.blocks;
  std::vector<test_support::WebmBlock> ahead_blocks = ahead.blocks;
  if (cut == Cut::kByAFullDisk && serial_blocks.size() != ahead_blocks.size()) {
    std::vector<test_support::WebmBlock>& longer =
        serial_blocks.size() > ahead_blocks.size() ? serial_blocks : ahead_blocks;
    longer.pop_back();
  }
  EXPECT_EQ(ahead_blocks.size(), serial_blocks.size());
  EXPECT_TRUE(ahead_blocks == serial_blocks);
}

std::vector<std::string> with_read_ahead(std::vector<std::string> extra, const char* read_ahead) {
  if (read_ahead != nullptr) {
    extra.push_back("--read-ahead");
    extra.push_back(read_ahead);
  }
  return extra;
}

struct FormatCase {
  const char* format;
  std::vector<std::string> extra;
};

std::vector<FormatCase> format_cases() {
  std::vector<FormatCase> cases = {{"webp", {}}, {"webm", {}}, {"webm", {"--alpha", "keep"}}};
  // MP4 at one thread: libx264's frame threads vary the stream from run to run.
  if (test_support::h264_encoder_available()) cases.push_back({"mp4", {"--threads", "1"}});
  return cases;
}

TEST(ReadAhead, RunsWriteTheSameOutputAndLinesWithAnyReadAhead) {
  const Animation animation{48, 32, 30, 9};
  const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                          "unused");
  for (const FormatCase& c : format_cases()) {
    SCOPED_TRACE(std::string(c.format) + (c.extra.empty() ? "" : " " + c.extra[1]));
    std::vector<std::string> extra = c.extra;
    extra.insert(extra.end(), {"--progress", "lines"});
    const std::string output = workspace.dir / (std::string("out.") + c.format);
    const RunOutcome serial = outcome_of(c.format, animation, workspace.frames, output, extra);
    ASSERT_EQ(serial.run.exit_code, 0) << serial.run.err;
    for (const char* read_ahead : {"0", "1", "4", "auto"}) {
      SCOPED_TRACE(std::string("read-ahead ") + read_ahead);
      expect_same(serial, outcome_of(c.format, animation, workspace.frames, output,
                                     with_read_ahead(extra, read_ahead)));
    }
  }
}

enum class Fault { kMissing, kDamaged, kWrongSize };

// Frame `index` of `frames` made faulty.
void spoil_frame(const std::string& frames, int index, Fault fault, const Animation& animation) {
  const std::string path = test_support::frame_file(frames, index);
  switch (fault) {
    case Fault::kMissing:
      std::filesystem::remove(test_support::native_path(path));
      break;
    case Fault::kDamaged: {
      std::vector<unsigned char> file = test_support::read_file(path);
      file.resize(file.size() / 2);
      test_support::write_file(path, file);
      break;
    }
    case Fault::kWrongSize:
      test_support::write_png_rgba(
          path, animation.width + 2, animation.height,
          test_support::grey_noise_rgba(animation.width + 2, animation.height, 1));
      break;
  }
}

TEST(ReadAhead, AFaultyFrameEndsTheRunAsTheSerialRunEndsIt) {
  const Animation animation{48, 32, 30, 8};
  const struct {
    const char* name;
    Fault fault;
  } faults[] = {{"missing", Fault::kMissing},
                {"damaged", Fault::kDamaged},
                {"of the wrong size", Fault::kWrongSize}};
  for (const FormatCase& c : format_cases()) {
    for (const auto& fault : faults) {
      for (const int index : {0, 4, 7}) {
        SCOPED_TRACE(std::string(c.format) + (c.extra.empty() ? "" : " " + c.extra[1]) +
                     ", frame " + std::to_string(index) + " " + fault.name);
        const test_support::Workspace workspace(
            animation, test_support::grey_noise_painter(animation), "unused");
        spoil_frame(workspace.frames, index, fault.fault, animation);
        const std::string output = workspace.dir / (std::string("out.") + c.format);
        std::vector<std::string> extra = c.extra;
        extra.insert(extra.end(), {"--progress", "lines"});
        const RunOutcome serial = outcome_of(c.format, animation, workspace.frames, output, extra);
        EXPECT_EQ(serial.run.exit_code, 1);
        for (const char* read_ahead : {"1", "3", "auto"}) {
          SCOPED_TRACE(std::string("read-ahead ") + read_ahead);
          expect_same(serial, outcome_of(c.format, animation, workspace.frames, output,
                                         with_read_ahead(extra, read_ahead)));
        }
      }
    }
  }
}

#ifdef __linux__
// The frame files opened and closed in a folder, as inotify reports them.
class FrameWatch {
 public:
  explicit FrameWatch(const std::string& frames) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, frames.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0) {
      ADD_FAILURE() << "cannot watch the frames: " << std::strerror(errno);
    }
  }
  ~FrameWatch() { close(fd_); }
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

  // Whether `name` is closed within ten seconds.
  bool wait_until_closed(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::find(closed_.begin(), closed_.end(), name) == closed_.end()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      read_events(10);
    }
    return true;
  }

  // Every frame opened so far.
  const std::vector<std::string>& opened() {
    read_events(0);
    return opened_;
  }

 private:
  void read_events(int milliseconds) {
    pollfd ready{fd_, POLLIN, 0};
    alignas(inotify_event) char events[64 << 10];
    while (poll(&ready, 1, milliseconds) > 0) {
      const ssize_t got = read(fd_, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0) (event->mask & IN_OPEN ? opened_ : closed_).emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      milliseconds = 0;
    }
  }

  int fd_;
  std::vector<std::string> opened_;
  std::vector<std::string> closed_;
};

std::string frame_name(int index) {
  return std::filesystem::path(test_support::frame_file("", index)).filename();
}

// Once a frame has failed, no reader starts a frame after it, however far the encoder moves on.
// The readers' first frames fill every slot, the last of them damaged; once it has failed (its
// file closed), each frame asked for frees a slot, in which a reader that went on would start the
// next frame.
TEST_F(FrameFeedThreads, NoFrameAfterAFailedOneIsStarted) {
  const Animation animation{24, 16, 30, 8};
  const FrameReader reader = create_frame_reader();
  for (const int read_ahead : {2, 4}) {
    SCOPED_TRACE("read-ahead " + std::to_string(read_ahead));
    const int damaged = read_ahead;
    const test_support::Workspace workspace(animation, test_support::grey_noise_painter(animation),
                                            "unused");
    spoil_frame(workspace.frames, damaged, Fault::kDamaged, animation);
    FrameWatch watch(workspace.frames);
    {
      FolderFeed feed(*reader, feed_options(workspace.frames, animation, read_ahead));
      ASSERT_TRUE(watch.wait_until_closed(frame_name(damaged)));
      for (int i = 0; i < damaged; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(feed.frame(i).size(), 24u * 16 * 4);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(test_support::failure_of([&] { feed.frame(damaged); }).message.empty());
    }
    for (const std::string& name : watch.opened()) {
      EXPECT_LE(name, frame_name(damaged)) << "opened after the failed frame";
    }
  }
}
#endif

#ifndef _WIN32
// The output fails before the faulty frame is reached: the output's failure wins, as in the serial
// run. A small tmpfs stands in for the full disk (mounting it takes root). WebM writes as it
// encodes; WebP writes once every frame is in, so there the frame's failure comes first.
TEST(ReadAhead, AnOutputThatFailsBeforeTheFaultyFrameWins) {
  const Animation animation{128, 96, 30, 8};
  const test_support::Workspace workspace(animation, test_support::grey_noise_painter(animation),
                                          "unused");
  spoil_frame(workspace.frames, 7, Fault::kMissing, animation);
  const struct {
    const char* format;
    std::string error;
  } cases[] = {
      {"webm", test_support::error_line("A VP8 frame could not be added to WebM.")},
      {"webp", test_support::error_line("Open PNG frame failed (HRESULT 0x80070002).")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const test_support::TmpfsMount disk("16k");
    if (!disk.mounted()) {
      GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << disk.why_not();
    }
    const std::string output = disk / (std::string("out.") + c.format);
    const RunOutcome serial = outcome_of(c.format, animation, workspace.frames, output, {});
    EXPECT_EQ(serial.run.err, c.error);
    for (const char* read_ahead : {"2", "auto"}) {
      SCOPED_TRACE(std::string("read-ahead ") + read_ahead);
      expect_same(serial,
                  outcome_of(c.format, animation, workspace.frames, output,
                             with_read_ahead({}, read_ahead)),
                  Cut::kByAFullDisk);
    }
  }
}
#endif

}  // namespace
