// Standard output, the end of the process and the host's start-up.
#include "machine/host/linux/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "machine/host/linux/speaker.h"
#include "machine/host/linux/terminal.h"
#include "machine/machine.h"

namespace {

// Descriptors 0 to 2 that the process was started without are opened on /dev/null, so that no
// file the program opens later takes one of them and receives what is meant for a standard
// stream (or is read as the keys).
void fill_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", O_RDWR);  // the lowest free descriptor: this one
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace

namespace host {

// A write past the file-size limit fails with EFBIG, reported as a full disk (101), instead of
// ending the process; a write to a pipe nobody reads fails with EPIPE instead of killing it.
void start() {
  fill_standard_descriptors();
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace host

namespace machine {

// Straight to descriptor 1, unbuffered: the text is out before anything that follows it.
void stdout_write(const char* text, uint16_t length) {
  host::console_write(STDOUT_FILENO, text, length);
}

// Buffered streams are flushed and the audio device closed first (a disk audio driver finishes
// its file); exit() then runs the handlers that other parts of the host registered.
[[noreturn]] void exit_process(uint8_t status) {
  fflush(nullptr);
  host::close_audio();
  exit(status);
}

}  // namespace machine
