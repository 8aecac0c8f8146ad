// What the bytes that reach the host machine mean as BIOS keys (scan code high, ASCII low).
#pragma once
#include <stdint.h>

namespace host {

// The BIOS key (scan code high, ASCII low) of a character typed on a US keyboard; CR and LF are
// Enter, BS and DEL are Backspace, NUL is Ctrl-@.
uint16_t key_for_char(uint8_t ch);

// Turns the bytes that a terminal sends for its keys into BIOS keys, one byte at a time: plain
// characters as key_for_char gives them, and the escape sequences of the cursor keys, Home, End,
// Page Up and Down, Insert, Delete and F1 to F12 (xterm, VT220 and the Linux console) as keys with
// ASCII 0 and the PC's scan code. Sequences it does not know are swallowed whole. An ESC that no
// sequence follows is the Esc key.
class KeyDecoder {
 public:
  struct Step {
    bool consumed;  // false: the byte only ended what came before it; feed it again
    uint16_t key;   // the key the byte completed, 0 for none
  };
  Step feed(uint8_t byte);
  // True while the bytes so far may still be the start of a sequence.
  bool holding() const { return state_ != State::GROUND; }
  // True after an ESC with nothing yet after it: if nothing comes soon, it was the Esc key. (Once
  // ESC [ or ESC O has come, the sequence goes on whenever its next bytes come.)
  bool after_lone_escape() const { return state_ == State::ESCAPE; }
  // Ends what is held: a lone ESC becomes the Esc key (returned), a sequence cut short is
  // dropped (0).
  uint16_t flush();

 private:
  enum class State { GROUND, ESCAPE, SEQUENCE, LINUX_FUNCTION };
  void begin_sequence(bool after_o);
  Step feed_sequence(uint8_t byte);

  State state_ = State::GROUND;
  bool after_o_ = false;   // ESC O (SS3) rather than ESC [ (CSI)
  bool at_start_ = false;  // nothing after the introducer yet
  bool plain_ = false;     // only digits and semicolons so far
  int parameters_ = 0;     // semicolons so far
  int first_ = 0;          // the first parameter
};

}  // namespace host
