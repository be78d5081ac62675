/*
 * Turns the errno of a failed serial-device open into a sentence the user can act on, looking at
 * the device for more detail. For a permission error, it compares the device's group with the
 * process's current groups and the account's configured groups. That tells the user whether to
 * join the group or only log in again. A busy or refused port triggers a scan of /proc for a
 * process holding the same character device. Hardware-absence errors get a fixed explanation.
 */
#include "platform/port_open_error.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace vexlor {
namespace {

// Checks the effective group and then the supplementary groups; getgroups(0, nullptr) only asks
// for the count.
bool ProcessHasGroup(gid_t gid) {
  if (getegid() == gid) return true;
  const int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  // got can be smaller than n if the groups changed between the two calls, so only got entries are
  // examined.
  const int got = getgroups(n, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<size_t>(i)] == gid) return true;
  return false;
}

// The account is in the group, but this login session started before it was added.
bool AccountHasGroup(gid_t gid) {
  const passwd* pw = getpwuid(geteuid());
  if (!pw) return false;
  int n = 64;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  // When 64 entries are too few, getgrouplist returns -1 and sets n to the needed count, so a
  // single retry with the resized vector is made.
  if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<size_t>(n));
    if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) return false;
  }
  for (int i = 0; i < n; ++i)
    if (groups[static_cast<size_t>(i)] == gid) return true;
  return false;
}

std::string PermissionAdvice(const std::string& path) {
  struct stat st {};
  // No advice when the device cannot be stat'ed; only the system's reason is shown.
  if (::stat(path.c_str(), &st) != 0) return "";
  const group* gr = getgrgid(st.st_gid);
  // A group without a name entry is shown by number.
  const std::string name = gr ? gr->gr_name : std::to_string(st.st_gid);
  // Membership only helps when the group may read and write the device.
  if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return "";
  // The process already has the group yet was refused, so group advice would not help.
  if (ProcessHasGroup(st.st_gid)) return "";
  if (AccountHasGroup(st.st_gid))
    return "; the user is in group " + name + " but this session is not yet: log in again";
  return "; the user must be in the device's group " + name +
         " (sudo usermod -aG " + name + " $USER, then log in again)";
}

}  // namespace

std::string PortHolder(const std::string& path) {
  struct stat dev {};
  // Only character devices are searched; each open descriptor is matched by its st_rdev against
  // the device's.
  if (::stat(path.c_str(), &dev) != 0 || !S_ISCHR(dev.st_mode)) return "";
  DIR* proc = opendir("/proc");
  if (!proc) return "";
  std::string found;
  const std::string self = std::to_string(getpid());
  while (const dirent* e = readdir(proc)) {
    const char* pid = e->d_name;
    // Only numeric /proc entries are processes; this process is skipped, so its own attempt is
    // never reported.
    if (*pid < '0' || *pid > '9' || self == pid) continue;
    const std::string fdDir = std::string("/proc/") + pid + "/fd";
    DIR* fds = opendir(fdDir.c_str());
    if (!fds) continue;  // another user's process: not ours to see
    bool holds = false;
    while (const dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      struct stat st {};
      if (::stat((fdDir + "/" + f->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
          st.st_rdev == dev.st_rdev) {
        holds = true;
        break;
      }
    }
    closedir(fds);
    if (!holds) continue;
    std::string name;
    std::getline(std::ifstream(std::string("/proc/") + pid + "/comm"), name);
    // The search stops at the first holder found, giving for example "minicom, pid 4242"; an
    // unreadable comm becomes "a program".
    found = (name.empty() ? std::string("a program") : name) + ", pid " + pid;
    break;
  }
  closedir(proc);
  return found;
}

std::string DescribeOpenError(const std::string& path, int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return std::strerror(err) + PermissionAdvice(path);
    case EBUSY:
    // Per the header, EWOULDBLOCK also stands for a refused lock, so a locked port is described as
    // in use as well.
    case EWOULDBLOCK: {
      const std::string holder = PortHolder(path);
      return "in use by another program" + (holder.empty() ? "" : " (" + holder + ")");
    }
    case EIO:
    case ENXIO:
    case ENODEV:
      // What an on-board ttyS node without a UART answers.
      return std::string(std::strerror(err)) + " (no serial port hardware behind it)";
    default:
      return std::strerror(err);
  }
}

}  // namespace vexlor
