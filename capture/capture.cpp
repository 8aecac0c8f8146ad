#include "capture/capture.h"

#include "capture/pcx.h"
#include "capture/plane_reader.h"
#include "machine/vga.h"
#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/system.h"
#if GLIMSNAP_REAL_MODE
#include "capture/real_mode.h"
#endif

namespace {

constexpr uint16_t OUT_BUF_SIZE = 256;  // the file is written in blocks of this size

// Where the I/O error stop reports a failing check: the capture's unit number, then its step.
constexpr uint32_t CHECK_HEADER_WRITE = 0x00010007;
constexpr uint32_t CHECK_CLOSE = 0x0001000A;

void play(uint16_t hertz, uint16_t milliseconds) {
  SOUND(hertz);
  DELAY(milliseconds);
  NOSOUND();
}

}  // namespace

void WRITE_PCX(String255 name, bool& OK) {
  OK = false;
  if (name.length == 0) return;

  PCX_HEADER header;
  PALETTETYPE palette;
  GETPALETTE(palette);
  fill_pcx_header(header, palette.COLORS);

  File file;
  ASSIGN(file, name);
  REWRITE(file, 1);
  if (IORESULT() != 0) {
    play(200, 2000);
    play(50, 2000);
    return;
  }
  BLOCKWRITE(file, header.bytes, pcx::HEADER_SIZE);
  io_check(CHECK_HEADER_WRITE);

  uint8_t OUT_BUF[OUT_BUF_SIZE];
  uint16_t OUT_COUNT = 0;

  // Writes what OUT_BUF holds as one block. A failure only leaves its code pending: the capture
  // goes on and the I/O error stop after the close reports it.
  auto FLUSH_BUFFER = [&]() {
    BLOCKWRITE(file, OUT_BUF, OUT_COUNT);
    OUT_COUNT = 0;
  };
#if GLIMSNAP_REAL_MODE
  // DOS: the same port writes and bytes in real-mode code written for them, PUT_BYTE's step
  // included; a row that is the row before again goes out as that row's bytes, kept for it in
  // this frame.
  real_mode::RowMemory LINE_MEMORY;
  for (int16_t row = 0; row < vga::SCREEN_HEIGHT; row++)
    real_mode::capture_row(row, LINE_MEMORY, OUT_BUF, OUT_COUNT, FLUSH_BUFFER);
#else
  // A full buffer is written only when one more byte must go in.
  auto PUT_BYTE = [&](uint8_t b) {
    if (OUT_COUNT == OUT_BUF_SIZE) FLUSH_BUFFER();
    OUT_BUF[OUT_COUNT] = b;
    OUT_COUNT++;
  };
  uint8_t LINE_BUF[pcx::SCAN_LINE_SIZE];
  for (int16_t row = 0; row < vga::SCREEN_HEIGHT; row++) {
    for (int16_t plane = 0; plane < vga::PLANE_COUNT; plane++) {
      READ_PLANE_ROW(plane, row, LINE_BUF + plane * vga::BYTES_PER_PLANE_ROW);
    }
    // The encoder stores straight into OUT_BUF where it has room, else it calls PUT_BYTE.
    ENCODE_SCAN_LINE(LINE_BUF, OUT_BUF, OUT_COUNT, PUT_BYTE);
  }
#endif
  if (OUT_COUNT > 0) FLUSH_BUFFER();
  CLOSE(file);
  io_check(CHECK_CLOSE);

  play(800, 200);
  play(600, 200);
  OK = true;
}
