// PROBE.COM: the DOS machine layer under a program of its own, for the DOSBox tests.
//   PROBE name   writes "stdout" to standard output and "screen" to the text screen, creates the
//                file `name` (the rest of the command line), writes "hello" into it and closes it,
//                printing each call's DOS code; the exit status is the creation's code.
#include "machine/machine.h"

namespace {

// The command tail in the PSP: a length byte at 80h, the characters from 81h.
const uint8_t* command_tail() {
  const uint8_t* tail;
  asm("mov $0x80, %0" : "=r"(tail));
  return tail;
}

void print(const char* text) {
  uint16_t length = 0;
  while (text[length] != '\0') length++;
  machine::stdout_write(text, length);
}

void print_code(const char* label, uint16_t code) {
  char digits[] = " 00000\r\n";
  for (int i = 5; i >= 1; i--) {
    digits[i] = static_cast<char>('0' + code % 10);
    code /= 10;
  }
  print(label);
  print(digits);
}

}  // namespace

[[noreturn]] void program_start() {
  const uint8_t* tail = command_tail();
  uint8_t length = tail[0];
  const char* name = reinterpret_cast<const char*>(tail + 1);
  while (length > 0 && *name == ' ') {
    name++;
    length--;
  }

  print("stdout\r\n");
  machine::text_write("screen\r\n", 8);

  uint16_t handle = 0;
  uint16_t created = machine::file_create(name, length, handle);
  print_code("create", created);
  if (created == 0) {
    uint16_t written = 0;
    print_code("write", machine::file_write(handle, "hello", 5, written));
    print_code("written", written);
    print_code("close", machine::file_close(handle));
  }
  machine::exit_process(static_cast<uint8_t>(created));
}
