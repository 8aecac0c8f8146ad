#include "tests/dos/programs/output.h"

#include "machine/machine.h"

void print(const char* text) {
  uint16_t length = 0;
  while (text[length] != '\0') length++;
  machine::stdout_write(text, length);
}

void print_number(uint32_t value) {
  char text[12];
  int i = sizeof text;
  text[--i] = '\0';
  do {
    text[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  print(text + i);
}
