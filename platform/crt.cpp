#include "platform/crt.h"

#include "machine/machine.h"

void crt_start() {}

void SOUND(uint16_t hertz) { machine::speaker_on(hertz); }
void DELAY(uint16_t milliseconds) { machine::wait_ms(milliseconds); }
void NOSOUND() { machine::speaker_off(); }

void console_write_line(const char* text) {
  uint16_t length = 0;
  while (text[length] != '\0') length++;
  machine::text_write(text, length);
  machine::text_write("\r\n", 2);
}

void console_read_line() {
  for (;;) {
    while (!machine::key_waiting()) machine::idle();
    if ((machine::key_read() & 0xFF) == '\r') return;
  }
}
