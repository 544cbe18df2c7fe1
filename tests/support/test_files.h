#pragma once
// Files and directories as the tests make and read them.
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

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

// Paths in tests are UTF-8 strings on Windows and byte strings on POSIX.
std::filesystem::path native_path(const std::string& path);
std::string path_text(const std::filesystem::path& path);

// True for any kind of entry, a dangling link included.
bool file_exists(const std::string& path);
std::vector<unsigned char> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);
void make_directory(const std::string& path);

}  // namespace test_support
