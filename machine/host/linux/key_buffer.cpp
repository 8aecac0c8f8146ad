// The type-ahead buffer: a ring of 15 keys, first in, first out.
#include "machine/host/linux/key_buffer.h"

#include "machine/host/linux/speaker.h"

namespace {

// The BIOS's ring of 16 words, one of which always stays free.
constexpr int BUFFER_KEYS = host::KEY_BUFFER_KEYS;

uint16_t buffer[BUFFER_KEYS];
int buffer_first = 0;
int buffer_count = 0;

}  // namespace

namespace host {

// A key typed in the window when the buffer is full is lost, and the bell says so, as on a PC.
void push_key(uint16_t key) {
  if (key_room() == 0) return ring_bell();
  add_key(key);
}

int keys_buffered() { return buffer_count; }

int key_room() { return BUFFER_KEYS - buffer_count; }

void add_key(uint16_t key) {
  buffer[(buffer_first + buffer_count) % BUFFER_KEYS] = key;
  buffer_count++;
}

uint16_t take_key() {
  uint16_t key = buffer[buffer_first];
  buffer_first = (buffer_first + 1) % BUFFER_KEYS;
  buffer_count--;
  return key;
}

}  // namespace host
