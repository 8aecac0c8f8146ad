/* Preloaded into the program: raises a signal at a change of the terminal's modes, to hit the
 * moment between the change and what the program notes of it. GLIMSNAP_SHIM_SIGNAL is the
 * signal's number; GLIMSNAP_SHIM_AT is "raw" (just after the first call that turns echo off)
 * or "restore" (just before the first call that turns it on again). Each fires once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>

int tcsetattr(int fd, int action, const struct termios* modes) {
  static int (*real)(int, int, const struct termios*);
  static int fired;
  if (real == NULL) real = (int (*)(int, int, const struct termios*))dlsym(RTLD_NEXT, "tcsetattr");
  const char* sig = getenv("GLIMSNAP_SHIM_SIGNAL");
  const char* at = getenv("GLIMSNAP_SHIM_AT");
  int armed = !fired && sig != NULL && at != NULL;
  int echo_on = (modes->c_lflag & ECHO) != 0;
  if (armed && echo_on && strcmp(at, "restore") == 0) {
    fired = 1;
    raise(atoi(sig));
  }
  int result = real(fd, action, modes);
  if (armed && !echo_on && strcmp(at, "raw") == 0) {
    fired = 1;
    raise(atoi(sig));
  }
  return result;
}
