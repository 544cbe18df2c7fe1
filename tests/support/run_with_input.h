#pragma once
// Runs the encoder as a host that pipes its frames does: a thread of the test writes the input to
// the program's standard input while the program runs.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace test_support {

struct InputRun {
  std::string input;             // written to the program's standard input, whole
  bool keep_input_open = false;  // the write end stays open until the program has ended
  // Standard output is a pipe already full when the program starts (of the system's smallest
  // size where it can be set), which the test reads only once it has written all the input.
  bool output_pipe_full = false;
  int deadline_seconds = 120;  // past it the program is killed and `timed_out` set
};

struct InputRunResult : ProgramResult {
  std::string unread_input;  // what the program left in its standard input
};

InputRunResult run_with_input(const std::vector<std::string>& arguments, const InputRun& run);

// The byte that fills a full output pipe; the result's `out` holds the program's lines only.
inline constexpr char kPipeFiller = '#';

}  // namespace test_support
