// What the window needs of Xlib itself, beside SDL: noticing that the X server has gone. Xlib
// calls its I/O error handler when the connection breaks, and the default one ends the process
// with status 1, the status of a graphics system that cannot start, even after the file was saved.
#include "machine/host/linux/display.h"

#include <X11/Xlib.h>
#include <stdio.h>

namespace {

// The window is gone as if closed: the program ends as after Ctrl-Break. The handler must not
// return, or Xlib ends the process itself.
int on_connection_lost(Display*) {
  fprintf(stderr, "glimsnap: the display has gone; the window counts as closed\n");
  host::end_by_break();
}

}  // namespace

void host::watch_x11_connection() { XSetIOErrorHandler(on_connection_lost); }
