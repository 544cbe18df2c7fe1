#include "tests/support/test_files.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace test_support {

#ifdef _WIN32
std::filesystem::path native_path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
#else
std::filesystem::path native_path(const std::string& path) { return path; }
std::string path_text(const std::filesystem::path& path) { return path.string(); }
#endif

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("tovrin-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = path_text(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(native_path(path_), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(native_path(path_), ignored);
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(native_path(path), ignored));
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(native_path(path), std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(native_path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void make_directory(const std::string& path) {
  if (!std::filesystem::create_directory(native_path(path))) {
    throw std::runtime_error("cannot create " + path);
  }
}

}  // namespace test_support
