// The host video BIOS's 8 x 16 character set: PSF fonts of both versions built here, with and
// without a Unicode table, read into code page 437 order; cut and corrupt fonts refused whole;
// files read compressed or not, and never waited on; the teletype drawing what was loaded, or the
// doubled 8 x 8 glyphs when nothing could be.
#include "machine/host/pc/rom_font.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "machine/font8x8.h"
#include "machine/host/pc/adapter_io.h"
#include "machine/host/pc/vga_adapter.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::TempDir;

// A glyph no other glyph of a fixture equals: its number in the first two rows, a pattern below.
Bytes glyph_rows(uint32_t n) {
  Bytes rows(16);
  rows[0] = static_cast<uint8_t>(n);
  rows[1] = static_cast<uint8_t>(n >> 8 | 0x80);
  for (int y = 2; y < 16; y++) rows[y] = static_cast<uint8_t>(n * 37 + y * 11);
  return rows;
}

// What a font's Unicode table says of one glyph: the characters it shows, and sequences of
// combined characters (which the BIOS cannot show).
struct Entry {
  uint32_t glyph;
  std::vector<uint32_t> code_points;
  std::vector<std::vector<uint32_t>> sequences;
};

// A table that catches the usual faults: a character that is first found in a sequence (taken
// there, 'B' would be glyph 7), a glyph that shows several characters (the first not in code
// page 437), the replacement glyph, characters from all over the code page and beyond U+FFFF.
const std::vector<Entry> TABLE = {
    {7, {}, {{'B', 0x0301}}},
    {8, {'B'}, {}},
    {9, {0xFFFD}, {}},
    {20, {0x0391, 'C'}, {}},      // Greek capital alpha, then C
    {21, {0x00E9}, {}},           // e acute: 82h
    {22, {0x2588, 0x1F600}, {}},  // full block: DBh
    {23, {0x263A}, {}},           // white smiling face: 01h
    {24, {0x2302}, {}},           // house: 7Fh
    {25, {0x00A0}, {}},           // no-break space: FFh
    {300, {'A'}, {{'A', 0x030A}}},
    {301, {'A'}, {}},  // a second glyph for A: the first one stands
};
// Code page 437 code -> the glyph the table gives it; every other code gets the replacement.
const std::vector<std::pair<uint8_t, uint32_t>> EXPECTED = {
    {'A', 300}, {'B', 8}, {'C', 20}, {0x82, 21}, {0xDB, 22}, {0x01, 23}, {0x7F, 24}, {0xFF, 25},
};
constexpr uint32_t REPLACEMENT_GLYPH = 9;

void put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void put_utf8(Bytes& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<uint8_t>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<uint8_t>(0xC0 | c >> 6));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<uint8_t>(0xE0 | c >> 12));
    out.push_back(static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<uint8_t>(0xF0 | c >> 18));
    out.push_back(static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  }
}

void put_glyphs(Bytes& out, uint32_t count) {
  for (uint32_t n = 0; n < count; n++) {
    Bytes rows = glyph_rows(n);
    out.insert(out.end(), rows.begin(), rows.end());
  }
}

const Entry* entry_of(const std::vector<Entry>& table, uint32_t glyph) {
  for (const Entry& e : table)
    if (e.glyph == glyph) return &e;
  return nullptr;
}

// PSF version 1 with 512 glyphs (or 256), and the table when one is given.
Bytes psf1(const std::vector<Entry>* table, bool glyphs_512 = true, uint8_t glyph_bytes = 16) {
  uint32_t count = glyphs_512 ? 512 : 256;
  Bytes out = {0x36, 0x04,
               static_cast<uint8_t>((glyphs_512 ? 0x01 : 0) | (table ? 0x02 | 0x04 : 0)),
               glyph_bytes};
  put_glyphs(out, count);
  if (table) {
    for (uint32_t g = 0; g < count; g++) {
      if (const Entry* e = entry_of(*table, g)) {
        for (uint32_t c : e->code_points) put16(out, c < 0x10000 ? c : 0xFFFD);
        for (const auto& sequence : e->sequences) {
          put16(out, 0xFFFE);
          for (uint32_t c : sequence) put16(out, c);
        }
      }
      put16(out, 0xFFFF);
    }
  }
  return out;
}

struct Psf2Header {
  uint32_t magic = 0x864AB572, version = 0, header_size = 32, flags = 0, count = 512,
           glyph_bytes = 16, height = 16, width = 8;
};

Bytes psf2(const std::vector<Entry>* table, Psf2Header h = {}) {
  if (table) h.flags |= 1;
  Bytes out;
  for (uint32_t v :
       {h.magic, h.version, h.header_size, h.flags, h.count, h.glyph_bytes, h.height, h.width})
    put32(out, v);
  out.resize(h.header_size < 32 ? 32 : h.header_size, 0);
  put_glyphs(out, h.count);
  if (table) {
    for (uint32_t g = 0; g < h.count; g++) {
      if (const Entry* e = entry_of(*table, g)) {
        for (uint32_t c : e->code_points) put_utf8(out, c);
        for (const auto& sequence : e->sequences) {
          out.push_back(0xFE);
          for (uint32_t c : sequence) put_utf8(out, c);
        }
      }
      out.push_back(0xFF);
    }
  }
  return out;
}

Bytes glyph_of(const rom_font::Glyphs& glyphs, int c) { return Bytes(glyphs[c], glyphs[c] + 16); }

// A Glyphs table filled with one byte, to see that a refused font leaves it alone.
struct Marked {
  rom_font::Glyphs glyphs;
  Marked() { memset(glyphs, 0x5A, sizeof glyphs); }
  bool untouched() const {
    for (int c = 0; c < rom_font::GLYPH_COUNT; c++)
      for (int y = 0; y < 16; y++)
        if (glyphs[c][y] != 0x5A) return false;
    return true;
  }
};

TEST(RomFontParse, UnicodeTableMapsCodePage437InBothVersions) {
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {{"PSF1", psf1(&TABLE)}, {"PSF2", psf2(&TABLE)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rom_font::Glyphs glyphs;
    ASSERT_TRUE(rom_font::parse_psf(k.data.data(), k.data.size(), glyphs));
    for (int c = 0; c < rom_font::GLYPH_COUNT; c++) {
      uint32_t want = REPLACEMENT_GLYPH;
      for (auto [code, glyph] : EXPECTED)
        if (code == c) want = glyph;
      ASSERT_EQ(glyph_of(glyphs, c), glyph_rows(want)) << "code " << std::hex << c;
    }
  }
}

TEST(RomFontParse, WithoutUnicodeTableTheGlyphsAreInThePcsOrder) {
  struct Case {
    const char* name;
    Bytes data;
    uint32_t count;  // glyphs in the font; codes past them are empty cells
  } cases[] = {
      {"PSF1 of 256", psf1(nullptr, false), 256},
      {"PSF1 of 512", psf1(nullptr, true), 256},
      {"PSF2 of 300", psf2(nullptr, {.count = 300}), 256},
      {"PSF2 of 100", psf2(nullptr, {.count = 100}), 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rom_font::Glyphs glyphs;
    ASSERT_TRUE(rom_font::parse_psf(k.data.data(), k.data.size(), glyphs));
    for (uint32_t c = 0; c < 256; c++)
      ASSERT_EQ(glyph_of(glyphs, c), c < k.count ? glyph_rows(c) : Bytes(16, 0)) << c;
  }
}

// Without a replacement glyph, a character the font lacks is an empty cell.
TEST(RomFontParse, MissingCharactersWithoutReplacementAreEmpty) {
  std::vector<Entry> table = {{5, {'x'}, {}}};
  Bytes data = psf2(&table);
  rom_font::Glyphs glyphs;
  ASSERT_TRUE(rom_font::parse_psf(data.data(), data.size(), glyphs));
  EXPECT_EQ(glyph_of(glyphs, 'x'), glyph_rows(5));
  EXPECT_EQ(glyph_of(glyphs, 'y'), Bytes(16, 0));
}

TEST(RomFontParse, MalformedFontsAreRefusedWhole) {
  Bytes good1 = psf1(&TABLE), good2 = psf2(&TABLE);
  auto changed = [](Bytes data, size_t at, uint8_t value) {
    data[at] = value;
    return data;
  };
  Bytes bad_utf8_lead = good2, bad_utf8_continuation = good2, overlong = good2;
  // The table starts after the header and the glyphs: put a bad character in glyph 0's entry.
  size_t table2 = 32 + 512 * 16;
  bad_utf8_lead.insert(bad_utf8_lead.begin() + table2, 0x80);
  bad_utf8_continuation.insert(bad_utf8_continuation.begin() + table2, {0xE2, 0x96, 0x41});
  overlong.insert(overlong.begin() + table2, {0xC1, 0x81});  // 'A' in two bytes
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'f', 'o', 'n', 't'}},
      {"PSF1 header alone", Bytes(good1.begin(), good1.begin() + 4)},
      {"PSF1 of 8 x 14", psf1(nullptr, false, 14)},
      {"PSF1 of 8 x 8", psf1(nullptr, false, 8)},
      {"PSF2 bad magic", changed(good2, 0, 0x73)},
      {"PSF2 version 1", psf2(&TABLE, {.version = 1})},
      {"PSF2 9 wide", psf2(nullptr, {.glyph_bytes = 32, .width = 9})},
      {"PSF2 7 wide", psf2(nullptr, {.width = 7})},
      {"PSF2 8 x 14", psf2(nullptr, {.glyph_bytes = 14, .height = 14})},
      {"PSF2 glyph size not the height's", psf2(nullptr, {.glyph_bytes = 32})},
      {"PSF2 no glyphs", psf2(nullptr, {.count = 0})},
      {"PSF2 more glyphs than the file holds", changed(good2, 19, 0x10)},
      {"PSF2 header larger than the file", changed(good2, 11, 0x7F)},
      {"PSF2 header smaller than a header", changed(good2, 8, 16)},
      {"PSF2 UTF-8 continuation byte as lead", bad_utf8_lead},
      {"PSF2 UTF-8 character cut by ASCII", bad_utf8_continuation},
      {"PSF2 UTF-8 overlong form", overlong},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Marked m;
    EXPECT_FALSE(rom_font::parse_psf(k.data.data(), k.data.size(), m.glyphs));
    EXPECT_TRUE(m.untouched());
  }
}

// A font cut anywhere (header, glyphs, or table) is refused, and reading it stays in bounds.
// Without a table, only the count of glyphs the file holds can tell a cut in the glyphs.
TEST(RomFontParse, EveryCutOfAFontIsRefused) {
  for (const Bytes& whole : {psf1(&TABLE), psf2(&TABLE), psf1(nullptr), psf2(nullptr)}) {
    for (size_t size = 0; size < whole.size(); size++) {
      // Each cut in a buffer of its own size, so that a read past it is a read past the heap block.
      Bytes cut(whole.begin(), whole.begin() + size);
      Marked m;
      ASSERT_FALSE(rom_font::parse_psf(cut.data(), cut.size(), m.glyphs)) << size;
      ASSERT_TRUE(m.untouched()) << size;
    }
  }
}

// A cut inside the buffer: the bytes after it are there, and a read past the cut finds the
// table's end marker (FFh) where the whole font has it. The cut font is still refused.
TEST(RomFontParse, ACutOfOneByteIsRefusedThoughTheByteAfterItIsThere) {
  for (const Bytes& whole : {psf1(&TABLE), psf2(&TABLE)}) {
    ASSERT_EQ(whole.back(), 0xFF);
    Marked m;
    EXPECT_FALSE(rom_font::parse_psf(whole.data(), whole.size() - 1, m.glyphs));
    EXPECT_TRUE(m.untouched());
  }
}

// ---- Font files ----

void write_gzip(const std::string& path, const Bytes& data) {
  gzFile f = gzopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(gzwrite(f, data.data(), static_cast<unsigned>(data.size())),
            static_cast<int>(data.size()));
  ASSERT_EQ(gzclose(f), Z_OK);
}

TEST(RomFontFile, CompressedAndPlainFilesLoad) {
  TempDir dir;
  Bytes font = psf2(&TABLE);
  write_gzip(dir.file("font.psf.gz"), font);
  test_support::write_file(dir.file("font.psf"), psf1(&TABLE));
  for (const char* name : {"font.psf.gz", "font.psf"}) {
    SCOPED_TRACE(name);
    rom_font::Glyphs glyphs;
    ASSERT_TRUE(rom_font::load_file(dir.file(name).c_str(), glyphs));
    EXPECT_EQ(glyph_of(glyphs, 'A'), glyph_rows(300));
    EXPECT_EQ(glyph_of(glyphs, 0xDB), glyph_rows(22));
  }
}

TEST(RomFontFile, UnusableFilesAreRefusedWithoutWaiting) {
  TempDir dir;
  Bytes font = psf2(&TABLE);
  write_gzip(dir.file("whole.gz"), font);
  Bytes gz = test_support::read_file(dir.file("whole.gz"));
  // Cut inside the compressed data, and cut off the trailer (its CRC and length).
  test_support::write_file(dir.file("cut-data.gz"), Bytes(gz.begin(), gz.begin() + gz.size() / 2));
  test_support::write_file(dir.file("cut-trailer.gz"), Bytes(gz.begin(), gz.end() - 8));
  Bytes bad_crc = gz;
  bad_crc[gz.size() - 8] ^= 0x01;
  test_support::write_file(dir.file("bad-crc.gz"), bad_crc);
  test_support::write_file(dir.file("empty"), {});
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);  // no writer: a blocking open would wait
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
  test_support::write_file(dir.file("unreadable"), font);
  chmod(dir.file("unreadable").c_str(), 0);
  for (const char* name : {"missing", "cut-data.gz", "cut-trailer.gz", "bad-crc.gz", "empty",
                           "fifo", "folder", "unreadable"}) {
    if (std::string(name) == "unreadable" && geteuid() == 0) continue;  // root reads it all
    SCOPED_TRACE(name);
    Marked m;
    EXPECT_FALSE(rom_font::load_file(dir.file(name).c_str(), m.glyphs));
    EXPECT_TRUE(m.untouched());
  }
}

// ---- The teletype draws the loaded glyphs ----

// Sets GLIMSNAP_BIOS_FONT for a test and puts it (and the font) back afterwards.
class BiosFont : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv(rom_font::PATH_VARIABLE);
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  }
  void TearDown() override {
    if (had_old_) {
      setenv(rom_font::PATH_VARIABLE, old_.c_str(), 1);
    } else {
      unsetenv(rom_font::PATH_VARIABLE);
    }
    rom_font::reload();
    machine::bios_set_mode(vga::MODE_TEXT_80X25);
  }
  // The cell's pixels, set where they are `colour`, as 16 row bytes; other colours fail.
  static Bytes drawn_cell(int column, uint8_t colour) {
    Bytes rows(16, 0);
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 8; x++) {
        uint8_t p = host::vga().pixel(8 * column + x, y);
        EXPECT_TRUE(p == 0 || p == colour) << column << " " << x << "," << y;
        if (p == colour) rows[y] |= static_cast<uint8_t>(0x80 >> x);
      }
    return rows;
  }
  void teletype(const char* text, uint8_t colour) {
    machine::bios_set_mode(vga::MODE_640X480X16);
    for (const char* p = text; *p; p++) machine::bios_teletype(static_cast<uint8_t>(*p), colour);
  }

 private:
  bool had_old_ = false;
  std::string old_;
};

TEST_F(BiosFont, TeletypeDrawsTheFontOfTheVariable) {
  TempDir dir;
  write_gzip(dir.file("font.psf.gz"), psf2(&TABLE));
  setenv(rom_font::PATH_VARIABLE, dir.file("font.psf.gz").c_str(), 1);
  ASSERT_TRUE(rom_font::reload());
  teletype("AB\x82\xDB", 14);
  EXPECT_EQ(drawn_cell(0, 14), glyph_rows(300));
  EXPECT_EQ(drawn_cell(1, 14), glyph_rows(8));
  EXPECT_EQ(drawn_cell(2, 14), glyph_rows(21));
  EXPECT_EQ(drawn_cell(3, 14), glyph_rows(22));
}

// Without a usable font every row of the 8 x 8 glyph is drawn twice, quietly.
TEST_F(BiosFont, WithoutTheFontTheSmallGlyphsAreDoubled) {
  TempDir dir;
  Bytes font = psf1(&TABLE);
  test_support::write_file(dir.file("cut.psf"), Bytes(font.begin(), font.end() - 3));
  for (std::string path : {dir.file("missing.psf.gz"), dir.file("cut.psf")}) {
    SCOPED_TRACE(path);
    setenv(rom_font::PATH_VARIABLE, path.c_str(), 1);
    EXPECT_FALSE(rom_font::reload());
    teletype("Ag", 14);
    for (int i = 0; i < 2; i++) {
      const uint8_t* small = font8x8::glyph(static_cast<uint8_t>("Ag"[i]));
      Bytes doubled(16);
      for (int y = 0; y < 16; y++) doubled[y] = small[y / 2];
      EXPECT_EQ(drawn_cell(i, 14), doubled) << i;
    }
  }
}

// An empty variable is as good as none: the default font, where it is installed.
TEST_F(BiosFont, EmptyVariableMeansTheDefaultFont) {
  rom_font::Glyphs installed;
  if (!rom_font::load_file(rom_font::DEFAULT_PATH, installed)) {
    GTEST_SKIP() << rom_font::DEFAULT_PATH << " is not installed";
  }
  setenv(rom_font::PATH_VARIABLE, "", 1);
  EXPECT_TRUE(rom_font::reload());
  for (int c = 0; c < rom_font::GLYPH_COUNT; c++) {
    const uint8_t* rows = rom_font::glyph(static_cast<uint8_t>(c));
    ASSERT_EQ(Bytes(rows, rows + 16), glyph_of(installed, c)) << c;
  }
}

}  // namespace
