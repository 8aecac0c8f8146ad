// The host machine's keyboard: one queue of BIOS keys (scan code high, ASCII low) filled from the
// window while one that takes keys is open, and from standard input otherwise -- a terminal read a
// key at a time, or a pipe or file for scripted runs. Keys typed ahead wait in the queue.
//
// Ctrl-Break comes from SIGINT (Ctrl-C in the terminal), from Ctrl-C or Ctrl+Break in the window
// and from its close button. When a key is wanted but none can ever come (standard input has
// ended and no window takes keys), the machine acts as after Ctrl-Break, so that a scripted run
// whose keys run out ends instead of waiting for ever.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <deque>

#include "machine/host/host.h"
#include "machine/host/user_io.h"
#include "machine/machine.h"

namespace {

// BIOS keys of the keys that carry a control code.
constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr uint16_t KEY_BACKSPACE = 0x0E08;
constexpr uint16_t KEY_TAB = 0x0F09;
constexpr uint16_t KEY_ESCAPE = 0x011B;
constexpr uint16_t KEY_SPACE = 0x3920;
constexpr uint8_t CTRL_C = 0x03;
constexpr uint8_t DEL = 0x7F;  // what a terminal's Backspace key sends

// The scan codes (set 1) of the US layout's main block, row by row: the first key's code, then
// what the keys carry unshifted and shifted.
struct KeyRow {
  uint8_t first_scan;
  const char* plain;
  const char* shifted;
};
constexpr KeyRow KEY_ROWS[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

uint8_t scan_code_of(uint8_t ch) {
  for (const KeyRow& row : KEY_ROWS) {
    for (int i = 0; row.plain[i] != '\0'; i++) {
      if (row.plain[i] == ch || row.shifted[i] == ch) return static_cast<uint8_t>(row.first_scan + i);
    }
  }
  return 0;
}

enum class Input {
  TERMINAL,  // a terminal in the foreground, in key-at-a-time mode
  STREAM,    // a pipe or a file
  ENDED,     // nothing more will come (or standard input was never started)
};

std::deque<uint16_t> queue;
volatile sig_atomic_t break_pending = 0;
Input input = Input::ENDED;
bool after_cr = false;  // a CR LF pair in a stream is one Enter

termios saved_terminal;
bool terminal_changed = false;

void on_sigint(int) { break_pending = 1; }

void restore_terminal() {
  if (terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
}

// A signal that ends the process: put the terminal back first, then let the signal act.
void on_fatal_signal(int sig) {
  restore_terminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_handler(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// No line editing and no echo (the program echoes what it reads), but Ctrl-C still raises SIGINT;
// keys that were typed before this stay in the terminal's queue.
void start_terminal() {
  if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
  termios keys = saved_terminal;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) return;
  terminal_changed = true;
  atexit(restore_terminal);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) install_handler(sig, on_fatal_signal);
}

bool reading_stdin() {
  return input == Input::STREAM || (input == Input::TERMINAL && !host::window_takes_keys());
}

void take_byte(uint8_t ch) {
  bool lf_after_cr = ch == '\n' && after_cr;
  after_cr = ch == '\r';
  if (lf_after_cr) return;
  if (ch == CTRL_C) return host::note_break();
  host::push_key(host::key_for_char(ch));
}

// Moves what standard input holds into the queue, waiting up to `timeout_ms` for it.
void read_stdin(int timeout_ms) {
  if (!reading_stdin()) {
    if (timeout_ms > 0) usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return;
  }
  pollfd ready = {STDIN_FILENO, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return;
  if (ready.revents & POLLNVAL) {
    input = Input::ENDED;
    return;
  }
  uint8_t bytes[256];
  ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    input = Input::ENDED;
    return;
  }
  for (ssize_t i = 0; i < n; i++) take_byte(bytes[i]);
}

// Gathers keys from every source; a key is wanted, so running out of them counts as Ctrl-Break.
void gather_keys(int timeout_ms) {
  host::display_refresh();
  read_stdin(timeout_ms);
  if (queue.empty() && input == Input::ENDED && !host::window_takes_keys()) break_pending = 1;
}

}  // namespace

uint16_t host::key_for_char(uint8_t ch) {
  switch (ch) {
    case '\r':
    case '\n':
      return KEY_ENTER;
    case '\b':
    case DEL:
      return KEY_BACKSPACE;
    case '\t':
      return KEY_TAB;
    case 0x1B:
      return KEY_ESCAPE;
    case ' ':
      return KEY_SPACE;
  }
  // Ctrl+letter gives the letter's key with the control code.
  if (ch >= 1 && ch <= 26) return static_cast<uint16_t>(scan_code_of('a' + ch - 1) << 8 | ch);
  return static_cast<uint16_t>(scan_code_of(ch) << 8 | ch);
}

void host::push_key(uint16_t key) { queue.push_back(key); }

void host::note_break() { break_pending = 1; }

void host::keyboard_start() {
  install_handler(SIGINT, on_sigint);
  if (isatty(STDIN_FILENO)) {
    // A terminal we are in the background of cannot be read; its keys belong to another job.
    if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    input = Input::TERMINAL;
    start_terminal();
  } else if (fcntl(STDIN_FILENO, F_GETFD) != -1) {
    input = Input::STREAM;
  }
}

bool machine::key_waiting() {
  gather_keys(0);
  return !queue.empty();
}

// Waits for a key. Ctrl-Break ends the wait with key 0000h, as the BIOS stores it.
uint16_t machine::key_read() {
  while (queue.empty()) {
    if (break_pending) return 0;
    gather_keys(10);
  }
  uint16_t key = queue.front();
  queue.pop_front();
  return key;
}

bool machine::take_break() {
  if (!break_pending) return false;
  break_pending = 0;
  return true;
}

void machine::idle() { gather_keys(10); }
