// Writes the example animation as numbered PNG frames:
//   make_example_frames DIR WIDTH HEIGHT COUNT
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "tests/support/example_frames.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_example_frames DIR WIDTH HEIGHT COUNT\n");
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    test_support::write_example_frames(argv[1], std::atoi(argv[2]), std::atoi(argv[3]),
                                       std::atoi(argv[4]));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "make_example_frames: %s\n", failure.what());
    return 1;
  }
  return 0;
}
