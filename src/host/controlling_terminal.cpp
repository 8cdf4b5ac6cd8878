#include "host/controlling_terminal.h"

#include <fcntl.h>
#include <unistd.h>

namespace nl::host {

int OpenControllingTerminal() {
  // /dev/tty opens only for a process with a controlling terminal (ENXIO otherwise).
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (!isatty(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool HasControllingTerminal() {
  const int fd = OpenControllingTerminal();
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace nl::host
