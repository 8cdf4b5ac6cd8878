/*
 * Reads and changes the ISIG flag in a terminal's settings; when those cannot be read, the query
 * answers true and the setter does nothing.
 */
#include "host/signal_keys.h"

#include <termios.h>

namespace nl::host {

bool SignalKeysOn(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return true;
  return (t.c_lflag & ISIG) != 0;
}

void SetSignalKeys(int fd, bool on) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  if (on)
    t.c_lflag |= ISIG;
  else
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  tcsetattr(fd, TCSANOW, &t);
}

}  // namespace nl::host
