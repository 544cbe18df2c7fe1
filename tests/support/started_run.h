#pragma once
// A run of the program that the test acts on while it runs (POSIX): its frames written to its
// standard input by the test, a signal sent, its lines read as they come.
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace test_support {

class StartedRun {
 public:
  // Starts `program` with `variables` (NAME=value) added to the environment, standard input a
  // pipe that the test writes, both output streams in files.
  StartedRun(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& variables = {});
  ~StartedRun();
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;

  // False once the program no longer reads its input.
  bool write_input(const std::string& bytes);
  void close_input();
  // Standard output so far.
  std::string out_so_far() const;
  // Waits up to a minute for `ready` to hold; false when it did not, or the program ended first.
  template <class Ready>
  bool wait_until(Ready&& ready) const;
  bool running() const;
  void signal(int number) const;
  // Waits (a minute at most, then kills it) for the end.
  ProgramResult finish();

 private:
  TempDir streams_;
  pid_t pid_ = -1;
  int input_ = -1;
  mutable bool ended_ = false;
  mutable int status_ = 0;
};

}  // namespace test_support

#include <chrono>
#include <thread>

template <class Ready>
bool test_support::StartedRun::wait_until(Ready&& ready) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    if (!running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}
