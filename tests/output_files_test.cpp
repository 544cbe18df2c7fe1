#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "encoders/replace_output.h"
#include "encoders/wide_mkv_writer.h"
#include "platform/files.h"
#include "tests/support/encoder_run.h"
#include "tests/support/failure_of.h"
#include "tests/support/native_text.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_files.h"

#ifdef _WIN32
#include <windows.h>

#include "tests/support/wine.h"
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/media_sink.h"
#include "tests/support/tmpfs_mount.h"
#endif

namespace {

using test_support::file_exists;
using test_support::native;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr const char* kNotReplaced = "The existing animation output could not be replaced.";
constexpr const char* kOutputIsAFrame = "The output file is one of the frames.";

// The bytes of every frame of the animation, to show that none was touched.
std::vector<std::vector<unsigned char>> frame_bytes(const std::string& frames, int count) {
  std::vector<std::vector<unsigned char>> bytes;
  for (int index = 0; index < count; ++index) {
    bytes.push_back(read_file(test_support::frame_file(frames, index)));
  }
  return bytes;
}

// However the output names a frame of the run, the run refuses it before anything changes; a
// file beside the frames that the run does not read is replaced as ever.
TEST(ReplaceOutput, AnOutputThatIsOneOfTheFramesIsRefusedHoweverItIsSpelled) {
  const test_support::Animation animation{16, 12, 30, 3};
  const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                          "out.webm");
  const std::string frames = workspace.frames;
  const auto before = frame_bytes(frames, animation.frame_count);
  const std::string hard_link = workspace.dir / "hard link.png";
  std::filesystem::create_hard_link(test_support::native_path(frames + "/frame_00002.png"),
                                    test_support::native_path(hard_link));
  struct Case {
    const char* name;
    std::string output;
  };
  std::vector<Case> cases = {
      {"the first frame", frames + "/frame_00000.png"},
      {"through ..", frames + "/../frames/frame_00001.png"},
      {"a hard link", hard_link},
  };
  // Where the frames are on the working directory's volume (under Wine they may not be).
  const std::string relative = test_support::path_text(
      std::filesystem::relative(test_support::native_path(frames + "/frame_00002.png")));
  if (!relative.empty()) cases.push_back({"relative to the working directory", relative});
#ifndef _WIN32
  const std::string linked_dir = workspace.dir / "linked frames";
  const std::string linked_frame = workspace.dir / "linked frame.png";
  ASSERT_EQ(symlink(frames.c_str(), linked_dir.c_str()), 0);
  ASSERT_EQ(symlink((frames + "/frame_00001.png").c_str(), linked_frame.c_str()), 0);
  cases.push_back({"through a linked directory", linked_dir + "/frame_00000.png"});
  cases.push_back({"a link to a frame", linked_frame});
#endif
  for (const std::string format : {"webm", "webp", "mp4"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(format + ", " + c.name);
      const auto run = test_support::run_encoder(format, animation, frames, c.output);
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, test_support::error_line(kOutputIsAFrame));
      EXPECT_EQ(frame_bytes(frames, animation.frame_count), before);
      EXPECT_TRUE(file_exists(c.output));
    }
  }
  // A file beside the frames that this run does not read.
  const std::string next_frame = frames + "/frame_00003.png";
  write_file(next_frame, {1, 2, 3});
  const auto run = test_support::run_encoder("webm", animation, frames, next_frame);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_GT(read_file(next_frame).size(), 3u);
  EXPECT_EQ(frame_bytes(frames, animation.frame_count), before);
}

TEST(ReplaceOutput, RemovesFilesButNotDirectories) {
  TempDir dir;
  const std::string file = dir / "old.webm";
  write_file(file, {1, 2, 3});
  EXPECT_NO_THROW(replace_output(native(file)));
  EXPECT_FALSE(file_exists(file));

  EXPECT_NO_THROW(replace_output(native(dir / "absent")));
  EXPECT_NO_THROW(replace_output(native(dir / "missing-dir/out.webm")));

  const std::string directory = dir / "a-directory";
  test_support::make_directory(directory);
  EXPECT_EQ(test_support::failure_of([&] { replace_output(native(directory)); }).message,
            kNotReplaced);
  EXPECT_TRUE(file_exists(directory));
}

#ifdef _WIN32
// DeleteFileW refuses a read-only file; it stays as it was.
TEST(ReplaceOutput, RefusesAReadOnlyFile) {
  TempDir dir;
  const std::string file = dir / "old.webp";
  write_file(file, {1, 2, 3});
  ASSERT_TRUE(SetFileAttributesW(native(file).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(test_support::failure_of([&] { replace_output(native(file)); }).message, kNotReplaced);
  EXPECT_EQ(read_file(file), (std::vector<unsigned char>{1, 2, 3}));
  // A run stops there too, before any frame is read (there are none).
  const auto run = test_support::run_encoder("webp", test_support::Animation{}, dir.path(), file);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, test_support::error_line(kNotReplaced));
  EXPECT_EQ(read_file(file), (std::vector<unsigned char>{1, 2, 3}));
  SetFileAttributesW(native(file).c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
// A link is replaced itself, whatever it points at (dangling, or a file that is no frame).
TEST(ReplaceOutput, RemovesALinkButNotWhatItPointsAt) {
  TempDir dir;
  const std::string dangling = dir / "dangling";
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_NO_THROW(replace_output(native(dangling)));
  EXPECT_FALSE(file_exists(dangling));

  const std::string target = dir / "kept.webm";
  const std::string link = dir / "link.webm";
  write_file(target, {1, 2, 3});
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_NO_THROW(replace_output(native(link)));
  EXPECT_FALSE(file_exists(link));
  EXPECT_EQ(read_file(target), (std::vector<unsigned char>{1, 2, 3}));
}

// Files on two file systems may have the same inode number; only the device tells them apart.
// Two fresh tmpfs mounts number their files alike, so a file on the second can meet a frame's
// number on the first: it is no frame, and is replaced.
TEST(ReplaceOutput, AFileOnAnotherFileSystemWithAFramesInodeNumberIsNoFrame) {
  const test_support::TmpfsMount frames_disk("1m");
  const test_support::TmpfsMount output_disk("1m");
  if (!frames_disk.mounted() || !output_disk.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << frames_disk.why_not();
  }
  const test_support::Animation animation{16, 12, 30, 2};
  const std::string frames = frames_disk / "frames";
  test_support::make_directory(frames);
  const test_support::FramePainter paint = test_support::example_painter(animation);
  for (int index = 0; index < animation.frame_count; ++index) {
    test_support::write_png_rgba(test_support::frame_file(frames, index), animation.width,
                                 animation.height, paint(index));
  }
  struct stat frame {};
  ASSERT_EQ(stat(test_support::frame_file(frames, 0).c_str(), &frame), 0);
  std::string output;
  struct stat created {};
  for (int i = 0; created.st_ino < frame.st_ino && i < 1000; ++i) {
    output = output_disk / ("out " + std::to_string(i) + ".webm");
    write_file(output, {1, 2, 3});
    ASSERT_EQ(stat(output.c_str(), &created), 0);
  }
  ASSERT_EQ(created.st_ino, frame.st_ino) << "the file systems number their files differently";
  ASSERT_NE(created.st_dev, frame.st_dev);
  const auto run = test_support::run_encoder("webm", animation, frames, output);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_GT(read_file(output).size(), 3u);
}

// As Windows refuses NUL and CON: a device node, a pipe or a socket at the output path stays, and
// the run ends before it reads a frame. As root, the device is a null device of the test's own.
TEST(ReplaceOutput, RefusesWhatIsNotAFile) {
  TempDir dir;
  const std::string fifo = dir / "pipe.webm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket_path = dir / "socket.webm";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::vector<std::pair<std::string, mode_t>> entries = {{fifo, S_IFIFO}, {socket_path, S_IFSOCK}};
  const std::string device = dir / "null.webm";
  const bool root = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (root) entries.emplace_back(device, S_IFCHR);
  for (const auto& [path, type] : entries) {
    SCOPED_TRACE(path);
    // The path named beside the binding: clang before 16 captures no structured binding.
    EXPECT_EQ(test_support::failure_of([&, &path = path] { replace_output(native(path)); }).message,
              kNotReplaced);
    for (const char* format : {"webm", "webp", "mp4"}) {
      const auto run =
          test_support::run_encoder(format, test_support::Animation{}, dir / "none", path);
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, test_support::error_line(kNotReplaced)) << format;
    }
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, type);
  }
  close(listener);
  if (!root) GTEST_SKIP() << "the device node case needs root (mknod); the pipe and socket ran";
}

// The H.264 module writes through libavformat's own descriptor; the run holds the file under the
// same lock from its creation until the writer is gone.
TEST(ReplaceOutput, TheMp4WriterHoldsItsFileToo) {
  TempDir dir;
  const std::string output = dir / "out.mp4";
  std::unique_ptr<platform::SinkWriter> writer;
  ASSERT_EQ(platform::create_sink_writer_from_url(output, nullptr, writer), platform::kOk);
  platform::Status status = platform::kOk;
  EXPECT_FALSE(
      platform::OutputFile::create_always(output, platform::OutputFile::Access::kWrite, &status)
          .is_open());
  EXPECT_EQ(status, platform::kSharingViolation);
  EXPECT_FALSE(platform::delete_file(output));
  writer.reset();
  EXPECT_TRUE(platform::delete_file(output));
}
#endif

// While a run holds its output (here this test, through the same call), no other run empties,
// replaces or removes it, in any format; once it is closed, the next run replaces it.
TEST(ReplaceOutput, LeavesAnOutputThatAnotherRunHolds) {
  const test_support::Animation animation{16, 12, 30, 2};
  const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                          "out.webm");
  const std::string& output = workspace.output;
  {
    platform::OutputFile held =
        platform::OutputFile::create_always(native(output), platform::OutputFile::Access::kWrite);
    ASSERT_TRUE(held.is_open());
    ASSERT_TRUE(held.write("held", 4));
    platform::Status status = platform::kOk;
    EXPECT_FALSE(platform::OutputFile::create_always(native(output),
                                                     platform::OutputFile::Access::kWrite, &status)
                     .is_open());
    EXPECT_EQ(status, platform::kSharingViolation);
#ifdef _WIN32
    if (!test_support::wine_version().empty()) {
      GTEST_SKIP() << "Wine deletes a file that another process holds with share mode 0; the "
                      "runs on the held output need Windows";
    }
#endif
    for (const char* format : {"webm", "webp", "mp4"}) {
      const auto run = test_support::run_encoder(format, animation, workspace.frames, output);
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, test_support::error_line(kNotReplaced)) << format;
    }
  }
  // Read once it is closed: share mode 0 keeps this test out too while it is held.
  EXPECT_EQ(read_file(output), (std::vector<unsigned char>{'h', 'e', 'l', 'd'}));
  const auto run = test_support::run_encoder("webm", animation, workspace.frames, output);
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

// The writer of a run whose output is `path`.
struct WriterOf {
  explicit WriterOf(const platform::NativeString& path) : options(at(path)), target(options) {}
  static Options at(const platform::NativeString& path) {
    Options options;
    options.output = path;
    return options;
  }
  const Options options;
  OutputTarget target;
};

TEST(WideMkvWriter, CreatesOrEmptiesAndWritesWhereItIsPositioned) {
  TempDir dir;
  const std::string path = dir / "out.webm";
  write_file(path, {9, 9, 9, 9, 9, 9, 9, 9});
  {
    WriterOf run(native(path));
    WideMkvWriter writer(run.target);
    EXPECT_TRUE(writer.Seekable());
    EXPECT_EQ(writer.Position(), 0);
#ifndef _WIN32
    EXPECT_EQ(read_file(path).size(), 0u);  // emptied on open (Windows admits no reader here)
#endif
    const unsigned char bytes[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(writer.Write(bytes, 0), 0);
    EXPECT_EQ(writer.Write(bytes, 5), 0);
    EXPECT_EQ(writer.Position(), 5);
    EXPECT_EQ(writer.Position(1), 0);
    EXPECT_EQ(writer.Write(bytes + 3, 2), 0);
    EXPECT_EQ(writer.Position(), 3);
    EXPECT_EQ(writer.Position(-1), -1);
    EXPECT_EQ(writer.Position(), 3);
    // Told where an element starts, the writer neither writes nor moves.
    writer.ElementStartNotify(0x1A45DFA3, 0);
    EXPECT_EQ(writer.Position(), 3);
  }
  EXPECT_EQ(read_file(path), (std::vector<unsigned char>{1, 4, 5, 4, 5}));
}

TEST(WideMkvWriter, RefusesPathsThatCannotBeCreated) {
  TempDir dir;
  for (const std::string& path : {dir / "missing-dir/out.webm", dir.path()}) {
    WriterOf run(native(path));
    EXPECT_EQ(test_support::failure_of([&] { WideMkvWriter writer(run.target); }).message,
              "The WebM output could not be created.")
        << path;
  }
}

#ifdef _WIN32
// Share mode 0: while the writer holds the file, no other opener gets in, whatever it would
// share itself; once the writer is gone, the file opens again.
TEST(WideMkvWriter, KeepsEveryOtherOpenerOutWhileWriting) {
  TempDir dir;
  const std::wstring path = native(dir / "out.webm");
  const auto open_for_reading = [&] {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return error;
  };
  {
    WriterOf run(path);
    WideMkvWriter writer(run.target);
    EXPECT_EQ(open_for_reading(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(open_for_reading(), static_cast<DWORD>(ERROR_SUCCESS));
}
#else
// A signal that interrupts a write before it has written anything makes no short write: the write
// is made again. A full pipe keeps the write waiting while the signals come: the file's descriptor
// is made the pipe's writing end (the output itself is always a new regular file).
TEST(OutputFile, AWriteInterruptedBeforeItWroteAnythingIsMadeAgain) {
  TempDir dir;
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  const int reader = pipe_ends[0];
  ASSERT_EQ(fcntl(reader, F_SETFL, O_NONBLOCK), 0);
  platform::OutputFile file =
      platform::OutputFile::create_always(dir / "out", platform::OutputFile::Access::kWrite);
  ASSERT_TRUE(file.is_open());
  ASSERT_GE(dup2(pipe_ends[1], static_cast<int>(file.native_handle())), 0);
  close(pipe_ends[1]);
  const std::vector<unsigned char> fill(static_cast<std::size_t>(fcntl(reader, F_GETPIPE_SZ)), 1);
  ASSERT_TRUE(file.write(fill.data(), fill.size()));
  const std::vector<unsigned char> waiting(4096, 2);

  // Without SA_RESTART, a signal ends a waiting write with EINTR.
  struct sigaction interrupt {};
  interrupt.sa_handler = [](int) {};
  sigemptyset(&interrupt.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &previous), 0);
  const pthread_t writer = pthread_self();
  std::atomic<bool> written{false};
  std::size_t drained = 0;
  std::thread interrupter([&] {
    for (int i = 0; i < 20; ++i) {
      pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Then makes room, until the write has returned and the pipe is empty.
    std::vector<unsigned char> buffer(65536);
    for (;;) {
      const bool finished = written;
      const ssize_t got = read(reader, buffer.data(), buffer.size());
      if (got > 0) {
        drained += static_cast<std::size_t>(got);
      } else if (finished) {
        break;
      }
    }
  });
  EXPECT_TRUE(file.write(waiting.data(), waiting.size()));
  written = true;
  interrupter.join();
  sigaction(SIGUSR1, &previous, nullptr);
  close(reader);
  EXPECT_EQ(drained, fill.size() + waiting.size());
}
#endif

}  // namespace
