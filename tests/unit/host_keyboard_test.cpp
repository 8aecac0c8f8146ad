// The host machine's keyboard: the 15-key type-ahead buffer, a script read only as far as the
// buffer has room (a real pipe), the decoding of a terminal's escape sequences, the bell's end
// during a wait for a key, and console output once a Ctrl-Break is on its way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "machine/host/linux/ctrl_break.h"
#include "machine/host/linux/key_buffer.h"
#include "machine/host/linux/keys.h"
#include "machine/host/linux/speaker.h"
#include "machine/host/linux/terminal.h"
#include "machine/machine.h"
#include "support.h"

using test_support::KeyScript;

namespace {

constexpr uint16_t ENTER = 0x1C0D, BACKSPACE = 0x0E08, ESCAPE = 0x011B, SHIFT_TAB = 0x0F00,
                   UP = 0x4800, DOWN = 0x5000, LEFT = 0x4B00, RIGHT = 0x4D00, HOME = 0x4700,
                   END = 0x4F00, PAGE_UP = 0x4900, PAGE_DOWN = 0x5100, INSERT = 0x5200,
                   DELETE = 0x5300, F1 = 0x3B00, F2 = 0x3C00, F4 = 0x3E00, F5 = 0x3F00, F6 = 0x4000,
                   F10 = 0x4400, F11 = 0x8500, F12 = 0x8600;

class TypeAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    host::set_virtual_time(true);
    host::clear_tones();
    drain();
  }
  void TearDown() override { drain(); }
  static void drain() {
    while (machine::key_waiting()) machine::key_read();
    machine::take_break();
  }
};

TEST_F(TypeAhead, TheBufferHoldsFifteenKeysAndAFullOneRingsTheBell) {
  for (int i = 0; i < 16; i++) host::push_key(static_cast<uint16_t>(0x1E61 + i));
  ASSERT_EQ(host::tones().size(), 1u);
  EXPECT_EQ(host::tones()[0].hertz, 896);
  for (int i = 0; i < 15; i++) {
    ASSERT_TRUE(machine::key_waiting()) << i;
    EXPECT_EQ(machine::key_read(), 0x1E61 + i);
  }
  EXPECT_FALSE(machine::key_waiting());
}

// The script's bytes stay in the pipe until the buffer has room for them; none is lost, and they
// come in order. When the script ends, a wanted key is Ctrl-Break.
TEST_F(TypeAhead, AScriptIsReadOnlyAsFarAsTheBufferHasRoom) {
  std::string text;
  for (int i = 0; i < 1000; i++) text += static_cast<char>('a' + i % 26);
  KeyScript script(text, true);
  ASSERT_TRUE(machine::key_waiting());
  EXPECT_EQ(script.unread(), 1000 - 15);
  for (int i = 0; i < 10; i++) machine::key_read();
  ASSERT_TRUE(machine::key_waiting());
  EXPECT_EQ(script.unread(), 1000 - 25);
  std::string got(text, 0, 10);
  while (got.size() < text.size()) got += static_cast<char>(machine::key_read() & 0xFF);
  EXPECT_EQ(got, text);
  EXPECT_FALSE(machine::key_waiting());
  EXPECT_FALSE(machine::take_break()) << "the script is still open";
  script.end();
  EXPECT_EQ(machine::key_read(), 0);
  EXPECT_TRUE(machine::take_break());
}

// A script's bytes are characters: an ESC there is the Esc key, and a CR LF pair one Enter.
TEST_F(TypeAhead, AScriptsBytesAreCharacters) {
  KeyScript script("\x1b[A\r\n\r\r\x08");
  const std::vector<uint16_t> expected = {ESCAPE, 0x1A5B, 0x1E41, ENTER, ENTER, ENTER, BACKSPACE};
  std::vector<uint16_t> got;
  while (machine::key_waiting()) got.push_back(machine::key_read());
  EXPECT_EQ(got, expected);
}

// In what decode() gives: a character refused (with the bell).
constexpr uint16_t REFUSED = 0xFFFF;

// What a terminal's bytes give, fed one at a time as they may come, then the end of the input.
std::vector<uint16_t> decode(const std::string& bytes) {
  host::KeyDecoder decoder;
  std::vector<uint16_t> keys;
  auto take = [&keys](const host::KeyDecoder::Step& step) {
    if (step.key != 0) keys.push_back(step.key);
    if (step.refused) keys.push_back(REFUSED);
    return step.consumed;
  };
  for (size_t i = 0; i < bytes.size();) {
    if (take(decoder.feed(static_cast<uint8_t>(bytes[i])))) i++;
  }
  take(decoder.flush());
  return keys;
}

TEST(KeyDecoder, TerminalSequencesBecomeKeysWithoutACharacter) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> keys;
  } cases[] = {
      {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {UP, DOWN, RIGHT, LEFT}},
      {"cursor keys in application mode", "\x1bOA\x1bOD", {UP, LEFT}},
      {"Home and End, three ways",
       "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {HOME, END, HOME, END, HOME, END, HOME, END}},
      {"editing block", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {INSERT, DELETE, PAGE_UP, PAGE_DOWN}},
      {"F1 to F4 (VT100)", "\x1bOP\x1bOQ\x1bOS", {F1, F2, F4}},
      {"F1, F5, F6, F10, F11, F12 (VT220)",
       "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       {F1, F5, F6, F10, F11, F12}},
      {"F1 and F5 on the Linux console", "\x1b[[A\x1b[[E", {F1, F5}},
      {"modifiers give the plain key", "\x1b[1;5A\x1b[3;2~\x1b[1;2P", {UP, DELETE, F1}},
      {"Shift-Tab, keypad Enter", "\x1b[Z\x1bOM", {SHIFT_TAB, ENTER}},
      {"among characters", "a\x1b[Cb", {0x1E61, RIGHT, 0x3062}},
      {"a lone ESC is the Esc key", "\x1b", {ESCAPE}},
      {"ESC and a character", "\x1bx", {ESCAPE, 0x2D78}},
      {"ESC ESC [ A", "\x1b\x1b[A", {ESCAPE, UP}},
      {"unknown sequences are swallowed", "\x1b[99~\x1b[?1;2c\x1b[>0c\x1b[ q\x1bOz\x1b[[Z", {}},
      {"pasted text keeps its characters", "\x1b[200~hi\x1b[201~", {0x2368, 0x1769}},
      {"a sequence cut short by a control", "\x1b[12\r", {ENTER}},
      {"a sequence cut short by a new one", "\x1b[1\x1b[B", {DOWN}},
      {"a sequence cut short by the end of the input", "\x1b[1;", {}},
      {"a huge parameter", "\x1b[" + std::string(200, '9') + "~x", {0x2D78}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

// UTF-8 from the terminal: a character of code page 437 beyond ASCII is its code, with no scan
// code; anything else is refused, and a byte that cuts a character short is read on its own.
TEST(KeyDecoder, CharactersBeyondAsciiAreTheirCodePage437Codes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> keys;
  } cases[] = {
      {"e acute, C cedilla, one half, y diaeresis",
       "\xc3\xa9\xc3\x87\xc2\xbd\xc3\xbf",
       {0x0082, 0x0080, 0x00AB, 0x0098}},
      {"three bytes: a shade, alpha, the no-break space",
       "\xe2\x96\x92\xce\xb1\xc2\xa0",
       {0x00B1, 0x00E0, 0x00FF}},
      {"not in the code page: the euro, an emoji",
       "\xe2\x82\xac\xf0\x9f\x98\x80",
       {REFUSED, REFUSED}},
      {"the code page's graphic controls are not typed",
       "\xe2\x98\xba\xe2\x8c\x82",
       {REFUSED, REFUSED}},
      {"C1 bytes raw", "\x9b\x9d", {REFUSED, REFUSED}},
      {"a character cut by ASCII",
       "\xc3"
       "a",
       {REFUSED, 0x1E61}},
      {"a character cut by ESC [ A", "\xe2\x96\x1b[A", {REFUSED, UP}},
      {"a character cut by the end", "\xe2\x96", {REFUSED}},
      {"an overlong form", "\xc1\x81", {REFUSED}},
      {"no lead byte at all", "\xff\xfe", {REFUSED, REFUSED}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

// A program waiting for a key with the bell sounding wakes for the bell's end; it does not sleep
// until the next key. (A key comes late anyway, so that a fault cannot hang the test.)
TEST_F(TypeAhead, AWaitForAKeyEndsTheBellOnTime) {
  host::set_virtual_time(false);
  KeyScript script("", true);
  std::thread late_key([&script] {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    (void)!write(script.writer(), "k", 1);
  });
  host::ring_bell();
  const auto& t = host::tones();
  while (t.size() == 1 && t[0].length_ms == 0 && !machine::key_waiting()) machine::idle();
  const bool key_came = machine::key_waiting();
  late_key.join();
  machine::key_read();
  host::close_audio();
  host::set_virtual_time(true);
  EXPECT_FALSE(key_came) << "the bell sounded until a key came";
  ASSERT_EQ(t.size(), 1u);
  EXPECT_GE(t[0].length_ms, 250u);
}

// Once a Ctrl-Break is noted, console output that cannot go (a pipe nobody empties) is dropped
// instead of waited for, so that the program can end.
TEST_F(TypeAhead, ConsoleOutputDoesNotHoldUpABreak) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(fds[1], block.data(), block.size()) > 0) {
  }
  fcntl(fds[1], F_SETFL, 0);  // a write would now block
  host::note_break();
  host::console_write(fds[1], "^C\r\n", 4);
  EXPECT_TRUE(machine::take_break());
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
