#include "platform/posix/cgroup_cpu_quota.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace platform {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\n");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\n") + 1 - begin);
}

// A whole decimal number and nothing else; nullopt otherwise.
std::optional<std::int64_t> whole_number(std::string_view text) {
  text = trimmed(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

// CPUs of a quota of `quota` microseconds in every `period`, rounded up; nullopt for no quota.
std::optional<int> quota_cpus(std::optional<std::int64_t> quota,
                              std::optional<std::int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return {};
  const std::int64_t cpus = *quota / *period + (*quota % *period != 0);
  return static_cast<int>(std::min<std::int64_t>(cpus, std::numeric_limits<int>::max()));
}

std::optional<int> cgroup_quota_cpus(const CgroupCpuFiles& files) {
  if (files.cpu_max) {
    const std::vector<std::string_view> fields = split(trimmed(*files.cpu_max), ' ');
    if (fields.size() != 2) return {};
    return quota_cpus(whole_number(fields[0]), whole_number(fields[1]));
  }
  if (files.cfs_quota_us && files.cfs_period_us) {
    return quota_cpus(whole_number(*files.cfs_quota_us), whole_number(*files.cfs_period_us));
  }
  return {};
}

// mountinfo escapes blanks, tabs, new lines and back-slashes in paths as three octal digits.
std::string unescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        field.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos) {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

bool lists(std::string_view comma_list, std::string_view item) {
  const std::vector<std::string_view> items = split(comma_list, ',');
  return std::find(items.begin(), items.end(), item) != items.end();
}

struct CgroupMount {
  std::string root;
  std::string point;
};

// The mount of the unified hierarchy, or of the v1 hierarchy that carries the cpu controller.
std::optional<CgroupMount> find_mount(std::string_view mountinfo, bool unified) {
  for (const std::string_view line : split(mountinfo, '\n')) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const std::vector<std::string_view> fields = split(line.substr(0, dash), ' ');
    const std::vector<std::string_view> tail = split(line.substr(dash + 3), ' ');
    if (fields.size() < 5 || tail.size() < 3) continue;
    if (unified ? tail[0] == "cgroup2" : tail[0] == "cgroup" && lists(tail[2], "cpu")) {
      return CgroupMount{unescaped(fields[3]), unescaped(fields[4])};
    }
  }
  return {};
}

// The process's path in the hierarchy, from its line in /proc/self/cgroup.
std::optional<std::string_view> cgroup_path(std::string_view proc_self_cgroup, bool unified) {
  for (const std::string_view line : split(proc_self_cgroup, '\n')) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    if (unified ? line.substr(0, first) == "0" && controllers.empty() : lists(controllers, "cpu")) {
      return line.substr(second + 1);
    }
  }
  return {};
}

}  // namespace

int usable_cpus(int affinity_count, const std::vector<CgroupCpuFiles>& cgroups) {
  int cpus = std::max(affinity_count, 1);
  for (const CgroupCpuFiles& files : cgroups) {
    if (const std::optional<int> quota = cgroup_quota_cpus(files)) cpus = std::min(cpus, *quota);
  }
  return std::max(cpus, 1);
}

CgroupFolders cgroup_cpu_folders(std::string_view proc_self_cgroup, std::string_view mountinfo) {
  // A v1 cpu controller wins: where both are mounted (the hybrid layout), the unified hierarchy
  // holds no controllers.
  for (const bool unified : {false, true}) {
    const std::optional<std::string_view> path = cgroup_path(proc_self_cgroup, unified);
    const std::optional<CgroupMount> mount = find_mount(mountinfo, unified);
    if (!path || !mount) continue;
    // The mount shows the hierarchy from its root down; a path outside it (another cgroup
    // namespace) leaves only the mount's own folder.
    std::string_view below = *path;
    const std::string_view root = mount->root == "/" ? std::string_view() : mount->root;
    if (below.substr(0, root.size()) == root &&
        (below.size() == root.size() || below[root.size()] == '/')) {
      below.remove_prefix(root.size());
    } else {
      below = {};
    }
    CgroupFolders found{unified, {}};
    std::string folder = mount->point + std::string(below);
    while (!folder.empty() && folder.size() > mount->point.size() && folder.back() == '/') {
      folder.pop_back();
    }
    for (;;) {
      found.folders.push_back(folder);
      if (folder.size() <= mount->point.size()) break;
      folder.erase(folder.rfind('/'));
      if (folder.size() < mount->point.size()) folder = mount->point;
    }
    return found;
  }
  return {};
}

}  // namespace platform
