// The host machine's monitor: the SDL2 window that shows the graphics screen (display.cpp), and
// the watch on its X server (display_x11.cpp).
#pragma once

namespace host {

enum class DisplayOpen {
  SHOWN,         // a window shows the graphics screen (or an offscreen/dummy one stands in)
  IN_MEMORY,     // no display here: the screen lives in memory only
  CANNOT_START,  // the video driver that SDL_VIDEODRIVER names does not start
};
// Opens the window for the 640 x 480 x 16 mode.
DisplayOpen display_open();
void display_close();
// Keeps the window fresh and its events handled; called by every wait.
void display_refresh();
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

}  // namespace host
