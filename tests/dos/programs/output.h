// Text on standard output for the DOS benchmark and the encoder test. DOS programs only.
#pragma once
#include <stdint.h>

// `text`, zero-terminated.
void print(const char* text);
// `value` in decimal.
void print_number(uint32_t value);
