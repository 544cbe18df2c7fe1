#pragma once
// How many CPUs this process may keep busy: the CPUs its affinity mask allows, lowered by a CPU
// quota where one is set (POSIX: the cgroup's), and never below 1. Codec libraries that count the
// machine's online CPUs instead start threads that wait for CPUs they will never get.
namespace platform {

int usable_cpu_count();

}  // namespace platform
