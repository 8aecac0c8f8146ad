// The host machine's type-ahead buffer of BIOS keys (scan code high, ASCII low): 15 keys, as the
// BIOS's ring of 16 words holds. The window puts the keys typed into it here; the keyboard puts
// those of standard input and takes them out. Below both, so that neither calls the other for it.
#pragma once
#include <stdint.h>

namespace host {

constexpr int KEY_BUFFER_KEYS = 15;

// Puts a key (Enter is 1C0Dh) at the end of the buffer, as if typed. A key pushed into a full
// buffer is lost and the bell rings, as on a PC. Where standard input was never started (unit
// tests), a key wanted from an empty buffer acts as Ctrl-Break, since none can come.
void push_key(uint16_t key);

// ---- For the keyboard ----
int keys_buffered();
int key_room();  // how many more keys the buffer takes
// Adds a key where there is room (the caller has looked).
void add_key(uint16_t key);
// Takes the first key out of a buffer that holds one.
uint16_t take_key();

}  // namespace host
