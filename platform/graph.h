// The graphics library: 640 x 480 x 16 on the VGA, drawn through the adapter's registers.
#pragma once
#include <stdint.h>

// Drivers, modes and the result codes this library gives (its one driver is built in, so none
// is ever missing or short of memory)
constexpr int16_t DETECT = 0;  // INITGRAPH picks the adapter's best driver and mode
constexpr int16_t VGA = 9;
constexpr int16_t VGALO = 0, VGAMED = 1, VGAHI = 2;
constexpr int16_t GROK = 0;
constexpr int16_t GRNOTDETECTED = -2;
constexpr int16_t GRINVALIDDRIVER = -4;
constexpr int16_t GRINVALIDMODE = -10;
constexpr int16_t GRERROR = -11;

// Colours
constexpr uint16_t BLACK = 0, BLUE = 1, GREEN = 2, CYAN = 3, RED = 4, MAGENTA = 5, BROWN = 6,
                   LIGHTGRAY = 7, DARKGRAY = 8, LIGHTBLUE = 9, LIGHTGREEN = 10, LIGHTCYAN = 11,
                   LIGHTRED = 12, LIGHTMAGENTA = 13, YELLOW = 14, WHITE = 15;

// EGA palette register values of the sixteen standard colours
constexpr int8_t EGABLACK = 0, EGABLUE = 1, EGAGREEN = 2, EGACYAN = 3, EGARED = 4, EGAMAGENTA = 5,
                 EGABROWN = 20, EGALIGHTGRAY = 7, EGADARKGRAY = 56, EGALIGHTBLUE = 57,
                 EGALIGHTGREEN = 58, EGALIGHTCYAN = 59, EGALIGHTRED = 60, EGALIGHTMAGENTA = 61,
                 EGAYELLOW = 62, EGAWHITE = 63;

// Fill patterns, line styles, text settings, write modes
constexpr uint16_t EMPTYFILL = 0, SOLIDFILL = 1;
constexpr uint16_t SOLIDLN = 0, NORMWIDTH = 1;
constexpr uint16_t DEFAULTFONT = 0, HORIZDIR = 0, LEFTTEXT = 0, TOPTEXT = 2;
constexpr uint16_t COPYPUT = 0;
constexpr bool CLIPON = true;

constexpr int16_t MAXCOLORS = 15;

// The library's record of the palette in force.
struct PALETTETYPE {
  uint8_t SIZE;
  int8_t COLORS[MAXCOLORS + 1];
};

void graph_start();

// Enters 640 x 480 x 16 for driver VGA (or DETECT) and mode VGAHI, programs the default palette
// and resets the drawing state. On failure `driver` receives the negative result code and the
// library stays uninitialised. `path` (where driver files would be looked for) is not needed:
// the one driver is built in.
void INITGRAPH(int16_t& driver, int16_t& mode, const char* path);
// Back to the video mode in force before INITGRAPH, set afresh: a cleared screen with the cursor
// at its top-left, also when that mode had been set keeping video memory. The library is
// uninitialised again.
void CLOSEGRAPH();
// The result of the latest operation that sets one; reading it resets it to GROK.
int16_t GRAPHRESULT();

// The library's palette record; works whether or not graphics mode is on.
void GETPALETTE(PALETTETYPE& palette);
// Takes each entry that is not -1 into the record, and into the adapter when graphics are on.
void SETALLPALETTE(const PALETTETYPE& palette);

// Drawing. Every call below ends the program with "BGI Error: Graphics not initialized (use
// InitGraph)" and exit status 1 unless INITGRAPH succeeded. Coordinates are relative to the
// viewport, and what falls outside the viewport is not drawn while clipping is on.

// The drawing state of a fresh INITGRAPH: whole-screen viewport with clipping, colour 15, solid
// fill in 15, solid thin lines, default font left/top, COPYPUT, current position (0, 0), default
// palette.
void GRAPHDEFAULTS();
// Only the whole screen is drawn on: a viewport that reaches out of it is refused with GRERROR.
void SETVIEWPORT(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip);
void SETCOLOR(uint16_t colour);
// SOLIDFILL fills in `colour`, EMPTYFILL in the background colour 0; other patterns are refused
// with GRERROR and leave the fill as it was.
void SETFILLSTYLE(uint16_t pattern, uint16_t colour);
// Fills the rectangle with corners (x1, y1) and (x2, y2), both inclusive, in either order; no
// outline.
void BAR(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// The four one-pixel edges of the rectangle in the drawing colour, corners inclusive.
void RECTANGLE(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// A one-pixel line in the drawing colour, both ends inclusive.
void LINE(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void PUTPIXEL(int16_t x, int16_t y, uint16_t colour);
// The text in the drawing colour with the 8 x 8 font: the first cell's top-left pixel at (x, y),
// each further character 8 pixels to the right. Only the glyphs' own pixels are drawn; the cell
// around them is left alone. Characters that reach out of the viewport are clipped pixel by
// pixel. The BIOS text cursor does not move.
void OUTTEXTXY(int16_t x, int16_t y, const char* text);
