/*
 * Runs a check as an ordinary user. When not root it runs in this process; otherwise a forked
 * child drops to 'nobody' and sends the check's text back through a pipe. A child that cannot drop
 * privileges, or cannot write the temporary directory, prefixes its reason with kSkipMark, and the
 * parent turns that into a skip.
 */
#include "platform/testing/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

namespace vexlor::testing {

namespace {

// The parent strips this marker from the front of the child's output and reports the rest as a
// skip reason.
constexpr char kSkipMark[] = "\x01skip:";

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // Interrupted writes are retried. Any other error or a zero-length write gives up, and the
    // parent then sees shorter text.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// An exception from the check becomes failure text, so it reaches the parent through the pipe
// instead of ending the child.
std::string RunCaught(const std::function<std::string()>& check) {
  try {
    return check();
  } catch (const std::exception& e) {
    return std::string("exception: ") + e.what() + "\n";
  } catch (...) {
    return "unknown exception\n";
  }
}

}  // namespace

UnprivilegedRun RunUnprivileged(const std::function<std::string()>& check) {
  UnprivilegedRun run;
  if (::geteuid() != 0) {
    run.text = RunCaught(check);
    return run;
  }
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || nobody->pw_uid == 0) {
    run.skipped = true;
    run.text = "the tests run as root and there is no user 'nobody' to drop to";
    return run;
  }
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  int fds[2];
  if (::pipe(fds) != 0) {
    run.skipped = true;
    run.text = std::string("no pipe to an unprivileged child: ") + std::strerror(errno);
    return run;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    run.skipped = true;
    run.text = std::string("no unprivileged child: ") + std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    // Supplementary and primary groups are dropped before the uid, because after setresuid the
    // process may no longer change them. geteuid is checked again to catch a partial drop.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0 || ::geteuid() == 0) {
      out = std::string(kSkipMark) + "cannot drop from root to 'nobody': " + std::strerror(errno);
    } else {
      std::error_code ec;
      const std::string tmp = std::filesystem::temp_directory_path(ec).string();
      if (ec || ::access(tmp.c_str(), W_OK | X_OK) != 0) {
        out = std::string(kSkipMark) + "'nobody' may not write the temporary directory " + tmp;
      } else {
        ::umask(022);
        out = RunCaught(check);
      }
    }
    WriteAll(fds[1], out);
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  // The pipe is read to its end before waitpid, so a child with a lot of output cannot block on a
  // full pipe while the parent waits.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An abnormal end is reported as a failure, not a skip, with the status added after whatever the
  // child had already written.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.text = out + "the unprivileged child ended abnormally (status " +
               std::to_string(status) + ")\n";
    return run;
  }
  if (out.rfind(kSkipMark, 0) == 0) {
    run.skipped = true;
    // sizeof counts the terminating NUL, hence the minus one.
    run.text = out.substr(sizeof kSkipMark - 1);
    return run;
  }
  run.text = out;
  return run;
}

}  // namespace vexlor::testing
