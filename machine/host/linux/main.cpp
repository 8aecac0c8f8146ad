// The host program's entry: the machine starts, then the platform and the program run on it.
#include "machine/host/linux/keyboard.h"
#include "machine/host/linux/process.h"
#include "machine/machine.h"

int main() {
  host::start();
  host::keyboard_start();
  program_start();
}
