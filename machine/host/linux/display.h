// The host machine's monitor: the SDL2 window that shows the graphics screen (display.cpp), what
// it needs of the window system beside SDL (display_x11.cpp), and the question whether the
// displays' servers answer (display_probe.cpp).
#pragma once

struct SDL_Window;
union SDL_Event;

namespace host {

enum class DisplayOpen {
  SHOWN,         // a window shows the graphics screen (or one that shows nothing stands in)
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
// True while the graphics screen has no window at all (texts are mirrored to standard error).
bool display_in_memory();
// True while a window that a person can type into is open (not a driver that shows nothing).
bool window_takes_keys();

// ---- The window system (display_x11.cpp) ----
// From now on, an X server that goes away ends the program by end_by_break, and a failed request
// on the watched window (destroyed by another client) is Ctrl-Break; other failed requests are
// ignored. Called before SDL's first X call.
void watch_x11_connection();
// True when a window system holds the window (X11, Wayland, a KMS screen), so that a person can
// see it and type into it; false for SDL's drivers that show nothing (offscreen, dummy, evdev).
// An X window is watched from now on.
bool window_system_holds(SDL_Window* window);
void unwatch_window();
// True for the event that says another client destroyed the watched window.
bool window_destroyed(const SDL_Event& event);

// ---- The displays' servers (display_probe.cpp) ----
// Whether the X display or the Wayland display of that name answers within a few seconds.
// Ctrl-Break while it waits ends the program (end_by_break).
bool x11_display_answers(const char* display);
bool wayland_display_answers(const char* display);

}  // namespace host
