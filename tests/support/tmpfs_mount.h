#pragma once
// A tmpfs of its own for a test, mounted on a fresh directory for the life of the object (mounting
// takes root; where it fails, `mounted` is false and `why_not` says why).
#include <string>

#include "tests/support/test_files.h"

namespace test_support {

class TmpfsMount {
 public:
  // `size` as mount(8) takes it: "16k", "4m".
  explicit TmpfsMount(const std::string& size);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace test_support
