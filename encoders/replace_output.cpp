#include "encoders/replace_output.h"

#include <stdexcept>

#include "platform/files.h"

void replace_output(const platform::NativeString& output) {
  if (!platform::entry_exists(output)) return;
  if (platform::delete_file(output)) return;
  throw std::runtime_error("The existing animation output could not be replaced.");
}
