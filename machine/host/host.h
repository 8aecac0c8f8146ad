// What the host machine offers beyond machine.h: its start-up, and the hooks that tests and
// benchmarks use to look inside the emulated PC. Host-only; nothing above machine.h includes it.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

class VgaAdapter;

namespace host {

// The host's start-up, first thing in main (and before the first file is created, by the file
// service itself): opens descriptors 0 to 2 on /dev/null where they are closed, so that no file
// takes them; ignores SIGXFSZ, so that a write past the file-size limit fails with EFBIG and is
// reported as a full disk (101), and SIGPIPE, so that output to a pipe nobody reads fails with
// EPIPE instead of ending the process. Safe to call more than once.
void start();

// The emulated VGA adapter behind the ports and the A000h window.
VgaAdapter& vga();

// ---- Time and the speaker ----
// In virtual time every wait returns at once and advances a virtual clock; no sound is played.
void set_virtual_time(bool on);
uint64_t now_ms();  // the machine's clock: virtual or real milliseconds since start
struct Tone {
  uint16_t hertz;
  uint64_t start_ms;
  uint64_t length_ms;
};
// Every tone since the last clear, with start and length on the machine's clock.
const std::vector<Tone>& tones();
void clear_tones();
// Stops the audio device and SDL's audio; the next tone opens it again. The end of the process
// calls it, so that an audio driver that writes a file (SDL's disk driver) finishes it.
void close_audio();

// ---- Tracing the machine calls that tests count ----
struct PortWrite {
  uint16_t port;
  uint16_t value;
  uint8_t width;  // 8 or 16
};
struct BlockRead {
  uint16_t offset;
  uint16_t words;
};
void set_tracing(bool on);
const std::vector<PortWrite>& port_writes();
const std::vector<BlockRead>& block_reads();
void clear_trace();

// ---- Files ----
struct FileCall {
  enum Kind { CREATE, WRITE, CLOSE } kind;
  uint16_t count;  // bytes asked for by a write
  uint16_t code;   // the DOS code returned
};
// Every file call since the last clear, in order.
const std::vector<FileCall>& file_calls();
void clear_file_calls();
// The next close returns `code` (after closing the file all the same); 0 cancels.
void fail_next_close(uint16_t code);
// Maps an errno value to the DOS error code a DOS program would see.
uint16_t dos_error_from_errno(int error);

// ---- The display ----
// Keeps the window fresh and its events handled; called by every wait.
void display_refresh();

// ---- The keyboard ----
// Puts a key (scan code high, ASCII low: Enter is 1C0Dh) at the end of the type-ahead buffer, as
// if typed. The buffer holds 15 keys; a key pushed into a full one is lost and the bell rings, as
// on a PC. Where standard input was never started (unit tests), a key wanted from an empty buffer
// acts as Ctrl-Break, since none can come.
void push_key(uint16_t key);
// Reads keys from `fd` from now on as from a script on standard input (a pipe or a file), only as
// far as the buffer has room; -1 stops, as at the end of the script.
void type_keys_from(int fd);

}  // namespace host
