// Standard output, the end of the process and the host's start-up.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "machine/host/host.h"
#include "machine/machine.h"

namespace host {

void start() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace host

namespace machine {

// Straight to descriptor 1, unbuffered: the text is out before anything that follows it.
void stdout_write(const char* text, uint16_t length) {
  uint16_t done = 0;
  while (done < length) {
    ssize_t n = write(STDOUT_FILENO, text + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done = static_cast<uint16_t>(done + n);
  }
}

// Buffered streams are flushed and the audio device closed first (a disk audio driver finishes
// its file); exit() then runs the handlers that other parts of the host registered.
[[noreturn]] void exit_process(uint8_t status) {
  fflush(nullptr);
  host::close_audio();
  exit(status);
}

}  // namespace machine
