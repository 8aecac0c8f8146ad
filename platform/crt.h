// The console library: console lines, line input with echo, Ctrl-Break, and the speaker.
//
// Ctrl-Break is noted by the machine at any time and acted on at the next console operation: the
// program echoes "^C" and a line break and ends with exit status 255.
#pragma once
#include <stdint.h>

// SOUND starts a continuous tone, DELAY waits by busy waiting, NOSOUND stops the tone.
void SOUND(uint16_t hertz);
void DELAY(uint16_t milliseconds);
void NOSOUND();

// One line of text and a line break on the text screen, at the text cursor.
void console_write_line(const char* text);
// Waits for a line ended by Enter, echoing it through the video BIOS teletype at the BIOS text
// cursor (in white on the graphics screen): printable characters as typed, Backspace erases the
// last one, Enter moves to the start of the next row. A line keeps at most 127 characters; keys
// beyond that beep. Keys typed ahead count. Ctrl-C typed counts as Ctrl-Break. The line's content
// is discarded.
void console_read_line();
