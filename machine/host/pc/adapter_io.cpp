// The ports and the A000h window of machine.h, wired to the one emulated adapter, with the trace
// that tests read.
#include "machine/host/pc/adapter_io.h"

#include <vector>

#include "machine/host/pc/vga_adapter.h"
#include "machine/machine.h"

namespace {

bool tracing = false;
std::vector<host::PortWrite> port_write_log;
std::vector<host::BlockRead> block_read_log;

void trace_port_write(uint16_t port, uint16_t value, uint8_t width) {
  if (tracing) port_write_log.push_back({port, value, width});
}

}  // namespace

namespace host {

VgaAdapter& vga() {
  static VgaAdapter adapter;
  return adapter;
}

void set_tracing(bool on) { tracing = on; }
const std::vector<PortWrite>& port_writes() { return port_write_log; }
const std::vector<BlockRead>& block_reads() { return block_read_log; }
void clear_trace() {
  port_write_log.clear();
  block_read_log.clear();
}

}  // namespace host

namespace machine {

void out8(uint16_t port, uint8_t value) {
  trace_port_write(port, value, 8);
  host::vga().port_write(port, value);
}

// One trace entry for the whole OUT; the adapter sees the two bytes, low first.
void out16(uint16_t port, uint16_t value) {
  trace_port_write(port, value, 16);
  host::vga().port_write(port, static_cast<uint8_t>(value & 0xFF));
  host::vga().port_write(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t in8(uint16_t port) { return host::vga().port_read(port); }

uint8_t vram_read8(uint16_t offset) { return host::vga().cpu_read(offset); }

void vram_write8(uint16_t offset, uint8_t value) { host::vga().cpu_write(offset, value); }

void vram_write16(uint16_t offset, uint16_t value) {
  host::vga().cpu_write(offset, static_cast<uint8_t>(value & 0xFF));
  host::vga().cpu_write(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

// Word by word, each word's low byte first, through the read path, as REP MOVSW reads the
// window; the offset wraps within the 64 KiB segment.
void vram_read_words(uint16_t offset, void* dest, uint16_t words) {
  if (tracing) block_read_log.push_back({offset, words});
  host::vga().cpu_read_block(offset, static_cast<uint8_t*>(dest), 2u * words);
}

}  // namespace machine
