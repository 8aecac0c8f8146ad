// The console library on the host machine: line input from the real keyboard queue, its echo
// through the real video BIOS, console lines, and Ctrl-Break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/host/linux/ctrl_break.h"
#include "machine/host/linux/key_buffer.h"
#include "machine/host/linux/speaker.h"
#include "machine/host/pc/adapter_io.h"
#include "machine/host/pc/vga_adapter.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "platform/crt.h"
#include "support.h"
#include "text_screen.h"

using test_support::text_screen_to_stderr;

namespace {

constexpr uint16_t ENTER = 0x1C0D, BACKSPACE = 0x0E08, ESCAPE = 0x011B, TAB = 0x0F09,
                   CURSOR_UP = 0x4800, CTRL_C = 0x2E03, NO_KEY = 0x0000;

// BIOS keys for a text: Enter for CR, Backspace for BS, the character in the low byte otherwise
// (the line input looks only at that byte).
std::vector<uint16_t> keys(const std::string& text) {
  std::vector<uint16_t> k;
  for (char c : text) {
    if (c == '\r')
      k.push_back(ENTER);
    else if (c == '\b')
      k.push_back(BACKSPACE);
    else
      k.push_back(static_cast<uint8_t>(c));
  }
  return k;
}

void push(const std::vector<uint16_t>& k) {
  for (uint16_t key : k) host::push_key(key);
}

// Empties the keyboard queue and forgets the Ctrl-Break that asking an empty queue notes.
void drain_keyboard() {
  while (machine::key_waiting()) machine::key_read();
  machine::take_break();
}

std::vector<uint8_t> planes() {
  std::vector<uint8_t> bytes;
  for (int p = 0; p < 4; p++)
    for (uint32_t i = 0; i < 80u * 480; i++) bytes.push_back(host::vga().plane_byte(p, i));
  return bytes;
}

// The graphics screen after the video BIOS teletyped `echo` on a fresh screen, then a marker that
// shows where the cursor was left.
std::vector<uint8_t> screen_after_teletype(const std::string& echo) {
  machine::bios_set_mode(vga::MODE_640X480X16);
  for (char c : echo) machine::bios_teletype(static_cast<uint8_t>(c), 15);
  machine::bios_teletype('#', 15);
  return planes();
}

class LineInput : public ::testing::Test {
 protected:
  void SetUp() override {
    host::set_virtual_time(true);
    drain_keyboard();
    machine::bios_set_mode(vga::MODE_640X480X16);
    host::clear_tones();
  }
  void TearDown() override { drain_keyboard(); }
};

TEST_F(LineInput, EchoAndEditing) {
  struct Case {
    const char* name;
    std::string before;           // already on the row when the input starts
    std::vector<uint16_t> typed;  // pushed into the buffer, at most 15
    std::string script;           // or typed from a script
    std::string echo;             // what the teletype must receive, in white
    bool beeps;
  };
  std::vector<uint16_t> controls = {'a', ESCAPE, TAB, CURSOR_UP, NO_KEY, 0x0001, 'b', ENTER};
  std::string too_long = std::string(130, 'x') + "\by\r";
  std::string too_long_echo = std::string(127, 'x') + "\a\a\a\b \by\r\n";
  const Case cases[] = {
      {"plain line", "", keys("abc\r"), "", "abc\r\n", false},
      {"empty line", "", keys("\r"), "", "\r\n", false},
      {"backspace erases the last character", "", keys("ab\bc\r"), "", "ab\b \bc\r\n", false},
      {"backspace at the start leaves what was there", "ok>", keys("\b\bx\b\b\r"), "", "x\b \b\r\n",
       false},
      {"controls and extended keys are not echoed", "", controls, "", "ab\r\n", false},
      {"a line keeps 127 characters, further ones beep", "", {}, too_long, too_long_echo, true},
      {"all printable characters", "", keys(" !~{|}09AZaz@\r"), "", " !~{|}09AZaz@\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine::bios_set_mode(vga::MODE_640X480X16);
    for (char ch : c.before) machine::bios_teletype(static_cast<uint8_t>(ch), 15);
    host::clear_tones();
    push(c.typed);
    {
      test_support::KeyScript script(c.script);
      console_read_line();
      EXPECT_FALSE(machine::key_waiting()) << "the line input read past its Enter";
    }
    machine::take_break();
    EXPECT_EQ(!host::tones().empty(), c.beeps);
    machine::bios_teletype('#', 15);
    std::vector<uint8_t> got = planes();
    EXPECT_TRUE(got == screen_after_teletype(c.before + c.echo))
        << "the echo differs from \"" << c.echo << "\"";
  }
}

TEST_F(LineInput, KeysTypedAheadStayQueued) {
  push(keys("one\rtwo\r\r"));
  console_read_line();
  ASSERT_TRUE(machine::key_waiting());
  EXPECT_EQ(machine::key_read() & 0xFF, 't');
  console_read_line();  // "wo" and Enter
  console_read_line();  // the Enter typed ahead ends this one at once
  EXPECT_FALSE(machine::key_waiting());
  machine::take_break();
  machine::bios_teletype('#', 15);  // where the cursor stands: the start of the fourth row
  std::vector<uint8_t> got = planes();
  EXPECT_TRUE(got == screen_after_teletype("one\r\nwo\r\n\r\n"));
}

// ---- Ctrl-Break and console lines, in the text mode the program starts in ----------------------

class ConsoleStop : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ConsoleStop, ConsoleLinesGoToTheTextScreen) {
  EXPECT_EXIT(
      {
        text_screen_to_stderr();
        console_write_line("first line");
        console_write_line("");
        console_write_line("third");
        machine::exit_process(7);
      },
      ::testing::ExitedWithCode(7), "(^|\n)first line\r\n\r\nthird\r\n$");
}

// The terminal shows UTF-8: the teletype's codes 80h-FFh reach it as the characters they show
// (82h e acute, 9Bh the cent sign), never as raw bytes, of which 9Bh would be a control there.
TEST_F(ConsoleStop, TeletypeShowsCodePage437InUtf8) {
  static const uint8_t codes[] = {'a', 0x82, 0x9B, 0xB1, '\r', '\n'};
  EXPECT_EXIT(
      {
        text_screen_to_stderr();
        for (uint8_t ch : codes) machine::bios_teletype(ch, 7);
        machine::exit_process(7);
      },
      ::testing::ExitedWithCode(7), "(^|\n)a\xc3\xa9\xc2\xa2\xe2\x96\x92\r\n$");
}

TEST_F(ConsoleStop, BreakNotedBeforeALineStopsTheLine) {
  EXPECT_EXIT(
      {
        text_screen_to_stderr();
        console_write_line("before");
        host::note_break();
        console_write_line("after");
      },
      ::testing::ExitedWithCode(255), "(^|\n)before\r\n\\^C\r\n$");
}

TEST_F(ConsoleStop, BreakInLineInput) {
  struct Case {
    const char* name;
    bool break_first;
    std::vector<uint16_t> typed;
    const char* screen;  // the end of the text screen
  };
  const Case cases[] = {
      {"Ctrl-C typed", false, {'a', 'b', CTRL_C, 'c', ENTER}, "(^|\n)ab\\^C\r\n$"},
      {"Ctrl-Break noted with keys typed ahead", true, keys("abc\r"), "(^|\n)\\^C\r\n$"},
      {"Ctrl-Break while waiting (no key can come)", false, {}, "(^|\n)\\^C\r\n$"},
      {"Ctrl-Break while waiting, after some keys", false, keys("xy"), "(^|\n)xy\\^C\r\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          text_screen_to_stderr();
          drain_keyboard();
          push(c.typed);
          if (c.break_first) host::note_break();
          console_read_line();
        },
        ::testing::ExitedWithCode(255), c.screen);
  }
}

}  // namespace
