// The file calls of machine.h over POSIX: what tests see of them, and the DOS codes of errno.
#pragma once
#include <stdint.h>

#include <vector>

namespace host {

struct FileCall {
  enum Kind { CREATE, WRITE, CLOSE } kind;
  uint16_t count;  // bytes asked for by a write
  uint16_t code;   // the DOS code returned
};
// Every file call since the last clear, in order.
const std::vector<FileCall>& file_calls();
void clear_file_calls();
// The next close returns `code` (after closing the file all the same); 0 cancels.
void fail_next_close(uint16_t code);
// Maps an errno value to the DOS error code a DOS program would see.
uint16_t dos_error_from_errno(int error);

}  // namespace host
