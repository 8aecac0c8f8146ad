// The host video BIOS's character set: the 256 glyphs of 8 x 16 pixels that a VGA BIOS keeps in
// its ROM for the 640 x 480 mode, in the PC's own order (code page 437). Internal to machine/host.
//
// The glyphs are read at run time from a console font in PSF form (version 1 or 2, gzip-compressed
// or not): the file that GLIMSNAP_BIOS_FONT names, or else Debian's default8x16 console font. The
// font's Unicode table says which of its glyphs shows each character of code page 437; a font
// without one is taken to be in that order already. Where no such font can be read, every row of
// the 8 x 8 glyphs that the graphics library draws (machine/font8x8.h) is drawn twice.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace rom_font {

constexpr int GLYPH_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 16;
constexpr int GLYPH_COUNT = 256;

// One row a byte, top row first; bit 7 of a row is its leftmost pixel.
using Glyphs = uint8_t[GLYPH_COUNT][GLYPH_HEIGHT];

constexpr const char* DEFAULT_PATH = "/usr/share/consolefonts/default8x16.psf.gz";
constexpr const char* PATH_VARIABLE = "GLIMSNAP_BIOS_FONT";

// Fills `glyphs` from the PSF font in `data`. A character that the font does not show gets the
// font's replacement glyph (U+FFFD), or an empty cell. False, with `glyphs` left as it was, when
// the data is not a whole PSF font of 8 x 16 glyphs.
bool parse_psf(const uint8_t* data, size_t size, Glyphs& glyphs);

// Reads and parses the font file at `path`. Only a regular file is opened, and never in a way
// that could wait (a FIFO or a device is refused). False, with `glyphs` left as it was, when the
// file is missing, unreadable, corrupt, or not such a font.
bool load_file(const char* path, Glyphs& glyphs);

// The glyph of code `ch`. The first call loads the font; reload() loads it again.
const uint8_t* glyph(uint8_t ch);

// Loads the font afresh from the path of the environment (or the default one), falling back to
// the doubled 8 x 8 glyphs. True when the font file was used.
bool reload();

}  // namespace rom_font
