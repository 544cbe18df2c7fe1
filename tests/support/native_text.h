#pragma once
// The tests' text as the program's own strings: UTF-8 becomes UTF-16 on Windows, bytes stay bytes
// on POSIX.
#include <string>
#include <vector>

#include "core/native_string.h"

namespace test_support {

platform::NativeString native(const std::string& text);

// An argument vector as the entry point receives it; argv()[0] is the program's name.
class NativeArguments {
 public:
  explicit NativeArguments(const std::vector<std::string>& arguments);
  int argc() const { return static_cast<int>(pointers_.size()); }
  const platform::NativeChar* const* argv() const { return pointers_.data(); }
  // Replaces one argument.
  void set(std::size_t index, const std::string& argument);

 private:
  std::vector<platform::NativeString> strings_;
  std::vector<const platform::NativeChar*> pointers_;
};

}  // namespace test_support
