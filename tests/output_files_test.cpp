#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "encoders/mkv_file_writer.h"
#include "encoders/replace_output.h"
#include "platform/files.h"
#include "tests/support/encoder_run.h"
#include "tests/support/failure_of.h"
#include "tests/support/native_text.h"
#include "tests/support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using test_support::file_exists;
using test_support::native;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr const char* kNotReplaced = "The existing animation output could not be replaced.";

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
TEST(ReplaceOutput, RemovesADanglingLink) {
  TempDir dir;
  const std::string dangling = dir / "dangling";
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_NO_THROW(replace_output(dangling));
  EXPECT_FALSE(file_exists(dangling));
}
#endif

TEST(MkvFileWriter, CreatesOrEmptiesAndWritesWhereItIsPositioned) {
  TempDir dir;
  const std::string path = dir / "out.webm";
  write_file(path, {9, 9, 9, 9, 9, 9, 9, 9});
  {
    MkvFileWriter writer(native(path));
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

TEST(MkvFileWriter, RefusesPathsThatCannotBeCreated) {
  TempDir dir;
  for (const std::string& path : {dir / "missing-dir/out.webm", dir.path()}) {
    EXPECT_EQ(test_support::failure_of([&] { MkvFileWriter writer(native(path)); }).message,
              "The WebM output could not be created.")
        << path;
  }
}

#ifdef _WIN32
// Share mode 0: while the writer holds the file, no other opener gets in, whatever it would
// share itself; once the writer is gone, the file opens again.
TEST(MkvFileWriter, KeepsEveryOtherOpenerOutWhileWriting) {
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
    MkvFileWriter writer(path);
    EXPECT_EQ(open_for_reading(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(open_for_reading(), static_cast<DWORD>(ERROR_SUCCESS));
}
#else
// A signal that interrupts a write before it has written anything makes no short write: the write
// is made again. A full pipe keeps the write waiting while the signals come.
TEST(OutputFile, AWriteInterruptedBeforeItWroteAnythingIsMadeAgain) {
  TempDir dir;
  const std::string path = dir / "pipe";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  platform::OutputFile file =
      platform::OutputFile::create_always(path, platform::OutputFile::Access::kWrite);
  ASSERT_TRUE(file.is_open());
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
