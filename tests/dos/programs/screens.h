// The screens that the DOS benchmark and the encoder test capture, drawn in 640 x 480 x 16 mode
// after INITGRAPH: blank (colour 0 everywhere), the demonstration's test pattern, random bytes in
// every plane (almost every byte a packet of its own), and the largest file: bytes C1h and C2h in
// turn, 640 bytes of packets for every scan line. DOS programs only.
#pragma once
#include <stdint.h>

enum class Screen : uint8_t { BLANK, DEMO, RANDOM, LARGEST };
// The benchmark's three.
constexpr Screen SCREENS[] = {Screen::BLANK, Screen::DEMO, Screen::RANDOM};

// A one-letter name for file names (B, D, R, L) and a word for reports.
char screen_letter(Screen screen);
const char* screen_name(Screen screen);

// Clears the screen and draws `screen` on it.
void draw_screen(Screen screen);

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
