// What the bytes that reach the host machine mean as BIOS keys (scan code high, ASCII low).
#pragma once
#include <stdint.h>

namespace host {

// The BIOS key (scan code high, ASCII low) of a character typed on a US keyboard; CR and LF are
// Enter, BS and DEL are Backspace, NUL is Ctrl-@. Codes 80h to FFh are keys with that code and
// no scan code, as a PC gives a character that its keyboard has no key for.
uint16_t key_for_char(uint8_t ch);
// The key of a character beyond ASCII, typed as Unicode: its code in code page 437 (e acute is
// 82h); 0 for a character that the code page does not have, which the keyboard refuses.
uint16_t key_for_unicode(uint32_t code_point);

// Turns the bytes that a terminal sends for its keys into BIOS keys, one byte at a time: ASCII
// characters as key_for_char gives them, others in UTF-8 as key_for_unicode gives them (a
// character that code page 437 lacks, or bytes that are no UTF-8, are refused), and the escape
// sequences of the cursor keys, Home, End, Page Up and Down, Insert, Delete and F1 to F12 (xterm,
// VT220 and the Linux console) as keys with ASCII 0 and the PC's scan code. Sequences it does not
// know are swallowed whole. An ESC that no sequence follows is the Esc key. When the bytes stop
// coming, the reader ends what is held (flush), since a terminal sends each key's sequence at
// once.
class KeyDecoder {
 public:
  struct Step {
    bool consumed;         // false: the byte only ended what came before it; feed it again
    uint16_t key;          // the key the byte completed, 0 for none
    bool refused = false;  // a character was refused: the keyboard says so with the bell
  };
  Step feed(uint8_t byte);
  // True while the bytes so far may still be the start of a sequence.
  bool holding() const { return state_ != State::GROUND; }
  // Ends what is held: a lone ESC becomes the Esc key, a sequence cut short is dropped, and a
  // UTF-8 character cut short is refused.
  Step flush();

 private:
  enum class State { GROUND, ESCAPE, SEQUENCE, LINUX_FUNCTION, UTF8 };
  void begin_sequence(bool after_o);
  Step feed_sequence(uint8_t byte);
  Step feed_utf8(uint8_t byte);

  State state_ = State::GROUND;
  bool after_o_ = false;   // ESC O (SS3) rather than ESC [ (CSI)
  bool at_start_ = false;  // nothing after the introducer yet
  bool plain_ = false;     // only digits and semicolons so far
  int parameters_ = 0;     // semicolons so far
  int first_ = 0;          // the first parameter
  uint8_t utf8_[4] = {};   // the bytes of a UTF-8 character so far
  int utf8_count_ = 0;
  int utf8_length_ = 0;  // how many it has
};

}  // namespace host
