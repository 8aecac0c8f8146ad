// The host machine's clock and the PC speaker (machine.h's side is speaker_on and speaker_off),
// with the bell of the video BIOS and the keyboard.
#pragma once
#include <stdint.h>

#include <vector>

namespace host {

// In virtual time every wait returns at once and advances a virtual clock; no sound is played.
void set_virtual_time(bool on);
uint64_t now_ms();  // the machine's clock: virtual or real milliseconds since start
// In virtual time, moves the clock on by `milliseconds` and returns true; false in real time.
bool advance_virtual_time(uint16_t milliseconds);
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

// The PC's beep, started and left to sound while the program goes on. A bell rung while one
// sounds waits for it; at most one waits, further ones are dropped.
void ring_bell();
// Ends the bell, or starts the waiting one, when its time has come. Returns the milliseconds until
// it must be called again, or -1 while the bell is silent.
int bell_tick();

}  // namespace host
