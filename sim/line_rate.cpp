// termios2 lives in the kernel's own header, which cannot share a translation unit with
// the C library's <termios.h>; this file includes only the former.
#include "sim/line_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace vexlor::sim {

uint32_t LineRate(int fd) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return 0;
  const unsigned code = t.c_cflag & CBAUD;
  if (code == B0) return 0;
  // The kernel keeps c_ospeed as the real rate for old-style settings too.
  if (t.c_ospeed != 0) return t.c_ospeed;
  static const struct {
    unsigned code;
    uint32_t rate;
  } kRates[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
                {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
                {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
  for (const auto& r : kRates)
    if (r.code == code) return r.rate;
  return 0;
}

}  // namespace vexlor::sim
