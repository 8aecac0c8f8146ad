// For death tests of code that writes to the text screen: the host's text screen is the
// controlling terminal, or standard output where there is none. A child that calls this first has
// no terminal and its standard output joined to its standard error, where the death test reads it.
#pragma once
#include <stdio.h>
#include <unistd.h>

namespace test_support {

inline void text_screen_to_stderr() {
  setsid();
  dup2(STDERR_FILENO, STDOUT_FILENO);
  fflush(stdout);  // what the test runner printed goes first
}

}  // namespace test_support
