/* Preloaded into the program: each fopen() of a FIFO first sleeps for the milliseconds that
 * GLIMSNAP_SHIM_FIFO_OPEN_MS gives, so that whatever happens to the FIFO just before a library
 * opens it (a writer of the program's own coming and going) has time to reach its reader. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

static void pause_before_a_fifo(const char* path) {
  const char* ms = getenv("GLIMSNAP_SHIM_FIFO_OPEN_MS");
  struct stat st;
  if (ms != NULL && stat(path, &st) == 0 && S_ISFIFO(st.st_mode)) {
    long n = atol(ms);
    struct timespec pause = {n / 1000, (n % 1000) * 1000000L};
    nanosleep(&pause, NULL);
  }
}

FILE* fopen(const char* path, const char* mode) {
  static FILE* (*real)(const char*, const char*);
  if (real == NULL) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
  pause_before_a_fifo(path);
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static FILE* (*real)(const char*, const char*);
  if (real == NULL) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen64");
  pause_before_a_fifo(path);
  return real(path, mode);
}
