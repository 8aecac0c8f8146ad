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
// it is settled. Runs cross plane boundaries and end at the end of the line.
template <typename Put>
void ENCODE_SCAN_LINE(const uint8_t (&line)[pcx::SCAN_LINE_SIZE], Put&& put) {
  uint16_t m = 0;
  while (m < pcx::SCAN_LINE_SIZE) {
    uint8_t v = line[m];
    uint8_t j = 0;
    do {
      m++;
      j++;
      if (j > pcx::MAX_RUN) {
        put(static_cast<uint8_t>(pcx::COUNT_FLAG | pcx::MAX_RUN));
        put(v);
        j = 1;
      }
    } while (m < pcx::SCAN_LINE_SIZE && line[m] == v);
    if (j > 1 || (v & pcx::COUNT_FLAG) == pcx::COUNT_FLAG) {
      put(static_cast<uint8_t>(pcx::COUNT_FLAG | j));
    }
    put(v);
  }
}
