#pragma once
// Runs of the program with the lock interposer loaded (lock_interposer.c, POSIX only), which makes
// file systems and timings that the test machine does not have.
#include <future>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace test_support {

// What the environment of a program with the interposer loaded holds beside `variables`
// (NAME=value): the interposer, and what a sanitized program then needs.
std::vector<std::string> interposer_environment(const std::vector<std::string>& variables);

// The program with the interposer loaded and `variables` (NAME=value) in its environment.
ProgramResult run_interposed(const std::vector<std::string>& variables,
                             const std::vector<std::string>& arguments,
                             const RunSettings& settings = {});

// A run stopped at its first lock, with the file it is about to lock open, until released.
class HeldRun {
 public:
  HeldRun(const std::vector<std::string>& arguments, const RunSettings& settings = {});
  ~HeldRun();
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Waits until the run is stopped; the descriptor number of the file it is about to lock, or -1
  // when the run did not get there within a minute.
  int wait_until_held();
  // Lets the run go on, and waits for its end.
  ProgramResult release();

 private:
  TempDir signals_;
  std::string go_ = signals_ / "go";
  std::future<ProgramResult> run_;
};

}  // namespace test_support
