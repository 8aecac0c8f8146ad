// The PCX file of version 5 for the 640 x 480 x 16 screen: its header, colour map and scan-line
// run-length encoder.
#pragma once
#include <stdint.h>

namespace pcx {

constexpr uint16_t HEADER_SIZE = 128;
constexpr uint16_t SCAN_LINE_SIZE = 320;  // four planes of 80 bytes, plane 0 first

// Header field offsets
constexpr uint16_t MANUFACTURER = 0, VERSION = 1, ENCODING = 2, BITS_PER_PIXEL = 3, X_MIN = 4,
                   Y_MIN = 6, X_MAX = 8, Y_MAX = 10, H_RES = 12, V_RES = 14, COLOR_MAP = 16,
                   RESERVED = 64, PLANES = 65, BYTES_PER_LINE = 66, PALETTE_INFO = 68;

// Count bytes: the top two bits set mark a count, the low six bits hold it.
constexpr uint8_t COUNT_FLAG = 0xC0;
constexpr uint8_t MAX_RUN = 63;  // the largest count six bits hold

}  // namespace pcx

// The header of the capture's file.
struct PCX_HEADER {
  uint8_t bytes[pcx::HEADER_SIZE];
};

// The colour-map entry of an EGA-style palette register value (bits 0-5): each channel's level
// 0-3 is 2 x its primary bit + its secondary bit, and the channel is level x 84.
void PALETTE_TO_RGB(int16_t value, int16_t& red, int16_t& green, int16_t& blue);

// Fills the header: the fixed fields of the 640 x 480 x 16 file and the colour map of `colors`.
void fill_pcx_header(PCX_HEADER& header, const int8_t colors[16]);

// Run-length encodes one scan line of 320 bytes, handing each output byte to put(byte) the moment
// it is settled. A run is the longest stretch of bytes equal to the one that starts it; it crosses
// plane boundaries freely and ends at the end of the line. Each stretch of 63 that more of the run
// follows goes out at once as a full packet.
template <typename Put>
void ENCODE_SCAN_LINE(const uint8_t (&line)[pcx::SCAN_LINE_SIZE], Put&& put) {
  uint16_t m = 0;
  while (m < pcx::SCAN_LINE_SIZE) {
    const uint8_t v = line[m];
    uint16_t start = m++;
    for (;;) {
      uint16_t limit = start + pcx::MAX_RUN;
      if (limit > pcx::SCAN_LINE_SIZE) limit = pcx::SCAN_LINE_SIZE;
      while (m < limit && line[m] == v) m++;
      if (m != start + pcx::MAX_RUN || m == pcx::SCAN_LINE_SIZE || line[m] != v) break;
      put(static_cast<uint8_t>(pcx::COUNT_FLAG | pcx::MAX_RUN));
      put(v);
      start = m++;
    }
    const uint8_t j = static_cast<uint8_t>(m - start);
    // A single byte goes out as itself unless its top bits would read as a count.
    if (j > 1 || (v & pcx::COUNT_FLAG) == pcx::COUNT_FLAG) put(static_cast<uint8_t>(pcx::COUNT_FLAG | j));
    put(v);
  }
}
