#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/system.h"

[[noreturn]] void run_program() {
  graph_start();
  crt_start();
  program_main();
  program_end(0);
}
