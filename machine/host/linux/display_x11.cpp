// What the window needs of the window system itself, beside SDL: whether one holds the window
// at all, and, on X, its two ways of going away. Xlib reports a broken connection to its I/O
// error handler and a failed request to its error handler; the default ones print their own text
// and end the process with status 1, the status of a graphics system that cannot start, even
// after the file was saved. Ours are in place before SDL's first X call.
#include "machine/host/linux/display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <stdio.h>

#include "machine/host/linux/ctrl_break.h"
#include "machine/host/linux/process.h"

namespace {

Window watched = 0;  // the X window that shows the screen, once there is one

// The connection has gone, at any moment from its opening on: the window is gone as if closed,
// and the program ends as after Ctrl-Break. The handler must not return, or Xlib ends the
// process itself.
int on_connection_lost(Display*) {
  host::stderr_release(nullptr, 0);  // the notice is the user's, even while SDL starts
  fprintf(stderr, "glimsnap: the display has gone; the window counts as closed\n");
  host::end_by_break();
}

// A request on our window fails once another client has destroyed it: that is its closing.
// Any other failed request loses at most a frame; the program goes on.
int on_request_failed(Display*, XErrorEvent* error) {
  if (watched != 0 && error->resourceid == watched) host::note_break();
  return 0;
}

}  // namespace

void host::watch_x11_connection() {
  XSetErrorHandler(on_request_failed);
  XSetIOErrorHandler(on_connection_lost);
}

bool host::window_system_holds(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return false;
  if (info.subsystem == SDL_SYSWM_X11) {
    watched = info.info.x11.window;
    // The window's destruction by another client comes as an X event of its own.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
  return info.subsystem != SDL_SYSWM_UNKNOWN;
}

void host::unwatch_window() { watched = 0; }

bool host::window_destroyed(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  return x.type == DestroyNotify && watched != 0 && x.xdestroywindow.window == watched;
}
