// The host machine's keyboard (machine.h's key_waiting, key_read and idle): a type-ahead buffer of
// BIOS keys filled from the window or from standard input.
#pragma once
#include <stdint.h>

namespace host {

// Starts reading keys from standard input: a terminal in the foreground is put into
// key-at-a-time mode; a pipe or file is read as a script of keys. Installs the Ctrl-Break (SIGINT)
// handler. Called once at start-up.
void keyboard_start();
// Puts a key (scan code high, ASCII low: Enter is 1C0Dh) at the end of the type-ahead buffer, as
// if typed. The buffer holds 15 keys; a key pushed into a full one is lost and the bell rings, as
// on a PC. Where standard input was never started (unit tests), a key wanted from an empty buffer
// acts as Ctrl-Break, since none can come.
void push_key(uint16_t key);
// Reads keys from `fd` from now on as from a script on standard input (a pipe or a file), only as
// far as the buffer has room; -1 stops, as at the end of the script.
void type_keys_from(int fd);

}  // namespace host
