// A model of the VGA adapter's planar memory path and the registers that drive it: what a program
// that programs the real hardware would see, not a shortcut for this program.
#pragma once
#include <stdint.h>

class VgaAdapter {
 public:
  static constexpr uint32_t PLANE_SIZE = 65536;

  VgaAdapter();
  // Power-on state: all registers and memory zero, DAC zero.
  void reset();

  // I/O ports 3C0h-3DFh. Other ports are ignored on write and read as FFh.
  void port_write(uint16_t port, uint8_t value);
  uint8_t port_read(uint16_t port);

  // CPU accesses to A000:offset through the read and write modes and the latches.
  uint8_t cpu_read(uint16_t offset);
  void cpu_write(uint16_t offset, uint8_t value);

  // Direct views for the BIOS model, the display and tests (bypass the CPU path).
  uint8_t plane_byte(int plane, uint32_t offset) const { return planes_[plane][offset & 0xFFFF]; }
  void set_plane_byte(int plane, uint32_t offset, uint8_t v) { planes_[plane][offset & 0xFFFF] = v; }
  // Colour index (0-15) of pixel (x, y) of a 640-pixel-wide planar screen from offset 0.
  uint8_t pixel(int x, int y) const;
  void set_pixel(int x, int y, uint8_t colour);

  uint8_t seq(uint8_t index) const { return seq_[index & 7]; }
  uint8_t gc(uint8_t index) const { return gc_[index & 15]; }
  uint8_t attr(uint8_t index) const { return attr_[index & 31]; }
  uint8_t latch(int plane) const { return latch_[plane]; }
  // DAC entry as 6-bit red, green, blue.
  const uint8_t* dac(uint8_t index) const { return dac_[index]; }
  // The RGB888 colour that colour index `colour` shows: palette register, colour select, DAC.
  uint32_t displayed_rgb(uint8_t colour) const;

  // Register writes as the BIOS makes them (for the video BIOS model).
  void set_seq(uint8_t index, uint8_t v);
  void set_gc(uint8_t index, uint8_t v);
  void set_attr(uint8_t index, uint8_t v);
  void set_dac(uint8_t index, uint8_t r, uint8_t g, uint8_t b);

 private:
  uint8_t planes_[4][PLANE_SIZE];
  uint8_t latch_[4];
  uint8_t seq_[8];
  uint8_t gc_[16];
  uint8_t attr_[32];
  uint8_t dac_[256][3];
  uint8_t misc_;
  uint8_t seq_index_, gc_index_, attr_index_, crtc_index_;
  bool attr_flip_flop_;  // false: the next 3C0h write is an index
  uint8_t crtc_[32];
  uint8_t dac_write_index_, dac_read_index_, dac_component_;
};
