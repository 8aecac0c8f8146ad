#include "platform/crt.h"

#include "machine/machine.h"
#include "platform/system.h"

namespace {

constexpr uint8_t CTRL_C = 0x03;
constexpr uint8_t BEL = 0x07;
constexpr uint8_t BS = 0x08;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t DEL = 0x7F;
constexpr uint8_t ASCII_MASK = 0xFF;  // the low byte of a BIOS key

constexpr uint8_t BREAK_STATUS = 255;
constexpr uint16_t LONGEST_LINE = 127;  // characters a line keeps; further ones only beep
constexpr uint8_t ECHO_COLOUR = 15;     // the teletype's colour in graphics modes: white

void echo(uint8_t ch) { machine::bios_teletype(ch, ECHO_COLOUR); }

void echo_line_break() {
  echo(CR);
  echo(LF);
}

// Ctrl-Break during line input: "^C" and a line break where the echo goes, then the end.
[[noreturn]] void break_in_input() {
  echo('^');
  echo('C');
  echo_line_break();
  program_end(BREAK_STATUS);
}

// Ctrl-Break noted since the last console operation ends the program before the next one.
void check_break_before_output() {
  if (!machine::take_break()) return;
  machine::text_write("^C\r\n", 4);
  program_end(BREAK_STATUS);
}

// The next key; a Ctrl-Break noted before one comes ends the program.
uint16_t wait_for_key() {
  for (;;) {
    if (machine::take_break()) break_in_input();
    if (machine::key_waiting()) return machine::key_read();
    machine::idle();
  }
}

bool is_printable(uint8_t ch) { return ch >= ' ' && ch != DEL; }

}  // namespace

void SOUND(uint16_t hertz) { machine::speaker_on(hertz); }
void DELAY(uint16_t milliseconds) { machine::wait_ms(milliseconds); }
void NOSOUND() { machine::speaker_off(); }

void console_write_line(const char* text) {
  check_break_before_output();
  uint16_t length = 0;
  while (text[length] != '\0') length++;
  machine::text_write(text, length);
  machine::text_write("\r\n", 2);
}

void console_read_line() {
  uint16_t length = 0;
  for (;;) {
    uint8_t ch = static_cast<uint8_t>(wait_for_key() & ASCII_MASK);
    if (ch == CTRL_C) break_in_input();
    if (ch == CR) return echo_line_break();
    if (ch == BS) {
      if (length == 0) continue;
      length--;
      echo(BS);
      echo(' ');
      echo(BS);
    } else if (is_printable(ch)) {
      if (length == LONGEST_LINE) {
        echo(BEL);
        continue;
      }
      length++;
      echo(ch);
    }
  }
}
