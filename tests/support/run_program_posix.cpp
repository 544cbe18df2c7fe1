#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace test_support {

std::string encoder_program() { return TOVRIN_ENCODER_PATH; }
namespace {

std::string text_of(const std::string& path) {
  const std::vector<unsigned char> bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// Waits for the program to end; past the deadline (if any) kills it. Returns the wait status.
int wait_for(pid_t pid, int deadline_seconds, bool& timed_out) {
  int status = 0;
  if (deadline_seconds > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        timed_out = true;
        kill(pid, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!timed_out) return status;
  }
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments) {
  return run_program(program, arguments, RunSettings{});
}

ProgramResult run_tool(const std::vector<std::string>& command) {
  return run_program("/usr/bin/env", command);
}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const RunSettings& settings) {
  TempDir capture;
  const std::string out_path = capture / "stdout";
  const std::string err_path = capture / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const auto connect = [&](int stream, int fd, const std::string& capture_path) {
    if (fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fd, stream);
    } else if (fd == RunSettings::kClosed) {
      posix_spawn_file_actions_addclose(&actions, stream);
    } else if (fd == RunSettings::kCapture) {
      posix_spawn_file_actions_addopen(&actions, stream, capture_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
  };
  connect(0, settings.stdin_fd, "");
  connect(1, settings.stdout_fd, out_path);
  connect(2, settings.stderr_fd, err_path);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  ProgramResult result;
  const int status = wait_for(pid, settings.deadline_seconds, result.timed_out);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = text_of(out_path);
  result.err = text_of(err_path);
  return result;
}

}  // namespace test_support
