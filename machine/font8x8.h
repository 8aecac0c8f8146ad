// 8 x 8 pixel glyphs of our own: the graphics library draws its text in them, and the host's video
// BIOS falls back on them (each row twice) where it finds no console font. Plain data with no
// machine behind it, kept at the bottom so that both layers take the same glyphs from one place.
#pragma once
#include <stdint.h>

namespace font8x8 {

constexpr int GLYPH_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 8;
constexpr uint8_t FIRST_PRINTABLE = 0x20;
constexpr uint8_t LAST_PRINTABLE = 0x7E;

// The eight rows of the glyph of `ch`, top row first; bit 7 of a row is its leftmost pixel.
// Codes outside 20h-7Eh all show the same empty box.
const uint8_t* glyph(uint8_t ch);

}  // namespace font8x8
