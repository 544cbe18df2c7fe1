// Writes the example animation as numbered PNG frames; with "holes", the one whose alpha moves:
//   make_example_frames DIR WIDTH HEIGHT COUNT [holes]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "tests/support/example_frames.h"

int main(int argc, char** argv) {
  const bool holes = argc == 6 && std::string(argv[5]) == "holes";
  if (argc != 5 && !holes) {
    std::fprintf(stderr, "usage: make_example_frames DIR WIDTH HEIGHT COUNT [holes]\n");
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    test_support::write_example_frames(argv[1], std::atoi(argv[2]), std::atoi(argv[3]),
                                       std::atoi(argv[4]), holes);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "make_example_frames: %s\n", failure.what());
    return 1;
  }
  return 0;
}
