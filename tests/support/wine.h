#pragma once
// Whether the Windows tests run under Wine, and which: some behaviours can only be shown there
// (a system library replaced for one program), others never (an H.264 encoder).
#include <string>

namespace test_support {

// Wine's version as the running program sees it, or empty on Windows.
std::string wine_version();

}  // namespace test_support
