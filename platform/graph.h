// The graphics library: 640 x 480 x 16 on the VGA, drawn through the adapter's registers.
#pragma once
#include <stdint.h>

// Drivers, modes and result codes
constexpr int16_t VGA = 9;
constexpr int16_t VGAHI = 2;
constexpr int16_t GROK = 0;
constexpr int16_t GRNOINITGRAPH = -1;
constexpr int16_t GRNOTDETECTED = -2;
constexpr int16_t GRFILENOTFOUND = -3;
constexpr int16_t GRINVALIDDRIVER = -4;
constexpr int16_t GRNOLOADMEM = -5;

// Colours
constexpr uint16_t BLACK = 0, BLUE = 1, GREEN = 2, CYAN = 3, RED = 4, MAGENTA = 5, BROWN = 6,
                   LIGHTGRAY = 7, DARKGRAY = 8, LIGHTBLUE = 9, LIGHTGREEN = 10, LIGHTCYAN = 11,
                   LIGHTRED = 12, LIGHTMAGENTA = 13, YELLOW = 14, WHITE = 15;

// EGA palette register values of the sixteen standard colours
constexpr int8_t EGABLACK = 0, EGABLUE = 1, EGAGREEN = 2, EGACYAN = 3, EGARED = 4,
                 EGAMAGENTA = 5, EGABROWN = 20, EGALIGHTGRAY = 7, EGADARKGRAY = 56,
                 EGALIGHTBLUE = 57, EGALIGHTGREEN = 58, EGALIGHTCYAN = 59, EGALIGHTRED = 60,
                 EGALIGHTMAGENTA = 61, EGAYELLOW = 62, EGAWHITE = 63;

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

void INITGRAPH(int16_t& driver, int16_t& mode, const char* path);
void CLOSEGRAPH();
int16_t GRAPHRESULT();
void GETPALETTE(PALETTETYPE& palette);
void SETCOLOR(uint16_t colour);
void SETFILLSTYLE(uint16_t pattern, uint16_t colour);
void BAR(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void RECTANGLE(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void LINE(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void PUTPIXEL(int16_t x, int16_t y, uint16_t colour);
void OUTTEXTXY(int16_t x, int16_t y, const char* text);
void SETALLPALETTE(const PALETTETYPE& palette);
