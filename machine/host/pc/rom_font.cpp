// The host video BIOS's 8 x 16 glyphs, read from a PSF console font (see rom_font.h).
//
// PSF version 1: a 4-byte header (magic 36h 04h, a mode byte, the bytes of a glyph), 256 or 512
// glyphs, then, when the mode says so, a Unicode table: for each glyph, 16-bit little-endian code
// points up to FFFFh. PSF version 2: a 32-byte header of little-endian words (magic, version,
// header size, flags, glyph count, bytes of a glyph, height, width), the glyphs, then, when flag 1
// is set, the same table in UTF-8 with FFh ending each glyph's entry. In both, FEh (FFFEh) starts
// the glyph's sequences of combined characters, which a BIOS cannot show and are skipped.
#include "machine/host/pc/rom_font.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <vector>

#include "machine/font8x8.h"
#include "machine/host/pc/cp437.h"

namespace {

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr int BYTES_PER_GLYPH = rom_font::GLYPH_HEIGHT;  // one byte a row of 8 pixels
// Room for a font of the whole Basic Multilingual Plane (1 MiB of glyphs and its table), where
// console fonts take a few KiB: a bound on what a corrupt or hostile file can make us hold.
constexpr size_t LARGEST_FONT = 4 * 1024 * 1024;
constexpr unsigned READ_CHUNK = 64 * 1024;

constexpr uint8_t PSF1_MAGIC_0 = 0x36;
constexpr uint8_t PSF1_MAGIC_1 = 0x04;
constexpr size_t PSF1_HEADER_SIZE = 4;
constexpr uint32_t PSF1_GLYPHS = 256;
constexpr uint32_t PSF1_GLYPHS_LARGE = 512;
constexpr uint8_t PSF1_MODE_512 = 0x01;     // PSF1_GLYPHS_LARGE instead of PSF1_GLYPHS
constexpr uint8_t PSF1_MODE_HASTAB = 0x02;  // a Unicode table follows the glyphs
constexpr uint8_t PSF1_MODE_HASSEQ = 0x04;  // ... with sequences in it
constexpr uint16_t PSF1_END_OF_GLYPH = 0xFFFF;
constexpr uint16_t PSF1_START_OF_SEQUENCE = 0xFFFE;

constexpr uint32_t PSF2_MAGIC = 0x864AB572;
constexpr size_t PSF2_HEADER_SIZE = 32;
constexpr uint32_t PSF2_FLAG_UNICODE_TABLE = 0x01;
constexpr uint8_t PSF2_END_OF_GLYPH = 0xFF;
constexpr uint8_t PSF2_START_OF_SEQUENCE = 0xFE;

// Where a font's parts are in the data.
struct Font {
  const uint8_t* glyphs = nullptr;  // `count` glyphs of BYTES_PER_GLYPH
  uint32_t count = 0;
  const uint8_t* table = nullptr;  // the Unicode table, or nullptr when the font has none
  const uint8_t* end = nullptr;    // the end of the data
  int version = 0;
};

uint32_t little_endian_32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool find_psf1(const uint8_t* data, size_t size, Font& font) {
  if (size < PSF1_HEADER_SIZE || data[0] != PSF1_MAGIC_0 || data[1] != PSF1_MAGIC_1) return false;
  uint8_t mode = data[2];
  if (data[3] != BYTES_PER_GLYPH) return false;  // PSF1 glyphs are 8 wide: 16 bytes, 16 rows
  font.count = (mode & PSF1_MODE_512) ? PSF1_GLYPHS_LARGE : PSF1_GLYPHS;
  if (size - PSF1_HEADER_SIZE < static_cast<size_t>(font.count) * BYTES_PER_GLYPH) return false;
  font.glyphs = data + PSF1_HEADER_SIZE;
  if (mode & (PSF1_MODE_HASTAB | PSF1_MODE_HASSEQ)) {
    font.table = font.glyphs + font.count * BYTES_PER_GLYPH;
  }
  font.end = data + size;
  font.version = 1;
  return true;
}

bool find_psf2(const uint8_t* data, size_t size, Font& font) {
  if (size < PSF2_HEADER_SIZE || little_endian_32(data) != PSF2_MAGIC) return false;
  uint32_t version = little_endian_32(data + 4);
  uint32_t header_size = little_endian_32(data + 8);
  uint32_t flags = little_endian_32(data + 12);
  uint32_t count = little_endian_32(data + 16);
  uint32_t glyph_bytes = little_endian_32(data + 20);
  uint32_t height = little_endian_32(data + 24);
  uint32_t width = little_endian_32(data + 28);
  if (version != 0 || header_size < PSF2_HEADER_SIZE || header_size > size) return false;
  if (width != rom_font::GLYPH_WIDTH || height != rom_font::GLYPH_HEIGHT ||
      glyph_bytes != BYTES_PER_GLYPH || count == 0) {
    return false;
  }
  if ((size - header_size) / BYTES_PER_GLYPH < count) return false;
  font.glyphs = data + header_size;
  font.count = count;
  if (flags & PSF2_FLAG_UNICODE_TABLE) font.table = font.glyphs + count * BYTES_PER_GLYPH;
  font.end = data + size;
  font.version = 2;
  return true;
}

// Which glyph of the font shows each code of code page 437 (-1: none yet), and which shows
// characters it lacks.
struct Choice {
  int32_t glyph_of[rom_font::GLYPH_COUNT];
  int32_t replacement = -1;
};

void offer(Choice& choice, uint32_t glyph, uint32_t code_point) {
  if (code_point == REPLACEMENT_CHARACTER && choice.replacement < 0) {
    choice.replacement = static_cast<int32_t>(glyph);
  }
  for (int c = 0; c < rom_font::GLYPH_COUNT; c++) {
    if (cp437::unicode_of(static_cast<uint8_t>(c)) == code_point && choice.glyph_of[c] < 0) {
      choice.glyph_of[c] = static_cast<int32_t>(glyph);
    }
  }
}

// Reads the whole Unicode table; false when it is cut short or malformed.
bool read_psf1_table(const Font& font, Choice& choice) {
  const uint8_t* p = font.table;
  for (uint32_t glyph = 0; glyph < font.count; glyph++) {
    bool in_sequences = false;
    for (;;) {
      if (font.end - p < 2) return false;
      uint16_t code_point = static_cast<uint16_t>(p[0] | p[1] << 8);
      p += 2;
      if (code_point == PSF1_END_OF_GLYPH) break;
      if (code_point == PSF1_START_OF_SEQUENCE) in_sequences = true;
      if (!in_sequences) offer(choice, glyph, code_point);
    }
  }
  return true;
}

bool read_psf2_table(const Font& font, Choice& choice) {
  const uint8_t* p = font.table;
  for (uint32_t glyph = 0; glyph < font.count; glyph++) {
    bool in_sequences = false;
    for (;;) {
      if (p == font.end) return false;
      if (*p == PSF2_END_OF_GLYPH) {
        p++;
        break;
      }
      if (*p == PSF2_START_OF_SEQUENCE) {
        p++;
        in_sequences = true;
        continue;
      }
      uint32_t code_point;
      if (!cp437::decode_utf8(p, font.end, code_point)) return false;
      if (!in_sequences) offer(choice, glyph, code_point);
    }
  }
  return true;
}

void copy_glyph(const Font& font, int32_t index, uint8_t* rows) {
  if (index < 0) {
    memset(rows, 0, BYTES_PER_GLYPH);
  } else {
    memcpy(rows, font.glyphs + index * BYTES_PER_GLYPH, BYTES_PER_GLYPH);
  }
}

bool read_whole_file(gzFile file, std::vector<uint8_t>& data) {
  for (;;) {
    size_t used = data.size();
    data.resize(used + READ_CHUNK);
    int got = gzread(file, data.data() + used, READ_CHUNK);
    if (got < 0) return false;
    data.resize(used + static_cast<size_t>(got));
    if (got == 0) break;
    if (data.size() > LARGEST_FONT) return false;
  }
  int error = Z_OK;
  gzerror(file, &error);
  return error == Z_OK;
}

// The fallback: the graphics library's 8 x 8 glyphs, each row drawn twice.
void double_small_font(rom_font::Glyphs& glyphs) {
  static_assert(font8x8::GLYPH_WIDTH == rom_font::GLYPH_WIDTH);
  static_assert(2 * font8x8::GLYPH_HEIGHT == rom_font::GLYPH_HEIGHT);
  for (int c = 0; c < rom_font::GLYPH_COUNT; c++) {
    const uint8_t* rows = font8x8::glyph(static_cast<uint8_t>(c));
    for (int y = 0; y < rom_font::GLYPH_HEIGHT; y++) glyphs[c][y] = rows[y / 2];
  }
}

rom_font::Glyphs rom;
bool rom_loaded = false;

}  // namespace

bool rom_font::parse_psf(const uint8_t* data, size_t size, Glyphs& glyphs) {
  Font font;
  if (!find_psf1(data, size, font) && !find_psf2(data, size, font)) return false;
  Choice choice;
  if (font.table == nullptr) {
    // No table: the glyphs are in the PC's order already, as in a dump of a VGA ROM.
    for (int c = 0; c < GLYPH_COUNT; c++) {
      choice.glyph_of[c] = static_cast<uint32_t>(c) < font.count ? c : -1;
    }
  } else {
    for (int c = 0; c < GLYPH_COUNT; c++) choice.glyph_of[c] = -1;
    bool whole = font.version == 1 ? read_psf1_table(font, choice) : read_psf2_table(font, choice);
    if (!whole) return false;
  }
  for (int c = 0; c < GLYPH_COUNT; c++) {
    int32_t index = choice.glyph_of[c] >= 0 ? choice.glyph_of[c] : choice.replacement;
    copy_glyph(font, index, glyphs[c]);
  }
  return true;
}

bool rom_font::load_file(const char* path, Glyphs& glyphs) {
  // Non-blocking, so that a FIFO with no writer cannot hold the open; then regular files only.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return false;
  }
  gzFile file = gzdopen(fd, "rb");  // reads an uncompressed file as it is
  if (file == nullptr) {
    close(fd);
    return false;
  }
  std::vector<uint8_t> data;
  bool read = read_whole_file(file, data);
  bool closed = gzclose(file) == Z_OK;
  return read && closed && parse_psf(data.data(), data.size(), glyphs);
}

bool rom_font::reload() {
  const char* path = getenv(PATH_VARIABLE);
  if (path == nullptr || path[0] == '\0') path = DEFAULT_PATH;
  bool used = load_file(path, rom);
  if (!used) double_small_font(rom);  // quietly: the BIOS draws all the same
  rom_loaded = true;
  return used;
}

const uint8_t* rom_font::glyph(uint8_t ch) {
  if (!rom_loaded) reload();
  return rom[ch];
}
