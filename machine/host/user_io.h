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

// ---- Keys (keys.cpp) ----
// The BIOS key (scan code high, ASCII low) of a character typed on a US keyboard; CR and LF are
// Enter, BS and DEL are Backspace, NUL is Ctrl-@. Codes 80h to FFh are keys with that code and
// no scan code, as a PC gives a character that its keyboard has no key for.
uint16_t key_for_char(uint8_t ch);
// The key of a character beyond ASCII, typed as Unicode: its code in code page 437 (e acute is
// 82h); 0 for a character that the code page does not have, which the keyboard refuses.
uint16_t key_for_unicode(uint32_t code_point);

// Turns the bytes that a terminal sends for its keys into BIOS keys, one byte at a time: ASCII
// characters as key_for_char gives them, others in UTF-8 as key_for_unicode gives them (a
// character that code page 437 lacks, or bytes that are no UTF-8, are refused), and the escape
// sequences of the cursor keys, Home, End,
// Page Up and Down, Insert, Delete and F1 to F12 (xterm, VT220 and the Linux console) as keys with
// ASCII 0 and the PC's scan code. Sequences it does not know are swallowed whole. An ESC that no
// sequence follows is the Esc key. When the bytes stop coming, the reader ends what is held
// (flush), since a terminal sends each key's sequence at once.
class KeyDecoder {
 public:
  struct Step {
    bool consumed;         // false: the byte only ended what came before it; feed it again
    uint16_t key;          // the key the byte completed, 0 for none
    bool refused = false;  // a character was refused: the keyboard says so with the bell
  };
  Step feed(uint8_t byte);
  // True while the bytes so far may still be the start of a sequence.
  bool holding() const { return state_ != State::GROUND; }
  // Ends what is held: a lone ESC becomes the Esc key, a sequence cut short is dropped, and a
  // UTF-8 character cut short is refused.
  Step flush();

 private:
  enum class State { GROUND, ESCAPE, SEQUENCE, LINUX_FUNCTION, UTF8 };
  void begin_sequence(bool after_o);
  Step feed_sequence(uint8_t byte);
  Step feed_utf8(uint8_t byte);

  State state_ = State::GROUND;
  bool after_o_ = false;   // ESC O (SS3) rather than ESC [ (CSI)
  bool at_start_ = false;  // nothing after the introducer yet
  bool plain_ = false;     // only digits and semicolons so far
  int parameters_ = 0;     // semicolons so far
  int first_ = 0;          // the first parameter
  uint8_t utf8_[4] = {};   // the bytes of a UTF-8 character so far
  int utf8_count_ = 0;
  int utf8_length_ = 0;    // how many it has
};

// ---- The keyboard (keyboard.cpp) ----
// Starts reading keys from standard input: a terminal in the foreground is put into
// key-at-a-time mode; a pipe or file is read as a script of keys. Installs the Ctrl-Break (SIGINT)
// handler. Called once at start-up.
void keyboard_start();
// Ctrl-Break seen by another part of the machine (the window's keys, its close button).
void note_break();
// True once a Ctrl-Break is pending or has been taken: the program is on its way out, and
// console output that cannot go at once is dropped rather than waited for.
bool breaking();

// ---- The terminal (terminal.cpp) ----
// Puts the terminal on standard input into key-at-a-time mode, without echo; its modes are put
// back at the end of the process, on every signal that ends it, and before a stop (and set again
// when it continues in the foreground). Started in the background, the modes are set at the fg
// that continues it. False where standard input is not a terminal.
bool terminal_take_keys();
// True while standard input is the controlling terminal and the process is not in its
// foreground: reading it stops the process (SIGTTIN) until fg, as any program that reads it.
bool terminal_in_background();
// Clears the text screen when it is a terminal that understands escape sequences (the return to
// text mode).
void terminal_clear();
// Writes to standard error, for a person following a run that has no window.
void mirror_write(const char* text, size_t length);
// One character of code page 437 on standard error (mirror_char) or on the text screen
// (text_screen_char): in UTF-8, as the terminal shows it; codes below 80h as they are.
void mirror_char(uint8_t ch);
void text_screen_char(uint8_t ch);
// Console output: writes what `fd` takes. Failures are ignored, and once the program is breaking
// a write that would wait is given up, so that a stuck output never holds the end back.
void console_write(int fd, const char* text, size_t length);

// ---- The speaker (speaker.cpp) ----
// The PC's beep, started and left to sound while the program goes on. A bell rung while one
// sounds waits for it; at most one waits, further ones are dropped.
void ring_bell();
// Ends the bell, or starts the waiting one, when its time has come. Returns the milliseconds until
// it must be called again, or -1 while the bell is silent.
int bell_tick();

}  // namespace host
