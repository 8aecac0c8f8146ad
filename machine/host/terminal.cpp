// The text screen of the host machine: the controlling terminal where there is one, so that, as on
// a PC, console lines reach the screen even when standard output is redirected; standard output
// otherwise.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "machine/host/user_io.h"
#include "machine/machine.h"

namespace {

void write_all(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // console output failures are not reported
    text += n;
    length -= static_cast<size_t>(n);
  }
}

// The controlling terminal, opened once; standard output where the process has none.
int text_screen_fd() {
  static const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return tty >= 0 ? tty : STDOUT_FILENO;
}

}  // namespace

void machine::text_write(const char* text, uint16_t length) {
  write_all(text_screen_fd(), text, length);
}

void machine::graphics_text_drawn(const char* text, uint16_t length) {
  if (!host::display_in_memory()) return;
  host::mirror_write(text, length);
  host::mirror_write("\n", 1);
}

void host::terminal_clear() {
  int fd = text_screen_fd();
  if (!isatty(fd)) return;
  static const char HOME_AND_CLEAR[] = "\x1b[H\x1b[2J";
  write_all(fd, HOME_AND_CLEAR, sizeof HOME_AND_CLEAR - 1);
}

void host::mirror_write(const char* text, size_t length) { write_all(STDERR_FILENO, text, length); }
