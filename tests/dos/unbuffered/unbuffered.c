/* libunbuffered.so, for LD_PRELOAD: every stdio stream the program opens is unbuffered, so that
 * each fwrite() is one write() and a full disk refuses it at once, where the program can see it.
 *
 * The DOSBox 0.74 rig preloads it: DOSBox writes a mounted folder's files through stdio, whose
 * buffer of one file-system block would otherwise take a small write on a full disk as done and
 * lose it at a later write or at the close. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

typedef FILE* Open(const char* path, const char* mode);

static FILE* unbuffered(FILE* stream) {
  if (stream != NULL) setvbuf(stream, NULL, _IONBF, 0);
  return stream;
}

FILE* fopen(const char* path, const char* mode) {
  static Open* next;
  if (next == NULL) next = (Open*)dlsym(RTLD_NEXT, "fopen");
  return unbuffered(next(path, mode));
}

FILE* fopen64(const char* path, const char* mode) {
  static Open* next;
  if (next == NULL) next = (Open*)dlsym(RTLD_NEXT, "fopen64");
  return unbuffered(next(path, mode));
}
