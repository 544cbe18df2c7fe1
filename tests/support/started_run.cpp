/*
 * Starts a program with posix_spawn and lets a test drive it while it runs: input goes through a
 * pipe, and both output streams go to files, so the program does not stall when nobody reads them.
 * The constructor starts the child, and running() reaps it and records this in ended_ and status_,
 * on which finish() and the destructor rely. finish() closes the input only after the program has
 * ended, so a program that reads up to the end of its input needs close_input() first.
 */
#include "tests/support/started_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace test_support {
namespace {

std::string text_of(const std::string& path) {
  const std::vector<unsigned char> bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

StartedRun::StartedRun(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& variables) {
  // Both ends close on exec; the program keeps only the copy made as its descriptor 0. Had it
  // inherited the write end, it would never see the end of its input.
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
  input_ = pipe_ends[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
  const std::string out = streams_ / "stdout";
  const std::string err = streams_ / "stderr";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The program gets the signals' default actions and an empty mask, whatever the test runner has.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  // An ignored signal stays ignored across exec, and run_with_input sets SIGPIPE to ignored for
  // the whole test process.
  for (const int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, number);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, so the vector must be complete before the first
  // is taken and must outlive the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The test's variables come before the inherited ones, so a lookup that stops at the first match
  // finds the test's value.
  std::vector<std::string> environment(variables);
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int spawned =
      posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  // The test's own read end is closed below as well: while it stayed open, a write after the
  // program's end would not fail.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe_ends[0]);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
}

// An unfinished program is killed and reaped here, before the member streams_ removes the
// directory that it writes to.
StartedRun::~StartedRun() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  close_input();
}

// One write may take only part of the bytes, so the loop goes on from `done`. It blocks while the
// pipe is full and the program is not reading.
bool StartedRun::write_input(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(input_, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

void StartedRun::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

std::string StartedRun::out_so_far() const { return text_of(streams_ / "stdout"); }

// With WNOHANG, waitpid returns 0 while the program runs and its pid once it has ended. That call
// reaps it, so ended_ keeps later calls from waiting again and losing the status.
bool StartedRun::running() const {
  if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

void StartedRun::signal(int number) const { ::kill(pid_, number); }

ProgramResult StartedRun::finish() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  ProgramResult result;
  // After the kill the loop goes on until running() has reaped the program, since status_ is set
  // only then.
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      ::kill(pid_, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close_input();
  // A signal's number is added to 128, so a program killed at the deadline by SIGKILL (9) gives
  // 137.
  result.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  result.out = out_so_far();
  result.err = text_of(streams_ / "stderr");
  return result;
}

}  // namespace test_support
