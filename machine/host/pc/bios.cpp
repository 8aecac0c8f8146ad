// The host machine's video BIOS (int 10h): modes 03h (80 x 25 text, shown by the terminal) and 12h
// (640 x 480 x 16), the palette registers, and teletype output, which in mode 12h draws 8 x 16
// glyphs into the planes at an 80 x 30 text cursor.
//
// A mode set programs the emulated adapter as a BIOS does: Sequencer, Graphics Controller,
// attribute controller and DAC, and clears video memory. The glyphs are the BIOS's own 8 x 16
// character set (rom_font.h).
#include "machine/host/pc/adapter_io.h"
#include "machine/host/pc/attached.h"
#include "machine/host/pc/rom_font.h"
#include "machine/host/pc/vga_adapter.h"
#include "machine/machine.h"
#include "machine/vga.h"

namespace {

constexpr int CELL_WIDTH = rom_font::GLYPH_WIDTH;
constexpr int CELL_HEIGHT = rom_font::GLYPH_HEIGHT;
constexpr int TEXT_COLUMNS = vga::SCREEN_WIDTH / CELL_WIDTH;  // 80
constexpr int TEXT_ROWS = vga::SCREEN_HEIGHT / CELL_HEIGHT;   // 30
constexpr int TEXT_ROW_BYTES = CELL_HEIGHT * vga::BYTES_PER_PLANE_ROW;
constexpr uint8_t TEXT_PLANES = 0x03;  // characters in plane 0, attributes in plane 1
constexpr uint8_t COLOUR_XOR = 0x80;   // teletype colour bit 7: the glyph is XORed onto the screen

// Palette registers after a mode set: the sixteen EGA colours (6 is brown, not dark yellow).
constexpr uint8_t DEFAULT_PALETTE[vga::ATTR_PALETTE_COUNT] = {0,  1,  2,  3,  4,  5,  20, 7,
                                                              56, 57, 58, 59, 60, 61, 62, 63};
constexpr int EGA_COLOURS = 64;
constexpr uint8_t DAC_LEVEL_STEP = 21;  // the four EGA intensities 0, 21, 42, 63 of 6 bits

uint8_t mode = vga::MODE_TEXT_80X25;
int cursor_row = 0;
int cursor_column = 0;

// An EGA colour channel: the primary bit gives two thirds, the secondary bit one third.
uint8_t ega_level(uint8_t value, int primary_bit, int secondary_bit) {
  int level = 2 * (value >> primary_bit & 1) + (value >> secondary_bit & 1);
  return static_cast<uint8_t>(level * DAC_LEVEL_STEP);
}

// The first 64 DAC entries hold the 64 EGA colours, entry n showing EGA value n, so that the
// palette registers pick colours as on an EGA.
void load_ega_dac(VgaAdapter& adapter) {
  for (int n = 0; n < EGA_COLOURS; n++) {
    uint8_t v = static_cast<uint8_t>(n);
    adapter.set_dac(v, ega_level(v, 2, 5), ega_level(v, 1, 4), ega_level(v, 0, 3));
  }
}

void load_palette(VgaAdapter& adapter, uint8_t mode_control) {
  for (uint8_t i = 0; i < vga::ATTR_PALETTE_COUNT; i++) adapter.set_attr(i, DEFAULT_PALETTE[i]);
  adapter.set_attr(vga::ATTR_MODE_CONTROL, mode_control);
  adapter.set_attr(vga::ATTR_OVERSCAN, 0);
  adapter.set_attr(vga::ATTR_PLANE_ENABLE, vga::ALL_PLANES);
  adapter.set_attr(vga::ATTR_HORIZONTAL_PANNING, 0);
  adapter.set_attr(vga::ATTR_COLOR_SELECT, 0);
  load_ega_dac(adapter);
}

// The Graphics Controller as a mode set leaves it: no set/reset, no rotation, every pixel.
void reset_graphics_controller(VgaAdapter& adapter, uint8_t gc_mode, uint8_t gc_misc,
                               uint8_t dont_care) {
  adapter.set_gc(vga::GC_SET_RESET, 0);
  adapter.set_gc(vga::GC_ENABLE_SET_RESET, 0);
  adapter.set_gc(vga::GC_COLOR_COMPARE, 0);
  adapter.set_gc(vga::GC_DATA_ROTATE, 0);
  adapter.set_gc(vga::GC_READ_MAP_SELECT, 0);
  adapter.set_gc(vga::GC_MODE, gc_mode);
  adapter.set_gc(vga::GC_MISC, gc_misc);
  adapter.set_gc(vga::GC_COLOR_DONT_CARE, dont_care);
  adapter.set_gc(vga::GC_BIT_MASK, vga::ALL_PIXELS);
}

void clear_video_memory(VgaAdapter& adapter) {
  for (int p = 0; p < vga::PLANE_COUNT; p++) {
    for (uint32_t offset = 0; offset < VgaAdapter::PLANE_SIZE; offset++) {
      adapter.set_plane_byte(p, offset, 0);
    }
  }
}

void program_graphics_mode(VgaAdapter& adapter) {
  adapter.set_seq(vga::SEQ_MAP_MASK, vga::ALL_PLANES);
  adapter.set_seq(vga::SEQ_MEMORY_MODE,
                  vga::SEQ_MEMORY_MODE_EXTENDED | vga::SEQ_MEMORY_MODE_NO_ODD_EVEN);
  reset_graphics_controller(adapter, vga::GC_MODE_WRITE_0,
                            vga::GC_MISC_GRAPHICS | vga::GC_MISC_MAP_A0000_64K, vga::ALL_PLANES);
  load_palette(adapter, vga::ATTR_MODE_GRAPHICS);
  clear_video_memory(adapter);
}

// Characters and attributes interleaved at even and odd addresses.
void program_text_mode(VgaAdapter& adapter) {
  adapter.set_seq(vga::SEQ_MAP_MASK, TEXT_PLANES);
  adapter.set_seq(vga::SEQ_MEMORY_MODE, vga::SEQ_MEMORY_MODE_EXTENDED);
  reset_graphics_controller(adapter, vga::GC_MODE_HOST_ODD_EVEN,
                            vga::GC_MISC_CHAIN_ODD_EVEN | vga::GC_MISC_MAP_B8000_32K, 0);
  load_palette(adapter, vga::ATTR_MODE_LINE_GRAPHICS | vga::ATTR_MODE_BLINK);
  clear_video_memory(adapter);
}

// ---- Teletype in mode 12h ----

// The glyph's set pixels in `colour`, its clear pixels in 0 (or XORed on with colour bit 7).
void draw_cell(VgaAdapter& adapter, uint8_t ch, uint8_t colour) {
  const uint8_t* rows = rom_font::glyph(ch);
  uint32_t top = static_cast<uint32_t>(cursor_row * TEXT_ROW_BYTES + cursor_column);
  for (int y = 0; y < CELL_HEIGHT; y++) {
    uint8_t bits = rows[y];
    uint32_t offset = top + static_cast<uint32_t>(y * vga::BYTES_PER_PLANE_ROW);
    for (int p = 0; p < vga::PLANE_COUNT; p++) {
      uint8_t in_plane = (colour >> p & 1) ? bits : 0;
      uint8_t old = adapter.plane_byte(p, offset);
      adapter.set_plane_byte(p, offset, (colour & COLOUR_XOR) ? old ^ in_plane : in_plane);
    }
  }
}

// The text rows move up by one; the new bottom row is colour 0.
void scroll_up(VgaAdapter& adapter) {
  constexpr uint32_t screen_bytes = TEXT_ROWS * TEXT_ROW_BYTES;
  for (int p = 0; p < vga::PLANE_COUNT; p++) {
    for (uint32_t offset = 0; offset < screen_bytes; offset++) {
      uint8_t below = offset + TEXT_ROW_BYTES < screen_bytes
                          ? adapter.plane_byte(p, offset + TEXT_ROW_BYTES)
                          : 0;
      adapter.set_plane_byte(p, offset, below);
    }
  }
}

void line_feed(VgaAdapter& adapter) {
  if (cursor_row < TEXT_ROWS - 1) {
    cursor_row++;
  } else {
    scroll_up(adapter);
  }
}

// Without a window, what the teletype draws is also told on standard error.
void mirror_teletype(uint8_t ch) {
  if (!host::display_in_memory() || ch == '\r' || ch == '\a') return;
  host::mirror_char(ch);
}

void teletype_graphics(uint8_t ch, uint8_t colour) {
  VgaAdapter& adapter = host::vga();
  mirror_teletype(ch);
  switch (ch) {
    case '\r': cursor_column = 0; return;
    case '\n': return line_feed(adapter);
    case '\b':
      if (cursor_column > 0) cursor_column--;
      return;
    case '\a': return host::ring_bell();
  }
  draw_cell(adapter, ch, colour);
  if (++cursor_column == TEXT_COLUMNS) {
    cursor_column = 0;
    line_feed(adapter);
  }
}

}  // namespace

void machine::bios_set_mode(uint8_t new_mode) {
  VgaAdapter& adapter = host::vga();
  if (new_mode == vga::MODE_640X480X16) {
    // Without a graphics system the mode set does not take, as on an adapter that lacks it.
    if (host::display_open() == host::DisplayOpen::CANNOT_START) return;
    program_graphics_mode(adapter);
  } else if (new_mode == vga::MODE_TEXT_80X25) {
    host::display_close();
    program_text_mode(adapter);
    if (mode == vga::MODE_640X480X16) host::terminal_clear();
  } else {
    return;  // no other mode is fitted
  }
  mode = new_mode;
  cursor_row = 0;
  cursor_column = 0;
}

uint8_t machine::bios_get_mode() { return mode; }

// The emulated adapter is a VGA; whether its graphics can be shown is the mode set's business.
bool machine::bios_has_vga() { return true; }

void machine::bios_set_palette(const uint8_t registers[17]) {
  VgaAdapter& adapter = host::vga();
  for (uint8_t i = 0; i < vga::ATTR_PALETTE_COUNT; i++) adapter.set_attr(i, registers[i]);
  adapter.set_attr(vga::ATTR_OVERSCAN, registers[vga::ATTR_PALETTE_COUNT]);
}

// In text mode the terminal is the screen: characters go to it, the bell beeps. The bell sounds
// while the program goes on: a line of keys past its end does not wait for each beep.
void machine::bios_teletype(uint8_t ch, uint8_t colour) {
  if (mode == vga::MODE_640X480X16) return teletype_graphics(ch, colour);
  if (ch == '\a') return host::ring_bell();
  host::text_screen_char(ch);
}
