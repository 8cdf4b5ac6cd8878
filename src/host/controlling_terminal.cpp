#include "host/controlling_terminal.h"

#include <fcntl.h>
#include <unistd.h>

namespace nl::host {

bool HasControllingTerminal() {
  // /dev/tty opens only for a process with a controlling terminal (ENXIO otherwise).
  const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace nl::host
