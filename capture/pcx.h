// The PCX file of version 5 for the 640 x 480 x 16 screen: its header, colour map and scan-line
// run-length encoder.
#pragma once
#include <stdint.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace pcx {
// The 256-colour palette after the data of a file of 8 bits a pixel: this byte, then 256 entries
// of red, green and blue.
constexpr uint8_t PALETTE_MARK = 0x0C;
constexpr uint16_t PALETTE_SIZE = 3 * 256;
constexpr uint8_t COLOR_MAP_SIZE = 3 * 16;  // the header's 16 entries
}  // namespace pcx

// The shape of the picture a PCX file holds: bit planes of one bit a pixel, or one plane of a byte
// a pixel.
struct PcxImage {
  uint16_t width, height;
  uint8_t planes, bits_per_pixel;
  uint16_t bytes_per_line;  // of one plane
};

// Fills the header of a version 5 file of `image`; its colour map (red, green, blue for each of
// 16 entries, from COLOR_MAP on) is left black.
void fill_pcx_header(PCX_HEADER& header, const PcxImage& image);

namespace pcx {

// The widest integer a compare takes in one step: 8 bytes on the host, 4 on a 386.
using Word = unsigned long;

// The end of a run of at least two bytes that starts at line[m]: the first position after m whose
// byte differs from line[m], or the end of the line. From m + 2 on, a word of bytes is compared at
// a time with the run's value in every byte; on a little-endian machine the lowest set bit of the
// difference lies in the first byte that differs. The last bytes, fewer than a word, are compared
// one by one.
inline uint16_t run_end(const uint8_t (&line)[SCAN_LINE_SIZE], uint16_t m) {
  const uint8_t v = line[m];
  const Word every_byte_v = v * (~Word(0) / 0xFF);
  for (m = static_cast<uint16_t>(m + 2); m + sizeof(Word) <= SCAN_LINE_SIZE;
       m = static_cast<uint16_t>(m + sizeof(Word))) {
    Word bytes;
    __builtin_memcpy(&bytes, &line[m], sizeof bytes);
    if (bytes != every_byte_v)
      return static_cast<uint16_t>(m + __builtin_ctzl(bytes ^ every_byte_v) / 8);
  }
  while (m < SCAN_LINE_SIZE && line[m] == v) m++;
  return m;
}

// One packet of n (1 to 63) bytes of v: the count byte, unless it is a single byte whose top bits
// do not read as a count, then the value.
template <typename Put>
[[gnu::always_inline]] inline void put_packet(Put& put, uint8_t v, uint16_t n) {
  if (n > 1 || (v & COUNT_FLAG) == COUNT_FLAG) put(static_cast<uint8_t>(COUNT_FLAG | n));
  put(v);
}

}  // namespace pcx

// Run-length encodes one scan line of 320 bytes, handing each output byte to put(byte) in order. A
// run is the longest stretch of bytes equal to the one that starts it; it crosses plane boundaries
// freely and ends at the end of the line. A run of n bytes goes out as full packets of 63 while
// more than 63 are left, then the rest (1 to 63) as one packet.
//
// A byte that differs from the next one is a packet of its own: that is settled with one compare,
// the common case on a busy screen. Only a byte equal to the next starts a scan of its run, a word
// at a time. The last byte has no next one to compare with.
template <typename Put>
void ENCODE_SCAN_LINE(const uint8_t (&line)[pcx::SCAN_LINE_SIZE], Put&& put) {
  uint16_t m = 0;
  while (m < pcx::SCAN_LINE_SIZE - 1) {
    const uint8_t v = line[m];
    if (line[m + 1] != v) {
      pcx::put_packet(put, v, 1);
      m++;
      continue;
    }
    const uint16_t end = pcx::run_end(line, m);
    uint16_t n = static_cast<uint16_t>(end - m);
    m = end;
    for (; n > pcx::MAX_RUN; n = static_cast<uint16_t>(n - pcx::MAX_RUN))
      pcx::put_packet(put, v, pcx::MAX_RUN);
    pcx::put_packet(put, v, n);
  }
  if (m < pcx::SCAN_LINE_SIZE) pcx::put_packet(put, line[m], 1);
}

namespace pcx {

// The word-wide tests below and the 16-bit stores of packets take the first byte in memory as the
// lowest: both machines are x86.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a little-endian machine");

constexpr Word EVERY_BYTE_01 = ~Word(0) / 0xFF;
constexpr Word EVERY_BYTE_80 = EVERY_BYTE_01 * 0x80;

// Bit 7 of each byte of x that equals the byte after it in the line, `next` holding the bytes one
// position further on: exact for the lowest such byte; bytes above it may be marked wrongly, so
// only the lowest mark may be relied on. 0 when every byte differs from its next.
inline Word equal_to_next(Word x, Word next) {
  const Word same = x ^ next;  // a zero byte where a byte equals its next
  return (same - EVERY_BYTE_01) & ~same & EVERY_BYTE_80;
}

// Bit 7 of each byte below the lowest mark of `marks`.
inline Word bytes_before(Word marks) { return (marks - 1) & ~marks & EVERY_BYTE_80; }

// How many bytes of a word have bit 7 set, in a word whose other bits are all clear: the bytes'
// bits moved to bit 0 and summed into the top byte by one multiply.
inline unsigned marked_bytes(Word marks) {
  return static_cast<unsigned>((marks >> 7) * EVERY_BYTE_01 >> (8 * (sizeof(Word) - 1)));
}

// Bit 7 of each byte of x whose top two bits are set: a single byte that needs C1h before it.
inline Word reads_as_count(Word x) { return x & (x << 1) & EVERY_BYTE_80; }

// A byte as a packet of its own, for storing as one little-endian 16-bit word: the value alone, or
// C1h and then the value when the value reads as a count; and the packet's length above them.
struct SingleBytePackets {
  uint32_t of[256];
  constexpr SingleBytePackets() : of() {
    for (unsigned v = 0; v < 256; v++) {
      const bool high = (v & COUNT_FLAG) == COUNT_FLAG;
      of[v] = high ? 2u << 16 | v << 8 | (COUNT_FLAG | 1) : 1u << 16 | v;
    }
  }
};
constexpr SingleBytePackets SINGLE_BYTE_PACKETS;

// Stores the word of bytes from `in` on as packets of one byte each, from `out` on, without a
// branch, each with one 16-bit store. Gives the end of what it stored: 2 x sizeof(Word) bytes at
// most.
inline uint8_t* put_single_bytes(const uint8_t* in, uint8_t* out) {
#pragma GCC unroll 8
  for (unsigned i = 0; i < sizeof(Word); i++) {
    const uint32_t p = SINGLE_BYTE_PACKETS.of[in[i]];
    const uint16_t bytes = static_cast<uint16_t>(p);
    __builtin_memcpy(out, &bytes, 2);
    out += p >> 16;
  }
  return out;
}

// The last byte of every run in a line: bit i % 64 of word i / 64 is set when byte i differs from
// the byte after it, and for byte 319.
using RunEnds = uint64_t;

// The position of the lowest mark of e, which has one: a 386 counts it 32 bits at a time.
inline uint16_t lowest_mark(RunEnds e) {
#if __SIZEOF_LONG__ >= 8
  return static_cast<uint16_t>(__builtin_ctzl(e));
#else
  const uint32_t low = static_cast<uint32_t>(e);
  return static_cast<uint16_t>(low != 0 ? __builtin_ctz(low)
                                        : 32 + __builtin_ctz(static_cast<uint32_t>(e >> 32)));
#endif
}

// Word w of the run ends of `line`.
inline RunEnds run_ends(const uint8_t (&line)[SCAN_LINE_SIZE], uint16_t w) {
  const uint16_t from = static_cast<uint16_t>(64 * w);
#ifdef __SSE2__
  // 16 bytes compared with their next ones at a time. In the line's last word the last 16 are
  // taken one byte early, so that nothing past the line is read, and byte 319 is an end.
  auto same = [&](uint16_t i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&line[i]));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&line[i + 1]));
    return RunEnds(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))));
  };
  const RunEnds first = same(from) | same(from + 16) << 16 | same(from + 32) << 32;
  if (from + 64 < SCAN_LINE_SIZE) return ~(first | same(from + 48) << 48);
  return ~(first | (same(from + 47) >> 1 & 0x7FFF) << 48);
#else
  RunEnds e = 0;
  for (uint16_t k = 0; k < 64; k++) {
    const uint16_t i = static_cast<uint16_t>(from + k);
    e |= RunEnds(i == SCAN_LINE_SIZE - 1 || line[i] != line[i + 1]) << k;
  }
  return e;
#endif
}

// The most bytes the packets of one run take: a whole line of one value.
constexpr uint16_t RUN_PACKETS_MAX = 2 * ((SCAN_LINE_SIZE + MAX_RUN - 1) / MAX_RUN);

struct RunsPut {
  uint16_t m, at;
};

// Stores the packets of the runs that follow one another from line[m] on, where a run of at least
// two bytes starts, into buf from `at` on, until a single byte comes, the line ends or the buffer
// may lack room for the next run; gives where it stopped in both. Each run's end is the lowest
// mark of the run ends at or after its start, cleared for the next run: no scan of its bytes.
// Kept out of the caller's loop, whose single-byte steps want the registers.
template <uint16_t SIZE>
[[gnu::noinline]] RunsPut put_runs(const uint8_t (&line)[SCAN_LINE_SIZE], uint16_t m,
                                   uint8_t (&buf)[SIZE], uint16_t at) {
  uint16_t w = m / 64;
  RunEnds e = run_ends(line, w) & ~RunEnds(0) << m % 64;
  do {
    while (e == 0) {
      e = run_ends(line, ++w);
    }
    const uint16_t end = static_cast<uint16_t>(64 * w + lowest_mark(e) + 1);
    e &= e - 1;
    const uint8_t v = line[m];
    uint16_t n = static_cast<uint16_t>(end - m);
    m = end;
    for (; n > MAX_RUN; n = static_cast<uint16_t>(n - MAX_RUN)) {
      const uint16_t bytes = static_cast<uint16_t>(v << 8 | COUNT_FLAG | MAX_RUN);
      __builtin_memcpy(&buf[at], &bytes, 2);
      at = static_cast<uint16_t>(at + 2);
    }
    const bool counted = n > 1 || (v & COUNT_FLAG) == COUNT_FLAG;
    const uint16_t bytes = counted ? static_cast<uint16_t>(v << 8 | COUNT_FLAG | n) : v;
    __builtin_memcpy(&buf[at], &bytes, 2);
    at = static_cast<uint16_t>(at + 1 + counted);
  } while (m < SCAN_LINE_SIZE - 1 && line[m + 1] == line[m] && at + RUN_PACKETS_MAX <= SIZE);
  return {m, at};
}

}  // namespace pcx

// ENCODE_SCAN_LINE into a buffer of the caller's: buf[0 .. count - 1] holds the bytes not yet
// written, and put(b) is the caller's PUT_BYTE for that buffer: a full buffer is written (count
// back to 0) only when one more byte must go in, then b goes in at count and count grows by one.
// The same bytes reach the buffer, and the same writes happen, as if every byte went through put;
// but wherever the buffer has room for the most that a step can put out, the step stores its bytes
// straight into it, and only the bytes that meet a full buffer go through put.
//
// A step on a byte that differs from its next takes a word of the line from there: every byte of
// it before the first one equal to its next is a packet of its own. The packets of the whole word
// are stored at once; when a run starts inside the word, the count moves only past the bytes
// before it, and what was stored beyond is overwritten later. On a busy screen nearly every word
// is single bytes throughout, and the next step's place is known without waiting for this one.
template <uint16_t SIZE, typename Put>
void ENCODE_SCAN_LINE(const uint8_t (&line)[pcx::SCAN_LINE_SIZE], uint8_t (&buf)[SIZE],
                      uint16_t& count, Put&& put) {
  constexpr uint16_t WORD = sizeof(pcx::Word);
  uint16_t at = count;  // kept here, in a register, and handed to put's count around each call
  auto packet = [&](uint8_t v, uint16_t n) {
    if (at + 2 <= SIZE) {
      buf[at] = static_cast<uint8_t>(pcx::COUNT_FLAG | n);
      at = static_cast<uint16_t>(at + (n > 1 || (v & pcx::COUNT_FLAG) == pcx::COUNT_FLAG));
      buf[at++] = v;
    } else {
      count = at;
      pcx::put_packet(put, v, n);
      at = count;
    }
  };
  uint16_t m = 0;
  while (m < pcx::SCAN_LINE_SIZE - 1) {
    if (line[m + 1] != line[m]) {
      // The step reads line[m .. m + WORD]. A single byte before a run, the common case on a
      // screen of runs, goes out alone.
      if (m + WORD >= pcx::SCAN_LINE_SIZE || at + 2 * WORD > SIZE || line[m + 2] == line[m + 1]) {
        packet(line[m], 1);
        m++;
        continue;
      }
      // Word steps while the words are single bytes throughout, the line has a word and its next
      // byte left and the buffer room for a word's packets.
      pcx::Word x, marks;
      do {
        pcx::Word next;
        __builtin_memcpy(&x, &line[m], WORD);
        __builtin_memcpy(&next, &line[m + 1], WORD);
        marks = pcx::equal_to_next(x, next);
        uint8_t* const end = pcx::put_single_bytes(&line[m], &buf[at]);
        if (marks != 0) break;
        at = static_cast<uint16_t>(end - buf);
        m = static_cast<uint16_t>(m + WORD);
      } while (m + WORD < pcx::SCAN_LINE_SIZE && at + 2 * WORD <= SIZE);
      if (marks == 0) continue;
      const pcx::Word singles = pcx::bytes_before(marks);
      at = static_cast<uint16_t>(at + pcx::marked_bytes(singles) +
                                 pcx::marked_bytes(pcx::reads_as_count(x) & singles));
      m = static_cast<uint16_t>(m + pcx::marked_bytes(singles));
    }
    // A run of at least two bytes starts at m. Runs follow one another here until a single byte
    // comes, each one's end taken from the line's run ends: the lowest mark of the word at or
    // after m, which is cleared for the next run.
    if (m + 2 < pcx::SCAN_LINE_SIZE && line[m + 2] != line[m]) {
      packet(line[m], 2);  // a pair, the common run on a busy screen
      m = static_cast<uint16_t>(m + 2);
      continue;
    }
    if (at + pcx::RUN_PACKETS_MAX <= SIZE) {
      const pcx::RunsPut done = pcx::put_runs(line, m, buf, at);
      m = done.m;
      at = done.at;
      continue;
    }
    const uint8_t v = line[m];
    const uint16_t end = pcx::run_end(line, m);
    uint16_t n = static_cast<uint16_t>(end - m);
    m = end;
    for (; n > pcx::MAX_RUN; n = static_cast<uint16_t>(n - pcx::MAX_RUN)) packet(v, pcx::MAX_RUN);
    packet(v, n);
  }
  if (m < pcx::SCAN_LINE_SIZE) packet(line[m], 1);
  count = at;
}
