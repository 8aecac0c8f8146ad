// The run time: strings, files with the pending I/O error code, the I/O error stop, program start
// and end. Written once on machine.h for both machines.
#pragma once
#include <stdint.h>

// A length-prefixed string of up to 255 characters.
struct String255 {
  uint8_t length;
  char chars[255];
};

// The string holding `text` (a zero-terminated literal), cut at 255 characters.
String255 to_string255(const char* text);

// A file opened for block writes. Only this module touches its fields.
struct File {
  String255 name;
  uint16_t handle;
  uint16_t record_size;
  bool open;
};

// The pending I/O error code: each failing file operation stores its code here, replacing any code
// already there; a success leaves it alone.
extern uint16_t INOUTRES;

void ASSIGN(File& file, const String255& name);
// Creates the file, or empties one that exists, for writing records of `record_size` bytes.
void REWRITE(File& file, uint16_t record_size);
// Writes `count` records; fewer bytes stored than asked is failure 101 (a full disk).
void BLOCKWRITE(File& file, const void* data, uint16_t count);
// Closes the file; it counts as closed whether or not the close succeeded.
void CLOSE(File& file);
// Reads the pending code and clears it.
uint16_t IORESULT();

// The I/O error stop: when a code is pending, reports "Runtime error NNN at SSSS:OOOO." on
// standard output and ends the program with the code (modulo 256). `site` identifies the check:
// its high word prints before the colon, its low word after it.
void io_check(uint32_t site);

// The program's own entry point, called once the platform has started (program_start, declared in
// machine.h, starts the graphics library, runs program_main and ends with status 0).
void program_main();
// Ends the program with `status`.
[[noreturn]] void program_end(uint8_t status);
