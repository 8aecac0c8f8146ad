// Code page 437, the PC's character set, and Unicode: which character each code shows, and UTF-8,
// the form in which the host's terminals and windows send and show characters. Internal to
// machine/host.
#pragma once
#include <stdint.h>

namespace cp437 {

// The Unicode code point of the character that `code` shows (00h: U+0000, the empty cell; 01h to
// 1Fh and 7Fh: the PC's graphic characters, as the glyphs of those codes look).
uint32_t unicode_of(uint8_t code);

// The code of 80h to FFh that shows `code_point`: the codes a character beyond ASCII can be
// typed as. False when code page 437 has no such character (or it is ASCII, whose code is
// the code point itself).
bool code_of(uint32_t code_point, uint8_t& code);

// One UTF-8 character at p (before end), p moved past it; false when it is not well formed
// (a continuation byte first, a character cut short, an overlong form, beyond U+10FFFF).
bool decode_utf8(const uint8_t*& p, const uint8_t* end, uint32_t& code_point);

// The bytes of the UTF-8 character that `lead` starts: 1 to 4, 0 for a byte that starts none.
int utf8_length(uint8_t lead);

// The character of `code` in UTF-8, in `out`; returns its length (1 to 3).
int to_utf8(uint8_t code, char out[4]);

}  // namespace cp437
