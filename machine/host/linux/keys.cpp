// What the bytes that reach the host machine mean as BIOS keys (scan code high, ASCII low): a
// character as a US keyboard types it, and the escape sequences that terminals send for the keys
// that have no character, which a PC gives as ASCII 0 and the key's scan code.
#include <stdint.h>

#include "machine/host/linux/keys.h"
#include "machine/host/pc/cp437.h"

namespace {

// BIOS keys of the keys that carry a control code.
constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr uint16_t KEY_BACKSPACE = 0x0E08;
constexpr uint16_t KEY_TAB = 0x0F09;
constexpr uint16_t KEY_ESCAPE = 0x011B;
constexpr uint16_t KEY_SPACE = 0x3920;
constexpr uint16_t KEY_CTRL_2 = 0x0300;  // Ctrl-@: ASCII 0 on the 2 key
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t DEL = 0x7F;  // what a terminal's Backspace key sends

// The scan codes (set 1) of the US layout's main block, row by row: the first key's code, then
// what the keys carry unshifted and shifted.
struct KeyRow {
  uint8_t first_scan;
  const char* plain;
  const char* shifted;
};
constexpr KeyRow KEY_ROWS[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

uint8_t scan_code_of(uint8_t ch) {
  for (const KeyRow& row : KEY_ROWS) {
    for (int i = 0; row.plain[i] != '\0'; i++) {
      if (row.plain[i] == ch || row.shifted[i] == ch) {
        return static_cast<uint8_t>(row.first_scan + i);
      }
    }
  }
  return 0;
}

// The keys without a character: ASCII 0, the PC's scan code in the high byte.
constexpr uint16_t key_without_char(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }
constexpr uint16_t KEY_F1 = key_without_char(0x3B);  // F1 to F10 are 3Bh to 44h
constexpr uint16_t KEY_F11 = key_without_char(0x85);
constexpr uint16_t KEY_F12 = key_without_char(0x86);
constexpr uint16_t KEY_HOME = key_without_char(0x47);
constexpr uint16_t KEY_UP = key_without_char(0x48);
constexpr uint16_t KEY_PAGE_UP = key_without_char(0x49);
constexpr uint16_t KEY_LEFT = key_without_char(0x4B);
constexpr uint16_t KEY_RIGHT = key_without_char(0x4D);
constexpr uint16_t KEY_END = key_without_char(0x4F);
constexpr uint16_t KEY_DOWN = key_without_char(0x50);
constexpr uint16_t KEY_PAGE_DOWN = key_without_char(0x51);
constexpr uint16_t KEY_INSERT = key_without_char(0x52);
constexpr uint16_t KEY_DELETE = key_without_char(0x53);
constexpr uint16_t KEY_SHIFT_TAB = key_without_char(0x0F);

uint16_t function_key(int n) {
  if (n == 11) return KEY_F11;
  if (n == 12) return KEY_F12;
  return static_cast<uint16_t>(KEY_F1 + ((n - 1) << 8));
}

// The final letter of a sequence after ESC [ or ESC O (xterm, VT100 and their kin; ESC O is the
// same keys in the terminal's application mode). Modifier parameters (ESC [ 1 ; 5 A for Ctrl-Up)
// give the plain key.
uint16_t key_of_letter(uint8_t final, bool after_o) {
  switch (final) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'H': return KEY_HOME;
    case 'F': return KEY_END;
    case 'P': return function_key(1);
    case 'Q': return function_key(2);
    case 'R': return function_key(3);
    case 'S': return function_key(4);
    case 'Z': return after_o ? 0 : KEY_SHIFT_TAB;
    case 'M': return after_o ? KEY_ENTER : 0;  // the keypad's Enter in application mode
  }
  return 0;
}

// ESC [ n ~: the keys of the editing block and the function keys (VT220 numbering, which leaves
// gaps at 16 and 22).
uint16_t key_of_number(int n) {
  switch (n) {
    case 1:
    case 7: return KEY_HOME;
    case 2: return KEY_INSERT;
    case 3: return KEY_DELETE;
    case 4:
    case 8: return KEY_END;
    case 5: return KEY_PAGE_UP;
    case 6: return KEY_PAGE_DOWN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return function_key(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return function_key(n - 11);
    case 23:
    case 24: return function_key(n - 12);
  }
  return 0;
}

// ECMA-48's byte classes inside a control sequence.
bool is_parameter_byte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate_byte(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final_byte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

constexpr int LARGEST_PARAMETER = 9999;  // larger numbers name no key; the count stops growing

}  // namespace

uint16_t host::key_for_char(uint8_t ch) {
  switch (ch) {
    case 0: return KEY_CTRL_2;
    case '\r':
    case '\n': return KEY_ENTER;
    case '\b':
    case DEL: return KEY_BACKSPACE;
    case '\t': return KEY_TAB;
    case ESC: return KEY_ESCAPE;
    case ' ': return KEY_SPACE;
  }
  // Ctrl+letter gives the letter's key with the control code.
  if (ch >= 1 && ch <= 26) return static_cast<uint16_t>(scan_code_of('a' + ch - 1) << 8 | ch);
  return static_cast<uint16_t>(scan_code_of(ch) << 8 | ch);
}

uint16_t host::key_for_unicode(uint32_t code_point) {
  if (code_point < 0x80) return key_for_char(static_cast<uint8_t>(code_point));
  uint8_t code;
  return cp437::code_of(code_point, code) ? key_for_char(code) : 0;
}

host::KeyDecoder::Step host::KeyDecoder::feed(uint8_t byte) {
  switch (state_) {
    case State::GROUND:
      if (byte == ESC) {
        state_ = State::ESCAPE;
        return {true, 0};
      }
      if (byte < 0x80) return {true, key_for_char(byte)};
      utf8_length_ = cp437::utf8_length(byte);
      if (utf8_length_ == 0) return {true, 0, true};  // a byte that starts no character
      utf8_[0] = byte;
      utf8_count_ = 1;
      state_ = State::UTF8;
      return {true, 0};
    case State::UTF8: return feed_utf8(byte);
    case State::ESCAPE:
      if (byte == '[' || byte == 'O') {
        begin_sequence(byte == 'O');
        return {true, 0};
      }
      // Not a sequence: the ESC was the Esc key, and this byte is read again on its own.
      state_ = State::GROUND;
      return {false, KEY_ESCAPE};
    case State::SEQUENCE: return feed_sequence(byte);
    case State::LINUX_FUNCTION:
      // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
      state_ = State::GROUND;
      if (byte >= 'A' && byte <= 'E') return {true, function_key(byte - 'A' + 1)};
      return {is_final_byte(byte), 0};
  }
  return {true, 0};
}

void host::KeyDecoder::begin_sequence(bool after_o) {
  state_ = State::SEQUENCE;
  after_o_ = after_o;
  at_start_ = true;
  parameters_ = 0;
  first_ = 0;
  plain_ = true;
}

host::KeyDecoder::Step host::KeyDecoder::feed_sequence(uint8_t byte) {
  if (!after_o_ && at_start_ && byte == '[') {
    state_ = State::LINUX_FUNCTION;
    return {true, 0};
  }
  at_start_ = false;
  if (is_parameter_byte(byte)) {
    if (byte == ';') {
      parameters_++;
    } else if (byte >= '0' && byte <= '9') {
      if (parameters_ == 0 && first_ < LARGEST_PARAMETER) first_ = first_ * 10 + (byte - '0');
    } else {
      plain_ = false;  // private markers (? < = >) and sub-parameters: no key of ours
    }
    return {true, 0};
  }
  if (is_intermediate_byte(byte)) {
    plain_ = false;
    return {true, 0};
  }
  state_ = State::GROUND;
  // A control character or a byte outside the sequence's classes cuts it short; what came so
  // far is dropped, and the byte is read again on its own (an ESC there starts a new sequence).
  if (!is_final_byte(byte)) return {false, 0};
  if (!plain_) return {true, 0};
  if (byte == '~') return {true, after_o_ ? static_cast<uint16_t>(0) : key_of_number(first_)};
  return {true, key_of_letter(byte, after_o_)};
}

// A byte that is no continuation byte cuts the character short: it is refused, and the byte is
// read again on its own.
host::KeyDecoder::Step host::KeyDecoder::feed_utf8(uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    state_ = State::GROUND;
    return {false, 0, true};
  }
  utf8_[utf8_count_++] = byte;
  if (utf8_count_ < utf8_length_) return {true, 0};
  state_ = State::GROUND;
  const uint8_t* p = utf8_;
  uint32_t code_point;
  uint16_t key =
      cp437::decode_utf8(p, utf8_ + utf8_count_, code_point) ? key_for_unicode(code_point) : 0;
  return {true, key, key == 0};
}

host::KeyDecoder::Step host::KeyDecoder::flush() {
  State was = state_;
  state_ = State::GROUND;
  if (was == State::ESCAPE) return {true, KEY_ESCAPE};
  return {true, 0, was == State::UTF8};
}
