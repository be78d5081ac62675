// The rate a pseudo-terminal's far side is set to, read through the master.
#pragma once

#include <cstdint>

namespace vexlor::sim {

// The output rate of the terminal behind fd (on a pty master: the slave's settings, which
// the host set), including non-standard rates. 0 when the line is hung up (B0) or the
// settings cannot be read.
uint32_t LineRate(int fd);

}  // namespace vexlor::sim
