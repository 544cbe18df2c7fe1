#include "tests/support/native_text.h"

#include "tests/support/test_files.h"

namespace test_support {

platform::NativeString native(const std::string& text) { return native_path(text).native(); }

NativeArguments::NativeArguments(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) strings_.push_back(native(argument));
  for (const platform::NativeString& argument : strings_) pointers_.push_back(argument.c_str());
}

void NativeArguments::set(std::size_t index, const std::string& argument) {
  strings_.at(index) = native(argument);
  pointers_.at(index) = strings_[index].c_str();
}

}  // namespace test_support
