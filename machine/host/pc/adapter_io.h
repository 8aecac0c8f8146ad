// The one emulated VGA adapter behind the ports and the A000h window of machine.h, and the trace
// of the machine calls that tests count. Host-only.
#pragma once
#include <stdint.h>

#include <vector>

class VgaAdapter;

namespace host {

// The emulated VGA adapter behind the ports and the A000h window.
VgaAdapter& vga();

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

}  // namespace host
