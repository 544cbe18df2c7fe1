#pragma once
// Runs the built encoder (or any program) as a host would: arguments as given, both output
// streams captured, exit code returned.
#include <string>
#include <vector>

namespace test_support {

struct ProgramResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments);

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool file_exists(const std::string& path);
std::vector<unsigned char> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace test_support
