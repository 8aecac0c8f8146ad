// The host machine's user side, shared by its video BIOS, window, keyboard, terminal and files:
// what each of them needs to know of the others. Internal to machine/host.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace host {

// ---- The window (display.cpp) ----
enum class DisplayOpen {
  SHOWN,         // a window shows the graphics screen (or an offscreen/dummy one stands in)
  IN_MEMORY,     // no display here: the screen lives in memory only
  CANNOT_START,  // the video driver that SDL_VIDEODRIVER names does not start
};
// Opens the window for the 640 x 480 x 16 mode.
DisplayOpen display_open();
void display_close();
// Ctrl-Break that cannot wait for the next console operation (a call stuck on its device, a
// display that has gone): "^C" and a line break where a console line goes, then the end of the
// program with the status of Ctrl-Break, by the usual way out (the terminal is put back).
[[noreturn]] void end_by_break();
// From now on, an X server that goes away ends the program by end_by_break (display_x11.cpp).
void watch_x11_connection();
// True while the graphics screen has no window at all (texts are mirrored to standard error).
bool display_in_memory();
// True while a window that a person can type into is open (not the offscreen/dummy drivers).
bool window_takes_keys();

// ---- The keyboard (keyboard.cpp) ----
// Puts a terminal on standard input into key-at-a-time mode and installs the Ctrl-Break (SIGINT)
// handler. Called once at start-up.
void keyboard_start();
// Ctrl-Break seen by another part of the machine (the window's keys, its close button).
void note_break();
// The BIOS key (scan code high, ASCII low) of a character typed on a US keyboard; CR and LF are
// Enter, BS and DEL are Backspace.
uint16_t key_for_char(uint8_t ch);

// ---- The terminal (terminal.cpp) ----
// Clears the text screen when it is a terminal (the return to text mode).
void terminal_clear();
// Writes to standard error, for a person following a run that has no window.
void mirror_write(const char* text, size_t length);

}  // namespace host
