// PCXBENCH.COM: times the capture on a real (or emulated) PC with the PIT, in one run:
//   ours       the capture's own path: READ_PLANE_ROW for the four planes of each row,
//              ENCODE_SCAN_LINE, 256-byte BLOCKWRITEs, as WRITE_PCX does it but without its tones
//   per-pixel  the same encoder and writes, the rows read pixel by pixel through int 10h AH=0Dh
//   moves      the bare block moves of the 480 x 4 plane rows, nothing else
//   no file    ours with the encoded bytes dropped: the reading and the encoder alone
// and prints the times and the ratios on standard output. The two captures write BENCH1.PCX
// (ours) and BENCH2.PCX (per pixel), which must be the same file; WRITE_PCX itself writes
// BENCH3.PCX, its time including its 400 ms of tones.
#include "capture/capture.h"
#include "capture/pcx.h"
#include "capture/plane_reader.h"
#include "machine/dos/dos.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/system.h"

namespace {

constexpr uint16_t OUT_BUF_SIZE = 256;
constexpr uint32_t PIT_COUNTS_PER_TICK = 65536;  // channel 0 counts this many per BIOS tick

// ---- The PIT as a stopwatch ---------------------------------------------------------------------
// Channel 0 in mode 2 counts down by one per input clock from 65536 and raises IRQ 0 (the BIOS
// tick) at each reload, so ticks x 65536 + counts gone is the time in PIT clocks.

void pit_channel0_mode(uint8_t command) {
  machine::out8(pc::PIT_COMMAND, command);
  machine::out8(pc::PIT_CHANNEL0, 0);  // a count of 0 means 65536: the BIOS tick rate
  machine::out8(pc::PIT_CHANNEL0, 0);
}

uint32_t now_clocks() {
  for (;;) {
    uint16_t ticks = dos::far_read16(pc::BIOS_DATA_SEGMENT, pc::BIOS_TICKS);
    uint16_t count = dos::pit_count();
    if (dos::far_read16(pc::BIOS_DATA_SEGMENT, pc::BIOS_TICKS) != ticks) continue;  // a tick came
    return ticks * PIT_COUNTS_PER_TICK + (PIT_COUNTS_PER_TICK - 1 - ((count - 1) & 0xFFFF));
  }
}

// ---- Output -------------------------------------------------------------------------------------

void print(const char* text) {
  uint16_t length = 0;
  while (text[length] != '\0') length++;
  machine::stdout_write(text, length);
}

// `value` / 100 with two decimals.
void print_hundredths(uint32_t value) {
  char text[16];
  int i = sizeof text;
  text[--i] = '\0';
  uint32_t whole = value / 100;
  text[--i] = static_cast<char>('0' + value % 10);
  text[--i] = static_cast<char>('0' + value / 10 % 10);
  text[--i] = '.';
  do {
    text[--i] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  print(text + i);
}

void print_time(const char* label, uint32_t clocks) {
  print(label);
  constexpr uint32_t CLOCKS_PER_MS = pc::PIT_HZ / 1000;  // 1193, 0.02 % short of the truth
  print_hundredths(clocks / CLOCKS_PER_MS * 100 + clocks % CLOCKS_PER_MS * 100 / CLOCKS_PER_MS);
  print(" ms\r\n");
}

void print_ratio(const char* label, uint32_t a, uint32_t b) {
  print(label);
  // a / b with two decimals by long division: 32 bits hold ten times times of minutes.
  uint32_t hundredths = a / b;
  uint32_t rest = a % b;
  for (int digit = 0; digit < 2; digit++) {
    hundredths = hundredths * 10 + rest * 10 / b;
    rest = rest * 10 % b;
  }
  print_hundredths(hundredths);
  print("\r\n");
}

// ---- The captures -------------------------------------------------------------------------------

// The rows 0 to 479, filled by `fill_row` and encoded, every output byte handed to `put`.
template <typename FillRow, typename Put>
void encode_rows(FillRow fill_row, Put put) {
  uint8_t line[pcx::SCAN_LINE_SIZE];
  for (int16_t row = 0; row < vga::SCREEN_HEIGHT; row++) {
    fill_row(row, line);
    ENCODE_SCAN_LINE(line, put);
  }
}

// The capture's file path, from the header to the close, with the rows filled by `fill_row`.
template <typename FillRow>
void capture_to_file(const char* name, FillRow fill_row) {
  PCX_HEADER header;
  PALETTETYPE palette;
  GETPALETTE(palette);
  fill_pcx_header(header, palette.COLORS);
  File file;
  ASSIGN(file, to_string255(name));
  REWRITE(file, 1);
  BLOCKWRITE(file, header.bytes, pcx::HEADER_SIZE);

  uint8_t out[OUT_BUF_SIZE];
  uint16_t count = 0;
  auto flush = [&]() {
    BLOCKWRITE(file, out, count);
    count = 0;
  };
  encode_rows(fill_row, [&](uint8_t b) {
    if (count == OUT_BUF_SIZE) flush();
    out[count++] = b;
  });
  if (count > 0) flush();
  CLOSE(file);
  io_check(0x00FF0001);
}

void read_row_planes(int16_t row, uint8_t (&line)[pcx::SCAN_LINE_SIZE]) {
  for (int16_t plane = 0; plane < vga::PLANE_COUNT; plane++) {
    READ_PLANE_ROW(plane, row, line + plane * vga::BYTES_PER_PLANE_ROW);
  }
}

void read_row_pixels(int16_t row, uint8_t (&line)[pcx::SCAN_LINE_SIZE]) {
  for (uint16_t i = 0; i < pcx::SCAN_LINE_SIZE; i++) line[i] = 0;
  for (uint16_t x = 0; x < static_cast<uint16_t>(vga::SCREEN_WIDTH); x++) {
    uint8_t colour = dos::bios_read_pixel(x, static_cast<uint16_t>(row));
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    for (int16_t plane = 0; plane < vga::PLANE_COUNT; plane++) {
      if (colour & (1 << plane)) line[plane * vga::BYTES_PER_PLANE_ROW + x / 8] |= bit;
    }
  }
}

void bare_moves() {
  uint8_t plane_row[vga::BYTES_PER_PLANE_ROW];
  for (int16_t row = 0; row < vga::SCREEN_HEIGHT; row++) {
    for (int16_t plane = 0; plane < vga::PLANE_COUNT; plane++) {
      machine::vram_read_words(static_cast<uint16_t>(row * vga::BYTES_PER_PLANE_ROW), plane_row,
                               vga::BYTES_PER_PLANE_ROW / 2);
    }
  }
  asm volatile("" : : "r"(plane_row) : "memory");  // the moves are the work: keep them
}

// The demonstration's picture: sixteen bars in a white frame and a line of text.
void draw_pattern() {
  for (int16_t i = 0; i < 16; i++) {
    SETFILLSTYLE(SOLIDFILL, static_cast<uint16_t>(i));
    BAR(static_cast<int16_t>(40 * i), 0, static_cast<int16_t>(40 * i + 39), 400);
  }
  SETCOLOR(WHITE);
  RECTANGLE(0, 0, 639, 400);
  SETCOLOR(YELLOW);
  OUTTEXTXY(129, 420, "Press ENTER to save this screen to file TEST.PCX");
}

template <typename Work>
uint32_t timed(Work work) {
  uint32_t start = now_clocks();
  work();
  return now_clocks() - start;
}

}  // namespace

void program_main() {
  int16_t driver = VGA, mode = VGAHI;
  INITGRAPH(driver, mode, "");
  draw_pattern();

  pit_channel0_mode(pc::PIT_CHANNEL0_RATE);
  uint32_t pixels = timed([] { capture_to_file("BENCH2.PCX", read_row_pixels); });
  uint32_t ours = timed([] { capture_to_file("BENCH1.PCX", read_row_planes); });
  uint32_t moves = timed(bare_moves);
  uint32_t no_file = timed([] {
    volatile uint8_t last;
    encode_rows(read_row_planes, [&](uint8_t b) { last = b; });
  });
  uint32_t whole = timed([] {
    bool ok;
    WRITE_PCX(to_string255("BENCH3.PCX"), ok);
  });
  uint32_t delay = timed([] { DELAY(200); });
  pit_channel0_mode(pc::PIT_CHANNEL0_SQUARE);
  CLOSEGRAPH();

  print_time("ours (planes, no tones):  ", ours);
  print_time("per pixel (int 10h 0Dh):  ", pixels);
  print_time("bare moves (480 x 4 rows): ", moves);
  print_time("ours without the file:    ", no_file);
  print_time("WRITE_PCX with its tones: ", whole);
  print_time("DELAY(200):               ", delay);
  print_ratio("per pixel / ours:  ", pixels, ours);
  print_ratio("ours / bare moves: ", ours, moves);
  print_ratio("ours without the file / bare moves: ", no_file, moves);
}
