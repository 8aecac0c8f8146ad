// The screens that the DOS benchmark and the encoder test capture, drawn in 640 x 480 x 16 mode
// after INITGRAPH: blank (colour 0 everywhere), the demonstration's test pattern, random bytes in
// every plane (almost every byte a packet of its own), and the largest file: bytes C1h and C2h in
// turn, 640 bytes of packets for every scan line; and the encoder's edges: on even rows a run of
// exactly 126 bytes (two whole packets), on odd rows a run longer than a packet and then a lone
// C0h, each at a place that moves from row to row, between bytes that never repeat (edge_byte()).
// DOS programs only.
#pragma once
#include <stdint.h>

enum class Screen : uint8_t { BLANK, DEMO, RANDOM, LARGEST, EDGES };
// The benchmark's three.
constexpr Screen SCREENS[] = {Screen::BLANK, Screen::DEMO, Screen::RANDOM};

// A one-letter name for file names (B, D, R, L, E) and a word for reports.
char screen_letter(Screen screen);
const char* screen_name(Screen screen);

// Clears the screen and draws `screen` on it.
void draw_screen(Screen screen);

// Byte i (0 to 319: plane i / 80, byte i % 80) of scan line y of the edges screen; the DOS tests
// compute the same to check the decoded picture.
uint8_t edge_byte(uint16_t y, uint16_t i);

// xorshift32: a small deterministic generator for the random screen and the test's lines.
struct Random {
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }
  uint16_t below(uint16_t n) { return static_cast<uint16_t>((next() >> 16) % n); }
};
