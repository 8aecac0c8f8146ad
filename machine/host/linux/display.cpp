// The host machine's monitor: an SDL2 window that shows the 640 x 480 x 16 screen as the adapter
// displays it (planes through the palette registers and the DAC), scaled by whole numbers and
// letterboxed so that every VGA pixel stays a crisp square. Where no display can be opened the
// screen lives in memory only and the run carries on.
//
// A display that SDL reaches only through a driver that shows nothing (offscreen, dummy), when
// the user named none, counts as no display. A display that goes away while the window is open
// counts as the window's closing: Ctrl-Break.
#include "machine/host/linux/display.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "machine/host/linux/ctrl_break.h"
#include "machine/host/linux/key_buffer.h"
#include "machine/host/linux/keys.h"
#include "machine/host/linux/speaker.h"
#include "machine/host/pc/adapter_io.h"
#include "machine/host/pc/cp437.h"
#include "machine/host/pc/vga_adapter.h"
#include "machine/machine.h"
#include "machine/vga.h"

namespace {

constexpr uint64_t FRAME_MS = 16;  // redraw at most about 60 times a second
constexpr uint64_t EVENTS_MS = 2;  // look at the window's events at most this often
constexpr int DESKTOP_SHARE_PERCENT = 80;  // the opening size leaves room around the window
constexpr uint8_t BREAK_STATUS = 255;  // the exit status of Ctrl-Break

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  bool takes_keys = false;  // false for the offscreen and dummy drivers: nobody can type there
  uint64_t last_frame_ms = 0;
  uint64_t last_events_ms = 0;
  bool stale = true;  // the window wants a frame whatever the picture (exposed, resized)
};

// What the last frame showed. A frame is drawn only when the picture has changed since or the
// window asks for one, so that a program that waits on a still screen costs next to nothing.
struct Picture {
  uint8_t planes[vga::PLANE_COUNT][vga::BYTES_PER_PLANE_ROW * vga::SCREEN_HEIGHT];
  uint32_t colours[16];
};
Picture last_drawn;

Window shown;
bool in_memory = false;
bool told_in_memory = false;

bool driver_named() {
  const char* driver = getenv("SDL_VIDEODRIVER");
  return driver != nullptr && driver[0] != '\0';
}

// SDL's drivers that show nothing: what it falls back to when no display answers.
bool shows_nothing(const char* driver) {
  return strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0;
}

// True when SDL, asked for no driver in particular, could reach none of the displays that the
// environment names and fell back to one that shows nothing: there is no window for the user.
// SDL's error then says which displays did not answer.
bool fell_back_to_nothing() {
  if (driver_named() || !shows_nothing(SDL_GetCurrentVideoDriver())) return false;
  const char* x = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if (x && wayland) {
    SDL_SetError("neither DISPLAY \"%s\" nor WAYLAND_DISPLAY \"%s\" answers", x, wayland);
  } else {
    SDL_SetError("%s \"%s\" does not answer", x ? "DISPLAY" : "WAYLAND_DISPLAY", x ? x : wayland);
  }
  return true;
}

host::DisplayOpen keep_in_memory(const char* reason) {
  in_memory = true;
  if (!told_in_memory) {
    fprintf(stderr,
            "glimsnap: no display (%s); the graphics screen is kept in memory and its texts are "
            "shown here\n",
            reason);
    told_in_memory = true;
  }
  return host::DisplayOpen::IN_MEMORY;
}

// The largest whole-number scale at which the window still leaves room on the desktop.
int opening_scale() {
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return 1;
  int scale = 1;
  while (vga::SCREEN_WIDTH * (scale + 1) * 100 <= desktop.w * DESKTOP_SHARE_PERCENT &&
         vga::SCREEN_HEIGHT * (scale + 1) * 100 <= desktop.h * DESKTOP_SHARE_PERCENT) {
    scale++;
  }
  return scale;
}

void destroy_window() {
  if (shown.texture) SDL_DestroyTexture(shown.texture);
  if (shown.renderer) SDL_DestroyRenderer(shown.renderer);
  if (shown.window) SDL_DestroyWindow(shown.window);
  shown = Window{};
}

bool create_window() {
  if (fell_back_to_nothing()) return false;
  int scale = opening_scale();
  shown.window = SDL_CreateWindow("glimsnap", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  vga::SCREEN_WIDTH * scale, vga::SCREEN_HEIGHT * scale,
                                  SDL_WINDOW_RESIZABLE);
  if (!shown.window) return false;
  SDL_SetWindowMinimumSize(shown.window, vga::SCREEN_WIDTH, vga::SCREEN_HEIGHT);
  shown.renderer = SDL_CreateRenderer(shown.window, -1, 0);
  if (!shown.renderer) shown.renderer = SDL_CreateRenderer(shown.window, -1, SDL_RENDERER_SOFTWARE);
  if (!shown.renderer) return false;
  SDL_RenderSetLogicalSize(shown.renderer, vga::SCREEN_WIDTH, vga::SCREEN_HEIGHT);
  SDL_RenderSetIntegerScale(shown.renderer, SDL_TRUE);
  shown.texture = SDL_CreateTexture(shown.renderer, SDL_PIXELFORMAT_RGB888,
                                    SDL_TEXTUREACCESS_STREAMING, vga::SCREEN_WIDTH,
                                    vga::SCREEN_HEIGHT);
  if (!shown.texture) return false;
  SDL_SetTextureScaleMode(shown.texture, SDL_ScaleModeNearest);
  const char* driver = SDL_GetCurrentVideoDriver();
  shown.takes_keys = !shows_nothing(driver);
  if (strcmp(driver, "x11") == 0) host::watch_x11_connection();
  SDL_StartTextInput();
  return true;
}

// The picture as the adapter sends it to the monitor: each pixel's colour index from the four
// planes, shown through the palette registers and the DAC.
void draw_frame() {
  const VgaAdapter& adapter = host::vga();
  uint32_t colours[16];
  for (int i = 0; i < 16; i++) colours[i] = adapter.displayed_rgb(static_cast<uint8_t>(i));
  void* pixels;
  int pitch;
  if (SDL_LockTexture(shown.texture, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < vga::SCREEN_HEIGHT; y++) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    for (int column = 0; column < vga::BYTES_PER_PLANE_ROW; column++) {
      uint32_t offset = static_cast<uint32_t>(y * vga::BYTES_PER_PLANE_ROW + column);
      uint8_t planes[vga::PLANE_COUNT];
      for (int p = 0; p < vga::PLANE_COUNT; p++) planes[p] = adapter.plane_byte(p, offset);
      for (int bit = 0; bit < 8; bit++) {
        int mask = 0x80 >> bit;
        int index = 0;
        for (int p = 0; p < vga::PLANE_COUNT; p++) {
          if (planes[p] & mask) index |= 1 << p;
        }
        row[column * 8 + bit] = colours[index];
      }
    }
  }
  SDL_UnlockTexture(shown.texture);
  SDL_SetRenderDrawColor(shown.renderer, 0, 0, 0, 255);
  SDL_RenderClear(shown.renderer);
  SDL_RenderCopy(shown.renderer, shown.texture, nullptr, nullptr);
  SDL_RenderPresent(shown.renderer);
}

// Compares the adapter's picture with the last frame's, and keeps it for the next time.
bool picture_changed() {
  const VgaAdapter& adapter = host::vga();
  bool changed = false;
  for (int i = 0; i < 16; i++) {
    uint32_t colour = adapter.displayed_rgb(static_cast<uint8_t>(i));
    changed |= colour != last_drawn.colours[i];
    last_drawn.colours[i] = colour;
  }
  for (int p = 0; p < vga::PLANE_COUNT; p++) {
    uint8_t* kept = last_drawn.planes[p];
    for (uint32_t offset = 0; offset < sizeof last_drawn.planes[p]; offset++) {
      uint8_t now = adapter.plane_byte(p, offset);
      changed |= now != kept[offset];
      kept[offset] = now;
    }
  }
  return changed;
}

bool ctrl_held(const SDL_KeyboardEvent& key) { return (key.keysym.mod & KMOD_CTRL) != 0; }

void handle_key_down(const SDL_KeyboardEvent& key) {
  switch (key.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return host::push_key(host::key_for_char('\r'));
    case SDLK_BACKSPACE:
      return host::push_key(host::key_for_char('\b'));
    case SDLK_TAB:
      return host::push_key(host::key_for_char('\t'));
    case SDLK_ESCAPE:
      return host::push_key(host::key_for_char(0x1B));
    case SDLK_c:
    case SDLK_PAUSE:  // Ctrl+Pause is Break
    case SDLK_SCROLLLOCK:
      if (ctrl_held(key)) host::note_break();
      return;
  }
}

// Printable characters come as text in UTF-8, already shifted by the keyboard's layout. One that
// code page 437 lacks is refused with the bell.
void handle_text(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* end = p + strlen(text);
  while (p < end) {
    uint32_t code_point;
    if (!cp437::decode_utf8(p, end, code_point)) {
      host::ring_bell();
    } else if (code_point < 0x80) {
      if (code_point >= ' ' && code_point <= '~') host::push_key(host::key_for_char(code_point));
    } else if (uint16_t key = host::key_for_unicode(code_point)) {
      host::push_key(key);
    } else {
      host::ring_bell();
    }
  }
}

void handle_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        host::note_break();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) host::note_break();
        shown.last_frame_ms = 0;  // exposed, resized, shown: draw again at once
        shown.stale = true;
        break;
      case SDL_KEYDOWN:
        handle_key_down(event.key);
        break;
      case SDL_TEXTINPUT:
        handle_text(event.text.text);
        break;
    }
  }
}

}  // namespace

host::DisplayOpen host::display_open() {
  if (shown.window) return DisplayOpen::SHOWN;
  if (in_memory) return DisplayOpen::IN_MEMORY;
  bool named = driver_named();
  if (!named && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
    return keep_in_memory("neither DISPLAY nor WAYLAND_DISPLAY is set");
  }
  // SIGINT is the machine's Ctrl-Break; SDL must not turn it into a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && create_window()) {
    picture_changed();
    draw_frame();
    shown.last_frame_ms = SDL_GetTicks64();
    return DisplayOpen::SHOWN;
  }
  char reason[256];
  snprintf(reason, sizeof reason, "%s", SDL_GetError());
  destroy_window();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (!named) return keep_in_memory(reason);
  fprintf(stderr, "glimsnap: the video driver \"%s\" does not start: %s\n",
          getenv("SDL_VIDEODRIVER"), reason);
  return DisplayOpen::CANNOT_START;
}

void host::display_close() {
  in_memory = false;
  if (!shown.window) return;
  destroy_window();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool host::display_in_memory() { return in_memory; }

bool host::window_takes_keys() { return shown.window != nullptr && shown.takes_keys; }

void host::display_refresh() {
  if (!shown.window) return;
  uint64_t now = SDL_GetTicks64();
  if (now - shown.last_events_ms < EVENTS_MS) return;
  shown.last_events_ms = now;
  handle_events();
  if (shown.window && now - shown.last_frame_ms >= FRAME_MS) {
    if (picture_changed() || shown.stale) draw_frame();
    shown.stale = false;
    shown.last_frame_ms = now;
  }
}

void host::end_by_break() {
  machine::text_write("^C\r\n", 4);
  machine::exit_process(BREAK_STATUS);
}
