// The host machine's keyboard (machine.h's key_waiting, key_read and idle): BIOS keys from
// standard input, and from the window through the type-ahead buffer (key_buffer.h).
#pragma once
#include <stdint.h>

namespace host {

// Starts reading keys from standard input: a terminal in the foreground is put into
// key-at-a-time mode; a pipe or file is read as a script of keys. Installs the Ctrl-Break (SIGINT)
// handler. Called once at start-up.
void keyboard_start();
// Reads keys from `fd` from now on as from a script on standard input (a pipe or a file), only as
// far as the buffer has room; -1 stops, as at the end of the script.
void type_keys_from(int fd);

}  // namespace host
