#include "platform/graph.h"

#include "machine/font8x8.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "platform/crt.h"
#include "platform/system.h"

namespace {

constexpr PALETTETYPE DEFAULT_PALETTE = {
    MAXCOLORS + 1,
    {EGABLACK, EGABLUE, EGAGREEN, EGACYAN, EGARED, EGAMAGENTA, EGABROWN, EGALIGHTGRAY, EGADARKGRAY,
     EGALIGHTBLUE, EGALIGHTGREEN, EGALIGHTCYAN, EGALIGHTRED, EGALIGHTMAGENTA, EGAYELLOW, EGAWHITE}};

constexpr uint8_t COLOUR_MASK = MAXCOLORS;    // colour indexes are four bits
constexpr uint8_t PALETTE_VALUE_MASK = 0x3F;  // palette registers hold six bits
constexpr int8_t PALETTE_KEEP = -1;           // SETALLPALETTE leaves such an entry alone
constexpr uint8_t OVERSCAN_COLOUR = 0;        // the border shows the background
constexpr uint8_t BACKGROUND_COLOUR = 0;      // palette entry 0 is the background
constexpr int16_t MAX_X = vga::SCREEN_WIDTH - 1, MAX_Y = vga::SCREEN_HEIGHT - 1;
constexpr int16_t PIXELS_PER_BYTE = 8;

struct Viewport {
  int16_t x1, y1, x2, y2;  // screen coordinates, inclusive
  bool clip;
};

// What GRAPHDEFAULTS resets. Only the drawing colour, the fill and the viewport can be changed
// through this library; the rest is kept so that the state reads as a whole.
struct DrawingState {
  Viewport viewport;
  uint8_t colour;
  uint16_t fill_pattern;
  uint8_t fill_colour;
  uint16_t line_style, line_thickness;
  uint16_t font, direction, char_size, horizontal_justify, vertical_justify;
  uint16_t write_mode;
  int16_t cp_x, cp_y;
};

constexpr DrawingState DEFAULT_STATE = {{0, 0, MAX_X, MAX_Y, CLIPON},
                                        WHITE,
                                        SOLIDFILL,
                                        WHITE,
                                        SOLIDLN,
                                        NORMWIDTH,
                                        DEFAULTFONT,
                                        HORIZDIR,
                                        1,
                                        LEFTTEXT,
                                        TOPTEXT,
                                        COPYPUT,
                                        0,
                                        0};

bool initialised = false;
uint8_t mode_before = vga::MODE_TEXT_80X25;  // the mode CLOSEGRAPH goes back to
int16_t result = GROK;
PALETTETYPE palette_in_force = DEFAULT_PALETTE;
DrawingState state = DEFAULT_STATE;

void require_graphics() {
  if (initialised) return;
  console_write_line("BGI Error: Graphics not initialized (use InitGraph)");
  program_end(1);
}

// ---- The palette ----------------------------------------------------------------------------

void program_palette() {
  uint8_t registers[vga::ATTR_PALETTE_COUNT + 1];
  for (int i = 0; i < vga::ATTR_PALETTE_COUNT; i++)
    registers[i] = static_cast<uint8_t>(palette_in_force.COLORS[i]) & PALETTE_VALUE_MASK;
  registers[vga::ATTR_PALETTE_COUNT] = OVERSCAN_COLOUR;
  machine::bios_set_palette(registers);
}

// ---- The adapter ----------------------------------------------------------------------------
// Every drawing routine fills its pixels in one colour through write mode 0 with set/reset on
// for all planes: the colour comes from the Set/Reset register, the Bit Mask picks the pixels
// of a byte, and the pixels it leaves out come from the latches, which a read of the same byte
// loads just before. Bytes whose eight pixels are all drawn need no read.

void gc_write(uint8_t index, uint8_t value) {
  machine::out16(vga::GC_INDEX, vga::index_word(index, value));
}

void map_mask_write(uint8_t planes) {
  machine::out16(vga::SEQ_INDEX, vga::index_word(vga::SEQ_MAP_MASK, planes));
}

// Sets every register the drawing relies on, whatever other code left in them; the Bit Mask is
// set before each use.
void begin_drawing(uint8_t colour) {
  map_mask_write(vga::ALL_PLANES);
  gc_write(vga::GC_MODE, vga::GC_MODE_WRITE_0);
  gc_write(vga::GC_DATA_ROTATE, vga::GC_FUNC_COPY);
  gc_write(vga::GC_SET_RESET, colour);
  gc_write(vga::GC_ENABLE_SET_RESET, vga::ALL_PLANES);
}

// Leaves the registers as the BIOS sets them for this mode, for the BIOS's own text output:
// begin_drawing already chose the BIOS's Map Mask, Mode and Data Rotate.
void end_drawing() {
  gc_write(vga::GC_ENABLE_SET_RESET, 0);
  gc_write(vga::GC_SET_RESET, 0);
  gc_write(vga::GC_BIT_MASK, vga::ALL_PIXELS);
}

uint16_t byte_offset(int32_t x, int32_t y) {
  return static_cast<uint16_t>(y * vga::BYTES_PER_PLANE_ROW + x / PIXELS_PER_BYTE);
}

// Draws the pixels of `mask` in one byte; the Bit Mask register must already hold `mask`.
void merge_byte(uint16_t offset, uint8_t mask) {
  if (mask != vga::ALL_PIXELS) machine::vram_read8(offset);  // loads the latches
  machine::vram_write8(offset, vga::ALL_PIXELS);             // the data is replaced by set/reset
}

void draw_masked(uint16_t offset, uint8_t mask) {
  gc_write(vga::GC_BIT_MASK, mask);
  merge_byte(offset, mask);
}

// One byte column, rows y1 to y2, the pixels of `mask`.
void fill_byte_column(int32_t byte, int32_t y1, int32_t y2, uint8_t mask) {
  gc_write(vga::GC_BIT_MASK, mask);
  for (int32_t y = y1; y <= y2; y++)
    merge_byte(static_cast<uint16_t>(y * vga::BYTES_PER_PLANE_ROW + byte), mask);
}

// ---- Clipping -------------------------------------------------------------------------------
// Drawing works in screen coordinates as 32-bit numbers, so that a viewport offset cannot
// overflow; the area it may touch is the viewport while clipping is on, and always the screen.

struct Rect {
  int32_t x1, y1, x2, y2;
};

int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

Rect clip_area() {
  Rect screen = {0, 0, MAX_X, MAX_Y};
  if (!state.viewport.clip) return screen;
  const Viewport& v = state.viewport;
  return {max32(v.x1, 0), max32(v.y1, 0), min32(v.x2, MAX_X), min32(v.y2, MAX_Y)};
}

// The rectangle between two viewport points (in either order) in screen coordinates.
Rect to_screen(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  int32_t ox = state.viewport.x1, oy = state.viewport.y1;
  return {ox + min32(x1, x2), oy + min32(y1, y2), ox + max32(x1, x2), oy + max32(y1, y2)};
}

// Fills `r` clipped to the clip area: edge byte columns through the Bit Mask, whole bytes in
// between with all eight pixels at once.
void fill_rect(Rect r, uint8_t colour) {
  Rect area = clip_area();
  r = {max32(r.x1, area.x1), max32(r.y1, area.y1), min32(r.x2, area.x2), min32(r.y2, area.y2)};
  if (r.x1 > r.x2 || r.y1 > r.y2) return;

  int32_t left = r.x1 / PIXELS_PER_BYTE, right = r.x2 / PIXELS_PER_BYTE;
  uint8_t left_mask = static_cast<uint8_t>(vga::ALL_PIXELS >> (r.x1 % PIXELS_PER_BYTE));
  uint8_t right_mask = static_cast<uint8_t>(vga::ALL_PIXELS << (7 - r.x2 % PIXELS_PER_BYTE));
  begin_drawing(colour);
  if (left == right) {
    fill_byte_column(left, r.y1, r.y2, left_mask & right_mask);
  } else {
    fill_byte_column(left, r.y1, r.y2, left_mask);
    if (right - left > 1) {
      gc_write(vga::GC_BIT_MASK, vga::ALL_PIXELS);
      for (int32_t y = r.y1; y <= r.y2; y++) {
        uint16_t row = byte_offset(0, y);
        for (int32_t byte = left + 1; byte < right; byte++)
          machine::vram_write8(static_cast<uint16_t>(row + byte), vga::ALL_PIXELS);
      }
    }
    fill_byte_column(right, r.y1, r.y2, right_mask);
  }
  end_drawing();
}

uint8_t pixel_mask(int32_t x) { return static_cast<uint8_t>(0x80 >> (x % PIXELS_PER_BYTE)); }

bool inside(const Rect& area, int32_t x, int32_t y) {
  return x >= area.x1 && x <= area.x2 && y >= area.y1 && y <= area.y2;
}

// A line of any slope, pixel by pixel (Bresenham), in screen coordinates.
void draw_sloped_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour) {
  Rect area = clip_area();
  int32_t dx = x2 > x1 ? x2 - x1 : x1 - x2, sx = x2 > x1 ? 1 : -1;
  int32_t dy = y2 > y1 ? y2 - y1 : y1 - y2, sy = y2 > y1 ? 1 : -1;
  int32_t error = dx - dy;
  begin_drawing(colour);
  for (;;) {
    if (inside(area, x1, y1)) draw_masked(byte_offset(x1, y1), pixel_mask(x1));
    if (x1 == x2 && y1 == y2) break;
    int32_t twice = 2 * error;
    if (twice > -dy) error -= dy, x1 += sx;
    if (twice < dx) error += dx, y1 += sy;
  }
  end_drawing();
}

void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (x1 == x2 || y1 == y2) return fill_rect(to_screen(x1, y1, x2, y2), state.colour);
  int32_t ox = state.viewport.x1, oy = state.viewport.y1;
  draw_sloped_line(ox + x1, oy + y1, ox + x2, oy + y2, state.colour);
}

// ---- Text -----------------------------------------------------------------------------------

// The columns of the cell at x that lie inside the area, as a row mask (bit 7 leftmost).
uint8_t visible_columns(const Rect& area, int32_t x) {
  uint8_t mask = 0;
  for (int32_t c = 0; c < font8x8::GLYPH_WIDTH; c++)
    if (x + c >= area.x1 && x + c <= area.x2) mask |= static_cast<uint8_t>(0x80 >> c);
  return mask;
}

// One character cell with its top-left pixel at (x, y), screen coordinates. A glyph row may
// straddle two bytes of video memory.
void draw_glyph(const Rect& area, int32_t x, int32_t y, uint8_t ch) {
  uint8_t columns = visible_columns(area, x);
  if (columns == 0) return;
  const uint8_t* rows = font8x8::glyph(ch);
  int32_t shift = x & 7;  // also right for cells that start left of the screen
  int32_t first_byte = (x - shift) / PIXELS_PER_BYTE;
  for (int32_t r = 0; r < font8x8::GLYPH_HEIGHT; r++) {
    if (y + r < area.y1 || y + r > area.y2) continue;
    uint8_t bits = rows[r] & columns;
    uint8_t left = static_cast<uint8_t>(bits >> shift);
    uint8_t right = static_cast<uint8_t>(bits << (PIXELS_PER_BYTE - shift));
    uint16_t offset = static_cast<uint16_t>((y + r) * vga::BYTES_PER_PLANE_ROW + first_byte);
    if (left != 0) draw_masked(offset, left);
    if (right != 0 && shift != 0) draw_masked(static_cast<uint16_t>(offset + 1), right);
  }
}

}  // namespace

void graph_start() {
  initialised = false;
  result = GROK;
  palette_in_force = DEFAULT_PALETTE;
  state = DEFAULT_STATE;
}

void INITGRAPH(int16_t& driver, int16_t& mode, const char* /*path*/) {
  if (driver == DETECT) driver = VGA, mode = VGAHI;
  int16_t failure = driver != VGA ? GRINVALIDDRIVER : mode != VGAHI ? GRINVALIDMODE : GROK;
  uint8_t previous = machine::bios_get_mode();
  // Without a VGA the mode is not even tried: another adapter's BIOS may take the mode number and
  // leave the display in a state it cannot show, and the display must stay in text mode.
  if (failure == GROK && !machine::bios_has_vga()) failure = GRNOTDETECTED;
  if (failure == GROK) {
    machine::bios_set_mode(vga::MODE_640X480X16);
    if (machine::bios_get_mode() != vga::MODE_640X480X16) failure = GRNOTDETECTED;
  }
  if (failure != GROK) {
    driver = failure;
    result = failure;
    initialised = false;
    return;
  }
  // The mode only: a mode that was set keeping video memory is set again with a clear screen.
  if (!initialised) mode_before = previous & static_cast<uint8_t>(~vga::MODE_KEEP_MEMORY);
  initialised = true;
  result = GROK;
  GRAPHDEFAULTS();
}

void CLOSEGRAPH() {
  if (!initialised) return;
  machine::bios_set_mode(mode_before);
  initialised = false;
}

int16_t GRAPHRESULT() {
  int16_t latest = result;
  result = GROK;
  return latest;
}

void GRAPHDEFAULTS() {
  require_graphics();
  state = DEFAULT_STATE;
  palette_in_force = DEFAULT_PALETTE;
  program_palette();
}

void GETPALETTE(PALETTETYPE& palette) { palette = palette_in_force; }

void SETALLPALETTE(const PALETTETYPE& palette) {
  int count = palette.SIZE < MAXCOLORS + 1 ? palette.SIZE : MAXCOLORS + 1;
  for (int i = 0; i < count; i++)
    if (palette.COLORS[i] != PALETTE_KEEP) palette_in_force.COLORS[i] = palette.COLORS[i];
  if (initialised) program_palette();
}

void SETVIEWPORT(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip) {
  require_graphics();
  if (x1 < 0 || y1 < 0 || x2 > MAX_X || y2 > MAX_Y || x1 > x2 || y1 > y2) {
    result = GRERROR;
    return;
  }
  state.viewport = {x1, y1, x2, y2, clip};
  state.cp_x = 0, state.cp_y = 0;
}

void SETCOLOR(uint16_t colour) {
  require_graphics();
  state.colour = static_cast<uint8_t>(colour & COLOUR_MASK);
}

void SETFILLSTYLE(uint16_t pattern, uint16_t colour) {
  require_graphics();
  if (pattern != SOLIDFILL && pattern != EMPTYFILL) {
    result = GRERROR;
    return;
  }
  state.fill_pattern = pattern;
  state.fill_colour = static_cast<uint8_t>(colour & COLOUR_MASK);
}

void BAR(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  require_graphics();
  uint8_t colour = state.fill_pattern == EMPTYFILL ? BACKGROUND_COLOUR : state.fill_colour;
  fill_rect(to_screen(x1, y1, x2, y2), colour);
}

void RECTANGLE(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  require_graphics();
  draw_line(x1, y1, x2, y1);
  draw_line(x2, y1, x2, y2);
  draw_line(x2, y2, x1, y2);
  draw_line(x1, y2, x1, y1);
}

void LINE(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  require_graphics();
  draw_line(x1, y1, x2, y2);
}

void PUTPIXEL(int16_t x, int16_t y, uint16_t colour) {
  require_graphics();
  fill_rect(to_screen(x, y, x, y), static_cast<uint8_t>(colour & COLOUR_MASK));
}

void OUTTEXTXY(int16_t x, int16_t y, const char* text) {
  require_graphics();
  Rect area = clip_area();
  int32_t cell_x = state.viewport.x1 + x, cell_y = state.viewport.y1 + y;
  uint16_t length = 0;
  begin_drawing(state.colour);
  for (; text[length] != '\0'; length++, cell_x += font8x8::GLYPH_WIDTH)
    draw_glyph(area, cell_x, cell_y, static_cast<uint8_t>(text[length]));
  end_drawing();
  machine::graphics_text_drawn(text, length);
}
