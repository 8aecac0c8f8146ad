/* Preloaded into the program: each write() to a regular file first sleeps for the milliseconds
 * that GLIMSNAP_SHIM_WRITE_MS gives, so that runs started together are sure to overlap while
 * they write their files. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

ssize_t write(int fd, const void* data, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  if (real == NULL) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  const char* ms = getenv("GLIMSNAP_SHIM_WRITE_MS");
  struct stat st;
  if (ms != NULL && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    long n = atol(ms);
    struct timespec pause = {n / 1000, (n % 1000) * 1000000L};
    nanosleep(&pause, NULL);
  }
  return real(fd, data, count);
}
