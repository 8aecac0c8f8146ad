// The console library: console lines, line input with echo, Ctrl-Break, and the speaker.
#pragma once
#include <stdint.h>

void crt_start();

// SOUND starts a continuous tone, DELAY waits by busy waiting, NOSOUND stops the tone.
void SOUND(uint16_t hertz);
void DELAY(uint16_t milliseconds);
void NOSOUND();

// One line of text and a line break on the text screen, at the text cursor.
void console_write_line(const char* text);
// Waits for a line ended by Enter, echoing what is typed at the BIOS text cursor; the line's
// content is discarded.
void console_read_line();
