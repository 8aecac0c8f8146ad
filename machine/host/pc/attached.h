// What the emulated PC's video BIOS drives outside the model: the monitor, the speaker's bell and
// the text screen. A mode set opens or closes the monitor's window, a BEL rings the bell, and the
// text mode's characters go to the text screen. machine/host/linux defines them (display.cpp,
// speaker.cpp, terminal.cpp), so that the PC model never includes the Linux side.
#pragma once
#include <stdint.h>

namespace host {

// ---- The monitor (linux/display.cpp) ----
enum class DisplayOpen {
  SHOWN,         // a window shows the graphics screen (or one that shows nothing stands in)
  IN_MEMORY,     // no display here: the screen lives in memory only
  CANNOT_START,  // the video driver that SDL_VIDEODRIVER names does not start
};
// Opens the window for the 640 x 480 x 16 mode.
DisplayOpen display_open();
void display_close();
// True while the graphics screen has no window at all (texts are mirrored to standard error).
bool display_in_memory();

// ---- The speaker (linux/speaker.cpp) ----
// The PC's beep, started and left to sound while the program goes on. A bell rung while one
// sounds waits for it; at most one waits, further ones are dropped.
void ring_bell();

// ---- The text screen (linux/terminal.cpp) ----
// Clears the text screen when it is a terminal that understands escape sequences (the return to
// text mode).
void terminal_clear();
// One character of code page 437 on standard error (mirror_char) or on the text screen
// (text_screen_char): in UTF-8, as the terminal shows it; codes below 80h as they are.
void mirror_char(uint8_t ch);
void text_screen_char(uint8_t ch);

}  // namespace host
