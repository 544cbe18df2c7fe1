#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "tests/support/run_with_input.h"

namespace test_support {
namespace {

struct Pipe {
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() { close_fd(fds[0]); }
  void close_write() { close_fd(fds[1]); }
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds[2] = {-1, -1};
};

void write_all(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // the program closed its end
    done += static_cast<std::size_t>(wrote);
  }
}

std::string read_all(int fd) {
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

// What is in the pipe now, without waiting for more.
std::string read_available(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return read_all(fd);
}

// Fills the pipe to the last byte: non-blocking only while the test fills it, so the program
// gets a blocking pipe, as hosts give.
void fill(int write_fd) {
  ::fcntl(write_fd, F_SETPIPE_SZ, 4096);
  const int flags = ::fcntl(write_fd, F_GETFL);
  ::fcntl(write_fd, F_SETFL, flags | O_NONBLOCK);
  while (::write(write_fd, &kPipeFiller, 1) == 1) {
  }
  ::fcntl(write_fd, F_SETFL, flags);
}

}  // namespace

InputRunResult run_with_input(const std::vector<std::string>& arguments, const InputRun& run) {
  // A program that stops reading early makes the host's write fail, not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe input;
  Pipe output;
  RunSettings settings;
  settings.stdin_fd = input.fds[0];
  settings.deadline_seconds = run.deadline_seconds;
  if (run.output_pipe_full) {
    fill(output.fds[1]);
    settings.stdout_fd = output.fds[1];
  }
  std::string out;
  std::thread host([&] {
    write_all(input.fds[1], run.input);
    if (!run.keep_input_open) input.close_write();
    if (run.output_pipe_full) out = read_all(output.fds[0]);
  });
  InputRunResult ended;
  try {
    static_cast<ProgramResult&>(ended) = run_program(encoder_program(), arguments, settings);
  } catch (...) {
    input.close_read();
    output.close_write();
    host.join();
    throw;
  }
  // The program has ended. The host's reads end with the output's last write end; a write that
  // the program left waiting ends with the input's read end, unless the input stays open, whose
  // rest (smaller than a pipe holds) is then read back.
  output.close_write();
  if (!run.keep_input_open) input.close_read();
  host.join();
  if (run.keep_input_open) ended.unread_input = read_available(input.fds[0]);
  if (run.output_pipe_full) {
    out.erase(std::remove(out.begin(), out.end(), kPipeFiller), out.end());
    ended.out = out;
  }
  return ended;
}

}  // namespace test_support
