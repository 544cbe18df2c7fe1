// The CPUs a run may use, from its affinity mask and the text of its cgroups' quota files.
#include "platform/posix/cgroup_cpu_quota.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::CgroupCpuFiles;

CgroupCpuFiles v2(const char* cpu_max) { return {cpu_max, {}, {}}; }
CgroupCpuFiles v1(const char* quota, const char* period) { return {{}, quota, period}; }
const CgroupCpuFiles kMissing{};

TEST(UsableCpus, AffinityLoweredByTheLowestQuota) {
  struct Case {
    const char* label;
    int affinity;
    std::vector<CgroupCpuFiles> cgroups;
    int cpus;
  };
  const std::vector<Case> cases = {
      {"no cgroup files", 8, {}, 8},
      {"v2 without a quota", 8, {v2("max 100000\n")}, 8},
      {"v2, one and a half CPUs count as two", 8, {v2("150000 100000\n")}, 2},
      {"v2, half a CPU counts as one", 8, {v2("50000 100000\n")}, 1},
      {"v2, whole CPUs", 8, {v2("300000 100000")}, 3},
      {"a quota above the mask changes nothing", 2, {v2("400000 100000\n")}, 2},
      {"v1 without a quota", 4, {v1("-1\n", "100000\n")}, 4},
      {"v1 quota", 4, {v1("250000\n", "100000\n")}, 3},
      {"v1 quota without its period", 4, {{{}, "250000\n", {}}}, 4},
      {"missing or unreadable files", 4, {kMissing, kMissing}, 4},
      {"nested: the parent's quota holds below a child without one",
       16,
       {v2("max 100000\n"), v2("200000 100000\n"), kMissing},
       2},
      {"nested: the lowest quota wins", 16, {v2("300000 100000\n"), v2("500000 100000\n")}, 3},
      {"damaged text is no quota", 4, {v2("lots 100000"), v2("100000"), v2(""), v2("1 0")}, 4},
      {"an empty mask still gives one CPU", 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(platform::usable_cpus(c.affinity, c.cgroups), c.cpus);
  }
}

TEST(UsableCpus, QuotaFilesAreThoseOfTheProcesssCgroupAndItsParents) {
  const std::string unified_mount =
      "24 29 0:22 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
      "rw,nsdelegate\n";
  const std::string v1_mounts =
      "30 25 0:26 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:11 - cgroup cgroup "
      "rw,cpu,cpuacct\n"
      "31 25 0:27 / /sys/fs/cgroup/memory rw,nosuid shared:12 - cgroup cgroup rw,memory\n"
      "32 25 0:28 / /sys/fs/cgroup/unified rw,nosuid shared:13 - cgroup2 cgroup2 rw\n";
  struct Case {
    const char* label;
    std::string cgroup;
    std::string mountinfo;
    bool unified;
    std::vector<std::string> folders;
  };
  const std::vector<Case> cases = {
      {"unified",
       "0::/user.slice/run.scope\n",
       unified_mount,
       true,
       {"/sys/fs/cgroup/user.slice/run.scope", "/sys/fs/cgroup/user.slice", "/sys/fs/cgroup"}},
      {"unified, in a cgroup namespace", "0::/\n", unified_mount, true, {"/sys/fs/cgroup"}},
      {"unified, the mount's root is the container's cgroup",
       "0::/docker/abc/job\n",
       "40 39 0:22 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n",
       true,
       {"/sys/fs/cgroup/job", "/sys/fs/cgroup"}},
      {"unified, a path outside the mount",
       "0::/elsewhere\n",
       "40 39 0:22 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n",
       true,
       {"/sys/fs/cgroup"}},
      {"a blank in the mount point",
       "0::/a\n",
       "24 29 0:22 / /mnt/cg\\040v2 rw - cgroup2 cgroup2 rw\n",
       true,
       {"/mnt/cg v2/a", "/mnt/cg v2"}},
      {"hybrid: v1's cpu controller",
       "12:memory:/job\n4:cpu,cpuacct:/batch/job\n0::/batch/job\n",
       v1_mounts,
       false,
       {"/sys/fs/cgroup/cpu,cpuacct/batch/job", "/sys/fs/cgroup/cpu,cpuacct/batch",
        "/sys/fs/cgroup/cpu,cpuacct"}},
      {"no cgroup mounted", "0::/user.slice\n", "", true, {}},
      {"nothing readable", "", "", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const platform::CgroupFolders found = platform::cgroup_cpu_folders(c.cgroup, c.mountinfo);
    EXPECT_EQ(found.folders, c.folders);
    if (!c.folders.empty()) {
      EXPECT_EQ(found.unified, c.unified);
    }
  }
}

}  // namespace
