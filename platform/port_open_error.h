// Why a serial device could not be opened, in words a user can act on: the system's
// reason, and for a permission problem the group the device belongs to, for a port held
// elsewhere which program holds it (where this user may see it).
#pragma once

#include <string>

namespace vexlor {

// err is the errno of the failed open (or EWOULDBLOCK when the lock was refused).
std::string DescribeOpenError(const std::string& path, int err);

// "minicom, pid 4242" for a process that has the device open; empty when none is seen.
std::string PortHolder(const std::string& path);

}  // namespace vexlor
