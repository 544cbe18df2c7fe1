#include "encoders/codec_threads.h"

#include <algorithm>

#include "platform/usable_cpus.h"

int codec_threads(const Options& options) {
  constexpr int kDefaultThreads = 4;
  return std::min(options.threads > 0 ? options.threads : kDefaultThreads,
                  platform::usable_cpu_count());
}
