// The capture's inner loop in real-mode code for the DOS build (capture/real_mode.S): the four
// READ_PLANE_ROW of a scan line, the scan-line encoder with PUT_BYTE's step, and the two for a
// screen row with the reuse of the row before when the row is the same. The C++ READ_PLANE_ROW
// and ENCODE_SCAN_LINE stay the reference and the host's; ENCTEST.COM holds the real-mode ones
// to the same bytes on DOS. DOS build only (g++ -m16 -mregparm=3).
#pragma once
#include <stdint.h>

#include "capture/pcx.h"

namespace real_mode {

// The encoder overwrites this many bytes after the scan line with copies of its last byte.
constexpr uint16_t LINE_ROOM = 64;
constexpr uint16_t LINE_BUF_SIZE = pcx::SCAN_LINE_SIZE + LINE_ROOM;
constexpr uint16_t OUT_BUF_SIZE = 256;
// The most bytes a scan line gives: 320 lone bytes of C0h-FFh, each behind C1h.
constexpr uint16_t ENCODED_SIZE = 2 * pcx::SCAN_LINE_SIZE;

using ScanLine = uint8_t[LINE_BUF_SIZE];
using FlushFunction = void (*)(void* context);

// What capture_row keeps from one row to the next, for one capture (a fixed buffer in the
// capturing function's frame; nothing outlives it): the last row read and its encoded bytes.
struct RowMemory {
  ScanLine line;
  uint8_t encoded[ENCODED_SIZE];
  uint16_t encoded_count = 0;  // 0: no row yet
};
// real_mode.S's ROW_ENCODED and ROW_ENCODED_COUNT.
static_assert(__builtin_offsetof(RowMemory, encoded) == LINE_BUF_SIZE, "RowMemory's layout");
static_assert(__builtin_offsetof(RowMemory, encoded_count) == LINE_BUF_SIZE + ENCODED_SIZE,
              "RowMemory's layout");

extern "C" {
// Screen row `row` (0-479), planes 0 to 3, into line[0..319].
void rm_read_scan_line(int16_t row, uint8_t* line);
// line[0..319] encoded into out_buf after the *out_count bytes there; flush(context) is called
// with *out_count = 256 when one more byte must go into the full buffer and leaves it 0.
void rm_encode_scan_line(uint8_t* line, uint8_t* out_buf, uint16_t* out_count,
                         FlushFunction flush, void* context);
// Screen row `row` read into memory->line and its encoded bytes put into out_buf as
// rm_encode_scan_line puts them; when it is the same as the row before (memory->encoded_count
// not 0), that row's bytes go out again instead.
void rm_capture_row(int16_t row, RowMemory* memory, uint8_t* out_buf, uint16_t* out_count,
                    FlushFunction flush, void* context);
}

inline void read_scan_line(int16_t row, ScanLine& line) { rm_read_scan_line(row, line); }

// ENCODE_SCAN_LINE(line, PUT_BYTE) for a PUT_BYTE over out_buf / out_count whose full buffer goes
// out through flush().
template <typename Flush>
void encode_scan_line(ScanLine& line, uint8_t (&out_buf)[OUT_BUF_SIZE], uint16_t& out_count,
                      Flush& flush) {
  rm_encode_scan_line(line, out_buf, &out_count,
                      [](void* context) { (*static_cast<Flush*>(context))(); }, &flush);
}

// Screen row `row` read, encoded and put into out_buf / out_count, a full buffer going out through
// flush(): READ_PLANE_ROW four times and ENCODE_SCAN_LINE(line, PUT_BYTE), rows read in order
// 0 to 479 into the same `memory`.
template <typename Flush>
void capture_row(int16_t row, RowMemory& memory, uint8_t (&out_buf)[OUT_BUF_SIZE],
                 uint16_t& out_count, Flush& flush) {
  rm_capture_row(row, &memory, out_buf, &out_count,
                 [](void* context) { (*static_cast<Flush*>(context))(); }, &flush);
}

}  // namespace real_mode
