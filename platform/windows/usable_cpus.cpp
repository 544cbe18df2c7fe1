#include "platform/usable_cpus.h"

#include <windows.h>

#include <bit>

namespace platform {

// The CPUs of the process's affinity mask. A process whose threads run in several processor
// groups has no one mask (the call gives 0); it may then use every active CPU.
int usable_cpu_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    return std::popcount(static_cast<unsigned long long>(process_mask));
  }
  const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? static_cast<int>(active) : 1;
}

}  // namespace platform
