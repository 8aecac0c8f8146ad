// The file calls of machine.h over POSIX, each failure turned into the code a DOS program sees.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/host/host.h"
#include "machine/machine.h"

namespace {

// DOS error codes, and the run time's own codes where DOS has none.
constexpr uint16_t PATH_NOT_FOUND = 3;
constexpr uint16_t TOO_MANY_OPEN_FILES = 4;
constexpr uint16_t ACCESS_DENIED = 5;
constexpr uint16_t INVALID_HANDLE = 6;
constexpr uint16_t INSUFFICIENT_MEMORY = 8;
constexpr uint16_t GENERAL_FAILURE = 31;
constexpr uint16_t DISK_WRITE_ERROR = 101;  // a short write: the disk is full
// 150 plus the device error number: a disk error fails the call without a prompt.
constexpr uint16_t DISK_WRITE_PROTECTED = 150;
constexpr uint16_t DRIVE_NOT_READY = 152;
constexpr uint16_t WRITE_FAULT = 160;

struct ErrnoCode {
  int error;
  uint16_t code;
};

// The one table. ENOENT can come only from a create here, whose file is made when its folder
// exists, so it means what DOS calls "path not found" (3), never "file not found" (2).
constexpr ErrnoCode ERRNO_CODES[] = {
    {ENOENT, PATH_NOT_FOUND},       {ENOTDIR, PATH_NOT_FOUND},
    {ENAMETOOLONG, PATH_NOT_FOUND}, {ELOOP, PATH_NOT_FOUND},
    {EMFILE, TOO_MANY_OPEN_FILES},  {ENFILE, TOO_MANY_OPEN_FILES},
    {EACCES, ACCESS_DENIED},        {EPERM, ACCESS_DENIED},
    {EISDIR, ACCESS_DENIED},        {ETXTBSY, ACCESS_DENIED},
    {EBADF, INVALID_HANDLE},        {ENOMEM, INSUFFICIENT_MEMORY},
    {ENOSPC, DISK_WRITE_ERROR},     {EDQUOT, DISK_WRITE_ERROR},
    {EFBIG, DISK_WRITE_ERROR},      {EROFS, DISK_WRITE_PROTECTED},
    {ENXIO, DRIVE_NOT_READY},       {ENODEV, DRIVE_NOT_READY},
    {EIO, WRITE_FAULT},
};

// Errors that DOS reports as a write that stored fewer bytes than asked, not as a failure.
bool is_disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// A file that nobody may write is what DOS calls read-only: creating over it is refused, even
// for root, whom the permission bits alone would not stop.
bool is_read_only_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

std::vector<host::FileCall> calls;
uint16_t close_failure = 0;

uint16_t log_call(host::FileCall::Kind kind, uint16_t count, uint16_t code) {
  calls.push_back({kind, count, code});
  return code;
}

}  // namespace

namespace host {

uint16_t dos_error_from_errno(int error) {
  for (const ErrnoCode& row : ERRNO_CODES)
    if (row.error == error) return row.code;
  return GENERAL_FAILURE;
}

const std::vector<FileCall>& file_calls() { return calls; }
void clear_file_calls() { calls.clear(); }
void fail_next_close(uint16_t code) { close_failure = code; }

}  // namespace host

namespace machine {

// The whole name is used: a path cut short could name another file than the caller meant.
uint16_t file_create(const char* name, uint8_t length, uint16_t& handle) {
  static const bool started = (host::start(), true);
  (void)started;
  const std::string path(name, length);
  if (is_read_only_file(path)) return log_call(host::FileCall::CREATE, 0, ACCESS_DENIED);
  int fd;
  do fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return log_call(host::FileCall::CREATE, 0, host::dos_error_from_errno(errno));
  if (fd > 0xFFFF) {  // no handle to give it
    close(fd);
    return log_call(host::FileCall::CREATE, 0, TOO_MANY_OPEN_FILES);
  }
  handle = static_cast<uint16_t>(fd);
  return log_call(host::FileCall::CREATE, 0, 0);
}

// A full disk or a file-size limit is not a failure: `written` tells how much went, as on DOS.
uint16_t file_write(uint16_t handle, const void* data, uint16_t count, uint16_t& written) {
  const char* bytes = static_cast<const char*>(data);
  written = 0;
  while (written < count) {
    ssize_t n = write(handle, bytes + written, count - written);
    if (n > 0) {
      written = static_cast<uint16_t>(written + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || is_disk_full(errno)) break;
    return log_call(host::FileCall::WRITE, count, host::dos_error_from_errno(errno));
  }
  return log_call(host::FileCall::WRITE, count, 0);
}

// The file is closed whatever the outcome; a failure asked for by a test replaces the result.
uint16_t file_close(uint16_t handle) {
  uint16_t code = close(handle) == 0 ? 0 : host::dos_error_from_errno(errno);
  if (close_failure != 0) {
    code = close_failure;
    close_failure = 0;
  }
  return log_call(host::FileCall::CLOSE, 0, code);
}

}  // namespace machine
