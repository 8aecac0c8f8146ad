// The host machine's video BIOS, window and keyboard: the adapter state a mode set leaves, the
// teletype's glyphs, controls and scrolling, the window's events, the keys' BIOS codes.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/host/linux/display.h"
#include "machine/host/linux/key_buffer.h"
#include "machine/host/linux/keys.h"
#include "machine/host/linux/speaker.h"
#include "machine/host/pc/adapter_io.h"
#include "machine/host/pc/rom_font.h"
#include "machine/host/pc/vga_adapter.h"
#include "machine/machine.h"
#include "machine/vga.h"

namespace {

constexpr int W = 640, H = 480;

void fill_screen(uint8_t colour) {
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) host::vga().set_pixel(x, y, colour);
}

void teletype(const std::string& text, uint8_t colour) {
  for (char c : text) machine::bios_teletype(static_cast<uint8_t>(c), colour);
}

// The text cells (column, row) of 8 x 16 pixels that hold a pixel of `colour`.
std::vector<std::pair<int, int>> cells_in(uint8_t colour) {
  std::vector<std::pair<int, int>> cells;
  for (int row = 0; row < 30; row++)
    for (int column = 0; column < 80; column++) {
      bool found = false;
      for (int y = 0; y < 16 && !found; y++)
        for (int x = 0; x < 8 && !found; x++)
          found = host::vga().pixel(8 * column + x, 16 * row + y) == colour;
      if (found) cells.push_back({column, row});
    }
  return cells;
}

class VideoBios : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    machine::bios_set_mode(vga::MODE_640X480X16);
    ASSERT_EQ(machine::bios_get_mode(), vga::MODE_640X480X16);
  }
  void TearDown() override { machine::bios_set_mode(vga::MODE_TEXT_80X25); }
};

TEST_F(VideoBios, Mode12hLeavesTheAdapterAsABiosDoes) {
  VgaAdapter& a = host::vga();
  // Disturb what the mode set must put right, then set the mode again.
  a.set_seq(vga::SEQ_MAP_MASK, 0x01);
  a.set_seq(vga::SEQ_MEMORY_MODE, 0);
  a.set_gc(vga::GC_MODE, 0x13);
  a.set_gc(vga::GC_BIT_MASK, 0x0F);
  a.set_gc(vga::GC_ENABLE_SET_RESET, 0x0F);
  a.set_gc(vga::GC_DATA_ROTATE, 0x1B);
  a.set_attr(3, 0x3F);
  a.set_dac(20, 1, 2, 3);
  fill_screen(9);
  machine::bios_set_mode(vga::MODE_640X480X16);

  EXPECT_EQ(a.seq(vga::SEQ_MAP_MASK), 0x0F);
  EXPECT_TRUE(a.seq(vga::SEQ_MEMORY_MODE) & vga::SEQ_MEMORY_MODE_NO_ODD_EVEN);
  EXPECT_EQ(a.gc(vga::GC_MODE), 0x00);
  EXPECT_EQ(a.gc(vga::GC_BIT_MASK), 0xFF);
  EXPECT_EQ(a.gc(vga::GC_ENABLE_SET_RESET), 0x00);
  EXPECT_EQ(a.gc(vga::GC_DATA_ROTATE), 0x00);
  for (int p = 0; p < 4; p++)
    for (uint32_t offset = 0; offset < VgaAdapter::PLANE_SIZE; offset++)
      ASSERT_EQ(a.plane_byte(p, offset), 0) << "plane " << p << " offset " << offset;

  // The sixteen colours a VGA shows after the mode set, through palette registers and DAC.
  const uint8_t palette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  const uint32_t shown[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (uint8_t i = 0; i < 16; i++) {
    EXPECT_EQ(a.attr(i), palette[i]) << int(i);
    EXPECT_EQ(a.displayed_rgb(i), shown[i]) << int(i);
  }
  // The first 64 DAC entries are the EGA colours, whatever the palette registers pick.
  EXPECT_EQ(std::vector<uint8_t>(a.dac(42), a.dac(42) + 3), (std::vector<uint8_t>{21, 42, 21}));
  EXPECT_EQ(std::vector<uint8_t>(a.dac(9), a.dac(9) + 3), (std::vector<uint8_t>{0, 0, 63}));
}

// After the mode set a plain CPU write reaches all four planes, all eight pixels.
TEST_F(VideoBios, Mode12hIsReadyForPlainWrites) {
  machine::vram_write8(80 * 5 + 1, 0xA5);
  for (int p = 0; p < 4; p++) EXPECT_EQ(host::vga().plane_byte(p, 80 * 5 + 1), 0xA5) << p;
}

TEST_F(VideoBios, SettingThePaletteRegisters) {
  uint8_t registers[17];
  for (int i = 0; i < 17; i++) registers[i] = static_cast<uint8_t>(63 - i);
  machine::bios_set_palette(registers);
  for (uint8_t i = 0; i < 16; i++) EXPECT_EQ(host::vga().attr(i), 63 - i);
  EXPECT_EQ(host::vga().attr(vga::ATTR_OVERSCAN), 63 - 16);
}

// A glyph of the BIOS's 8 x 16 set: set pixels in the colour, clear ones in 0.
TEST_F(VideoBios, TeletypeDrawsGlyphsInItsColour) {
  fill_screen(9);
  teletype("Ag", 14);
  for (int i = 0; i < 2; i++) {
    const uint8_t* rows = rom_font::glyph(static_cast<uint8_t>("Ag"[i]));
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 8; x++) {
        uint8_t expected = rows[y] & (0x80 >> x) ? 14 : 0;
        ASSERT_EQ(host::vga().pixel(8 * i + x, y), expected) << i << " " << x << "," << y;
      }
  }
  EXPECT_EQ(host::vga().pixel(16, 0), 9);  // the next cell is untouched
  EXPECT_EQ(host::vga().pixel(0, 16), 9);  // so is the next row
}

// Where the next character lands after each run of text and controls.
TEST_F(VideoBios, TeletypeControlsMoveTheCursor) {
  struct Case {
    const char* name;
    std::string text;
    std::pair<int, int> cell;  // column, row of the character after the text
  } cases[] = {
      {"nothing", "", {0, 0}},
      {"characters", "abc", {3, 0}},
      {"carriage return", "abc\r", {0, 0}},
      {"line feed keeps the column", "abc\n", {3, 1}},
      {"CR LF", "ab\r\nc", {1, 1}},
      {"backspace", "abc\b", {2, 0}},
      {"backspace at the left edge stays", "\b\b", {0, 0}},
      {"the 81st character starts the next row", std::string(80, 'x'), {0, 1}},
      {"bell does not move", "ab\a", {2, 0}},
  };
  host::set_virtual_time(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine::bios_set_mode(vga::MODE_640X480X16);
    teletype(c.text, 1);
    teletype("#", 2);
    EXPECT_EQ(cells_in(2), (std::vector<std::pair<int, int>>{c.cell}));
  }
}

TEST_F(VideoBios, BackspaceDoesNotErase) {
  teletype("ab\b", 1);
  EXPECT_EQ(cells_in(1), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
}

// The bell sounds while the program goes on: the teletype returns at once, without a wait, and
// the machine's waits end the beep after its 250 ms. One more bell rung while it sounds follows
// it; any further one is dropped. The program's own tones take the speaker from the bell.
TEST_F(VideoBios, BellSoundsWhileTheProgramGoesOn) {
  host::set_virtual_time(true);
  host::clear_tones();
  const uint64_t t0 = host::now_ms();
  teletype("\a\a\a", 1);
  EXPECT_EQ(host::now_ms(), t0) << "the bell waited for its beep";
  EXPECT_TRUE(cells_in(1).empty());
  const auto& t = host::tones();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].hertz, 896);
  EXPECT_EQ(t[0].length_ms, 0u) << "still sounding";
  machine::wait_ms(100);
  EXPECT_EQ(t.size(), 1u);
  machine::wait_ms(150);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].length_ms, 250u);
  EXPECT_EQ(t[1].hertz, 896);
  EXPECT_EQ(t[1].start_ms, t0 + 250);
  machine::wait_ms(250);
  machine::wait_ms(1000);
  ASSERT_EQ(t.size(), 2u) << "the third bell was dropped";
  EXPECT_EQ(t[1].length_ms, 250u);

  host::clear_tones();
  teletype("\a", 1);
  machine::speaker_on(800);
  machine::wait_ms(1000);
  machine::speaker_off();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].hertz, 800);
  EXPECT_EQ(t[1].length_ms, 1000u) << "the bell's end cut the program's tone short";
}

// A line feed on the last of the 30 rows moves the screen up by one text row of 16 pixels and
// clears the new bottom row.
TEST_F(VideoBios, LineFeedOnTheBottomRowScrolls) {
  teletype("\n", 1);
  teletype("A", 3);                           // row 1
  teletype("\r" + std::string(28, '\n'), 1);  // row 29, the last
  teletype("B", 4);
  std::vector<uint8_t> before(W * H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) before[y * W + x] = host::vga().pixel(x, y);
  teletype("\n", 1);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      uint8_t expected = y < H - 16 ? before[(y + 16) * W + x] : 0;
      ASSERT_EQ(host::vga().pixel(x, y), expected) << x << "," << y;
    }
  EXPECT_EQ(cells_in(3), (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(cells_in(4), (std::vector<std::pair<int, int>>{{0, 28}}));
  teletype("C", 5);  // the cursor stays on the bottom row
  EXPECT_EQ(cells_in(5), (std::vector<std::pair<int, int>>{{1, 29}}));
}

// ---- The graphics system and the window ----

TEST(GraphicsSystem, ANamedDriverThatDoesNotStartLeavesTheModeUnchanged) {
  setenv("SDL_VIDEODRIVER", "nonexistent", 1);
  machine::bios_set_mode(vga::MODE_TEXT_80X25);
  machine::bios_set_mode(vga::MODE_640X480X16);
  EXPECT_EQ(machine::bios_get_mode(), vga::MODE_TEXT_80X25);
  setenv("SDL_VIDEODRIVER", "dummy", 1);  // as the other tests expect
}

// What a run without any display tells on standard error: a fresh process, since the notice is
// given once per process.
std::string stderr_without_display() {
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  machine::bios_set_mode(vga::MODE_TEXT_80X25);  // whatever window an earlier test left goes
  FILE* captured = tmpfile();
  int saved = dup(STDERR_FILENO);
  dup2(fileno(captured), STDERR_FILENO);
  machine::bios_set_mode(vga::MODE_640X480X16);
  machine::graphics_text_drawn("Hello", 5);
  machine::bios_set_mode(vga::MODE_TEXT_80X25);
  machine::bios_set_mode(vga::MODE_640X480X16);  // told once only
  machine::graphics_text_drawn("again", 5);
  machine::bios_set_mode(vga::MODE_TEXT_80X25);
  machine::graphics_text_drawn("text mode", 9);  // not mirrored: the terminal shows text mode
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  std::string err;
  rewind(captured);
  for (int c; (c = fgetc(captured)) != EOF;) err += static_cast<char>(c);
  fclose(captured);
  return err;
}

// 0 when the notice came once and only the graphics texts were mirrored; the text on failure.
int check_no_display_stderr() {
  std::string err = stderr_without_display();
  size_t notice = err.find("no display");
  bool ok = notice != std::string::npos &&
            err.find("no display", notice + 1) == std::string::npos &&
            err.find("\nHello\nagain\n") != std::string::npos &&
            err.find("text mode") == std::string::npos;
  if (!ok) fprintf(stderr, "standard error was:\n%s", err.c_str());
  return ok ? 0 : 1;
}

TEST(GraphicsSystem, NoDisplayKeepsTheScreenInMemoryAndTellsTexts) {
  EXPECT_EXIT(_exit(check_no_display_stderr()), ::testing::ExitedWithCode(0), "");
}

// Refreshes until the window's events have been taken in (the refresh looks at them every few
// milliseconds).
void refresh_for_a_while() {
  uint64_t until = SDL_GetTicks64() + 50;
  while (SDL_GetTicks64() < until) host::display_refresh();
}

void push(const SDL_Event& event) {
  SDL_Event copy = event;
  ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
}

SDL_Event key_down(SDL_Keycode key, uint16_t mod) {
  SDL_Event e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  return e;
}

TEST_F(VideoBios, WindowKeysGoToTheQueueInOrder) {
  SDL_Event text = {};
  text.type = SDL_TEXTINPUT;
  strcpy(text.text.text, "xY");
  push(text);
  push(key_down(SDLK_BACKSPACE, 0));
  push(key_down(SDLK_RETURN, 0));
  refresh_for_a_while();
  for (uint16_t key : {0x2D78, 0x1559, 0x0E08, 0x1C0D}) {
    ASSERT_TRUE(machine::key_waiting());
    EXPECT_EQ(machine::key_read(), key);
  }
  EXPECT_FALSE(machine::take_break());
}

TEST_F(VideoBios, CtrlBreakFromTheWindow) {
  SDL_Event close = {};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_Event quit = {};
  quit.type = SDL_QUIT;
  struct Case {
    const char* name;
    SDL_Event event;
  } cases[] = {
      {"Ctrl+C", key_down(SDLK_c, KMOD_LCTRL)},
      {"Ctrl+Pause", key_down(SDLK_PAUSE, KMOD_RCTRL)},
      {"the close button", close},
      {"the last window closed", quit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine::take_break();
    push(c.event);
    refresh_for_a_while();
    EXPECT_TRUE(machine::take_break());
  }
  push(key_down(SDLK_c, 0));  // a plain c is no break
  refresh_for_a_while();
  EXPECT_FALSE(machine::take_break());
}

TEST_F(VideoBios, TextModeClosesTheWindow) {
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  machine::bios_set_mode(vga::MODE_TEXT_80X25);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_EQ(machine::bios_get_mode(), vga::MODE_TEXT_80X25);
}

// ---- The keyboard ----

TEST(Keyboard, CharactersGiveTheirBiosKeys) {
  struct Case {
    uint8_t ch;
    uint16_t key;
  } cases[] = {
      {'a', 0x1E61},  {'A', 0x1E41},  {'z', 0x2C7A},  {'1', 0x0231},  {'!', 0x0221},
      {'0', 0x0B30},  {'=', 0x0D3D},  {'/', 0x352F},  {'?', 0x353F},  {'`', 0x2960},
      {'\\', 0x2B5C}, {' ', 0x3920},  {'\r', 0x1C0D}, {'\n', 0x1C0D}, {'\b', 0x0E08},
      {0x7F, 0x0E08}, {0x1B, 0x011B}, {'\t', 0x0F09}, {0x03, 0x2E03}, {0x00, 0x0300},
  };
  for (const Case& c : cases) EXPECT_EQ(host::key_for_char(c.ch), c.key) << int(c.ch);
}

TEST(Keyboard, KeysTypedAheadWaitInOrder) {
  for (uint16_t key : {0x1E61, 0x0E08, 0x1C0D}) host::push_key(key);
  EXPECT_TRUE(machine::key_waiting());
  EXPECT_EQ(machine::key_read(), 0x1E61);
  EXPECT_EQ(machine::key_read(), 0x0E08);
  EXPECT_TRUE(machine::key_waiting());
  EXPECT_EQ(machine::key_read(), 0x1C0D);
  EXPECT_FALSE(machine::take_break());
}

// Standard input never started and the queue empty: no key can come, which is Ctrl-Break; a
// read then returns 0000h instead of waiting for ever. Taking the flag clears it.
TEST(Keyboard, NoMoreKeysIsCtrlBreak) {
  EXPECT_FALSE(machine::key_waiting());
  EXPECT_EQ(machine::key_read(), 0);
  EXPECT_TRUE(machine::take_break());
  EXPECT_FALSE(machine::take_break());
}

}  // namespace
