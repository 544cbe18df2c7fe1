#include "tests/support/interposed_run.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace test_support {

std::vector<std::string> interposer_environment(const std::vector<std::string>& variables) {
  // A sanitized program wants its runtime first among the libraries; the interposer comes first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> environment = {
      std::string("LD_PRELOAD=") + TOVRIN_LOCK_INTERPOSER_PATH,
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
  environment.insert(environment.end(), variables.begin(), variables.end());
  return environment;
}

ProgramResult run_interposed(const std::vector<std::string>& variables,
                             const std::vector<std::string>& arguments,
                             const RunSettings& settings) {
  std::vector<std::string> command = interposer_environment(variables);
  command.push_back(TOVRIN_ENCODER_PATH);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_program("/usr/bin/env", command, settings);
}

HeldRun::HeldRun(const std::vector<std::string>& arguments, const RunSettings& settings)
    : run_(std::async(std::launch::async, [this, arguments, settings] {
        return run_interposed({"TOVRIN_TEST_FLOCK_HOLD=" + go_}, arguments, settings);
      })) {}

// A test that stops early still lets the run end.
HeldRun::~HeldRun() {
  if (run_.valid()) release();
}

int HeldRun::wait_until_held() {
  const std::string reached = go_ + ".reached";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (file_exists(reached)) {
      const std::vector<unsigned char> number = read_file(reached);
      if (!number.empty()) return std::stoi(std::string(number.begin(), number.end()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

ProgramResult HeldRun::release() {
  write_file(go_, {});
  return run_.get();
}

}  // namespace test_support
