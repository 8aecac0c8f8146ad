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

namespace {

// The character each code of code page 437 shows, as a Unicode code point. 00h is the empty cell.
constexpr uint16_t CP437_UNICODE[rom_font::GLYPH_COUNT] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20h
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28h
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30h
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38h
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40h
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48h
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50h
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58h
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60h
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68h
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70h
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78h
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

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
    if (CP437_UNICODE[c] == code_point && choice.glyph_of[c] < 0) {
      choice.glyph_of[c] = static_cast<int32_t>(glyph);
    }
  }
}

// One UTF-8 character at p (before end); false when it is not well formed.
bool decode_utf8(const uint8_t*& p, const uint8_t* end, uint32_t& code_point) {
  uint8_t lead = *p++;
  int more;
  uint32_t smallest;  // anything less is an overlong form
  if (lead < 0x80) {
    code_point = lead;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    more = 1, smallest = 0x80, code_point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, smallest = 0x800, code_point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3, smallest = 0x10000, code_point = lead & 0x07;
  } else {
    return false;
  }
  for (; more > 0; more--) {
    if (p == end || (*p & 0xC0) != 0x80) return false;
    code_point = code_point << 6 | (*p++ & 0x3F);
  }
  return code_point >= smallest && code_point <= 0x10FFFF;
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
      if (!decode_utf8(p, font.end, code_point)) return false;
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
