// The program's entry on either machine: the platform starts, then the program runs on it.
#include "machine/machine.h"
#include "platform/graph.h"
#include "platform/system.h"

[[noreturn]] void program_start() {
  graph_start();
  program_main();
  program_end(0);
}
