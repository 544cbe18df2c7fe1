// The CPUs a run may use, from its affinity mask and its cgroups' quota files: their text, the
// folders they are in, and the files as read from a cgroup tree made in a temporary folder.
#include "platform/posix/cgroup_cpu_quota.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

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
      {"nested: a child's quota above its parent's",
       8,
       {v2("400000 100000\n"), v2("200000 100000\n")},
       2},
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

// The process's cgroup files and quota files, each path under the tree's root with its text.
using CgroupTree = std::map<std::string, std::string>;

void make_tree(const std::string& root, const CgroupTree& files) {
  for (const auto& [path, text] : files) {
    const std::filesystem::path file = root + path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
}

TEST(UsableCpus, QuotasReadFromTheCgroupTree) {
  const std::string v1_mount =
      "30 25 0:26 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:11 - cgroup cgroup "
      "rw,cpu,cpuacct\n";
  const std::string unified_mount =
      "24 29 0:22 / /sys/fs/cgroup rw,nosuid,nodev shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
  const std::string v1_job = "/sys/fs/cgroup/cpu,cpuacct/batch/job";
  const std::string v1_batch = "/sys/fs/cgroup/cpu,cpuacct/batch";
  const std::string v2_scope = "/sys/fs/cgroup/user.slice/run.scope";
  const std::string v2_slice = "/sys/fs/cgroup/user.slice";
  const CgroupTree v1_process = {{"/proc/self/cgroup", "4:cpu,cpuacct:/batch/job\n"},
                                 {"/proc/self/mountinfo", v1_mount}};
  const CgroupTree v2_process = {{"/proc/self/cgroup", "0::/user.slice/run.scope\n"},
                                 {"/proc/self/mountinfo", unified_mount}};
  const auto with = [](CgroupTree tree, const CgroupTree& more) {
    tree.insert(more.begin(), more.end());
    return tree;
  };
  struct Case {
    const char* label;
    CgroupTree tree;
    int cpus;  // of 8 in the affinity mask
  };
  const std::vector<Case> cases = {
      {"v1: 250000 us in every 100000 us are 3 CPUs",
       with(v1_process, {{v1_job + "/cpu.cfs_quota_us", "250000\n"},
                         {v1_job + "/cpu.cfs_period_us", "100000\n"}}),
       3},
      {"v1: the parent's quota below a child without one",
       with(v1_process, {{v1_job + "/cpu.cfs_quota_us", "-1\n"},
                         {v1_job + "/cpu.cfs_period_us", "100000\n"},
                         {v1_batch + "/cpu.cfs_quota_us", "150000\n"},
                         {v1_batch + "/cpu.cfs_period_us", "100000\n"}}),
       2},
      {"v2: 250000 us in every 100000 us are 3 CPUs",
       with(v2_process, {{v2_scope + "/cpu.max", "250000 100000\n"}}), 3},
      {"v2: the parent's quota below a child without one",
       with(v2_process,
            {{v2_scope + "/cpu.max", "max 100000\n"}, {v2_slice + "/cpu.max", "150000 100000\n"}}),
       2},
      {"v2: the child's quota below its parent's",
       with(v2_process, {{v2_scope + "/cpu.max", "100000 100000\n"},
                         {v2_slice + "/cpu.max", "400000 100000\n"}}),
       1},
      {"v2: the child's quota above its parent's",
       with(v2_process, {{v2_scope + "/cpu.max", "400000 100000\n"},
                         {v2_slice + "/cpu.max", "200000 100000\n"}}),
       2},
      {"v2: a quota in a cgroup beside the process's is not its own",
       with(v2_process, {{"/sys/fs/cgroup/system.slice/cpu.max", "100000 100000\n"}}), 8},
      {"hybrid: v1's cpu controller, not the unified hierarchy",
       {{"/proc/self/cgroup", "4:cpu,cpuacct:/batch/job\n0::/batch/job\n"},
        {"/proc/self/mountinfo", v1_mount + "32 25 0:28 / /sys/fs/cgroup/unified rw shared:13 - "
                                            "cgroup2 cgroup2 rw\n"},
        {v1_job + "/cpu.cfs_quota_us", "250000\n"},
        {v1_job + "/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/unified/batch/job/cpu.max", "100000 100000\n"}},
       3},
      {"no quota files", v2_process, 8},
      {"no cgroup files at all", {}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const test_support::TempDir root;
    make_tree(root.path(), c.tree);
    EXPECT_EQ(platform::usable_cpus_under(root.path(), 8), c.cpus);
  }
}

}  // namespace
