// One whole capture of the 640 x 480 screen on the emulated adapter into a file on a RAM file
// system, beside a per-pixel capture of the same screen and the floor (all but the encoder).
// Waits run on virtual time, so the tones cost nothing.
//
//   glimsnap_bench                      the timings and the ratios per screen
//   glimsnap_bench --pictures=DIR       also writes each screen as DIR/<screen>.pcx and .ppm
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/pcx.h"
#include "machine/host/host.h"
#include "machine/host/vga_adapter.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "platform/graph.h"
#include "platform/system.h"

namespace {

constexpr int W = vga::SCREEN_WIDTH, H = vga::SCREEN_HEIGHT;

struct Picture {
  const char* name;
  void (*draw)();
};

void draw_blank() {}

// The demonstration's sixteen bars in their white frame.
void draw_bars() {
  for (int y = 0; y <= 400; y++)
    for (int x = 0; x < W; x++) {
      bool frame = y == 0 || y == 400 || x == 0 || x == W - 1;
      host::vga().set_pixel(x, y, frame ? 15 : x / 40);
    }
}

void draw_random() {
  std::mt19937 rng(1);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) host::vga().set_pixel(x, y, rng() & 15);
}

const Picture PICTURES[] = {{"blank", draw_blank}, {"bars", draw_bars}, {"random", draw_random}};

void show(const Picture& p) {
  host::vga().reset();
  p.draw();
}

std::string ram_file(const char* tag) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/glimsnap-bench-" + tag + "-" + std::to_string(getpid()) + ".pcx";
}

// The encoded file's bytes written in 256-byte blocks after the header, as the capture writes.
struct BlockWriter {
  File file;
  uint8_t buf[256];
  uint16_t count = 0;
  void put(uint8_t b) {
    if (count == 256) flush();
    buf[count++] = b;
  }
  void flush() {
    BLOCKWRITE(file, buf, count);
    count = 0;
  }
};

void open_with_header(BlockWriter& out, const std::string& path) {
  ASSIGN(out.file, to_string255(path.c_str()));
  REWRITE(out.file, 1);
  PCX_HEADER header;
  PALETTETYPE palette;
  GETPALETTE(palette);
  fill_pcx_header(header, palette.COLORS);
  BLOCKWRITE(out.file, header.bytes, pcx::HEADER_SIZE);
}

void finish(BlockWriter& out) {
  if (out.count > 0) out.flush();
  CLOSE(out.file);
}

// Each pixel's colour read through the Graphics Controller, one plane at a time, as a graphics
// library's get-pixel does; the rows assembled from those colours are encoded and written alike.
uint8_t get_pixel(int x, int y) {
  uint16_t offset = static_cast<uint16_t>(y * 80 + x / 8);
  uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
  uint8_t colour = 0;
  machine::out16(vga::GC_INDEX, vga::index_word(vga::GC_MODE, 0));
  for (int p = 0; p < 4; p++) {
    machine::out16(vga::GC_INDEX, vga::index_word(vga::GC_READ_MAP_SELECT, static_cast<uint8_t>(p)));
    if (machine::vram_read8(offset) & mask) colour |= static_cast<uint8_t>(1 << p);
  }
  return colour;
}

void per_pixel_capture(const std::string& path) {
  BlockWriter out;
  open_with_header(out, path);
  uint8_t line[pcx::SCAN_LINE_SIZE];
  for (int y = 0; y < H; y++) {
    memset(line, 0, sizeof line);
    for (int x = 0; x < W; x++) {
      uint8_t c = get_pixel(x, y);
      for (int p = 0; p < 4; p++)
        if (c & (1 << p)) line[80 * p + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    ENCODE_SCAN_LINE(line, [&](uint8_t b) { out.put(b); });
  }
  finish(out);
}

// The floor: the same 1,920 plane-row block moves, and the same encoded bytes (encoded once,
// beforehand) written in the same blocks.
std::vector<uint8_t> encoded_data() {
  std::vector<uint8_t> data;
  uint8_t line[pcx::SCAN_LINE_SIZE];
  for (int y = 0; y < H; y++) {
    for (int p = 0; p < 4; p++)
      for (int k = 0; k < 80; k++) line[80 * p + k] = host::vga().plane_byte(p, 80 * y + k);
    ENCODE_SCAN_LINE(line, [&](uint8_t b) { data.push_back(b); });
  }
  return data;
}

void floor_capture(const std::string& path, const std::vector<uint8_t>& data) {
  BlockWriter out;
  open_with_header(out, path);
  uint8_t line[pcx::SCAN_LINE_SIZE];
  size_t per_row = data.size() / H, at = 0;
  for (int y = 0; y < H; y++) {
    for (int p = 0; p < 4; p++) {
      machine::out16(vga::GC_INDEX, vga::index_word(vga::GC_MODE, 0));
      machine::out16(vga::GC_INDEX, vga::index_word(vga::GC_READ_MAP_SELECT, static_cast<uint8_t>(p)));
      machine::vram_read_words(static_cast<uint16_t>(80 * y), line + 80 * p, 40);
      machine::out16(vga::GC_INDEX, vga::index_word(vga::GC_MODE, vga::GC_MODE_HOST_ODD_EVEN));
      machine::out16(vga::GC_INDEX, vga::index_word(vga::GC_READ_MAP_SELECT, 0));
    }
    benchmark::DoNotOptimize(line);
    size_t end = y == H - 1 ? data.size() : at + per_row;
    for (; at < end; at++) out.put(data[at]);
  }
  finish(out);
}

void BM_capture(benchmark::State& state, const Picture* p) {
  show(*p);
  std::string path = ram_file("ours");
  for (auto _ : state) {
    bool ok = false;
    WRITE_PCX(to_string255(path.c_str()), ok);
    host::clear_tones();
    host::clear_file_calls();
    if (!ok) state.SkipWithError("capture failed");
  }
  unlink(path.c_str());
}

void BM_per_pixel(benchmark::State& state, const Picture* p) {
  show(*p);
  std::string path = ram_file("pixel");
  for (auto _ : state) {
    per_pixel_capture(path);
    host::clear_file_calls();
  }
  unlink(path.c_str());
}

void BM_floor(benchmark::State& state, const Picture* p) {
  show(*p);
  std::vector<uint8_t> data = encoded_data();
  std::string path = ram_file("floor");
  for (auto _ : state) {
    floor_capture(path, data);
    host::clear_file_calls();
  }
  unlink(path.c_str());
}

// The encoder alone over the 480 scan lines, already in memory.
void BM_encoder(benchmark::State& state, const Picture* p) {
  show(*p);
  static uint8_t lines[H][pcx::SCAN_LINE_SIZE];
  for (int y = 0; y < H; y++)
    for (int pl = 0; pl < 4; pl++)
      for (int k = 0; k < 80; k++) lines[y][80 * pl + k] = host::vga().plane_byte(pl, 80 * y + k);
  for (auto _ : state) {
    uint32_t sum = 0;
    for (int y = 0; y < H; y++) ENCODE_SCAN_LINE(lines[y], [&](uint8_t b) { sum += b; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * H * pcx::SCAN_LINE_SIZE);
}

// Keeps each run's time per iteration, and the encoder's rate, for the summary.
class Summary : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds, bytes_per_second;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
      auto rate = r.counters.find("bytes_per_second");
      if (rate != r.counters.end()) bytes_per_second[r.benchmark_name()] = rate->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void write_pictures(const std::string& dir) {
  for (const Picture& p : PICTURES) {
    show(p);
    bool ok = false;
    WRITE_PCX(to_string255((dir + "/" + p.name + ".pcx").c_str()), ok);
    host::clear_tones();
    PALETTETYPE palette;
    GETPALETTE(palette);
    FILE* ppm = fopen((dir + "/" + p.name + ".ppm").c_str(), "wb");
    fprintf(ppm, "P6\n%d %d\n255\n", W, H);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        int16_t r, g, b;
        PALETTE_TO_RGB(palette.COLORS[host::vga().pixel(x, y)], r, g, b);
        fputc(r, ppm), fputc(g, ppm), fputc(b, ppm);
      }
    fclose(ppm);
  }
}

}  // namespace

int main(int argc, char** argv) {
  host::set_virtual_time(true);
  graph_start();
  std::string pictures;
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], "--pictures=", 11) == 0) pictures = argv[i] + 11;
  if (!pictures.empty()) {
    write_pictures(pictures);
    return 0;
  }

  for (const Picture& p : PICTURES) {
    benchmark::RegisterBenchmark((std::string("capture/") + p.name).c_str(), BM_capture, &p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("per_pixel/") + p.name).c_str(), BM_per_pixel, &p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("floor/") + p.name).c_str(), BM_floor, &p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("encoder/") + p.name).c_str(), BM_encoder, &p)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);

  printf("\n%-8s %14s %14s %16s\n", "screen", "per-pixel/ours", "ours/floor", "encoder MB/s");
  for (const Picture& p : PICTURES) {
    std::string n = p.name;
    double ours = summary.seconds["capture/" + n], pixel = summary.seconds["per_pixel/" + n],
           floor = summary.seconds["floor/" + n];
    double rate = summary.bytes_per_second["encoder/" + n] / 1e6;
    printf("%-8s %14.1f %14.2f %16.0f\n", p.name, pixel / ours, ours / floor, rate);
  }
  printf("goals: per-pixel/ours >= 20, ours/floor <= 2\n");
  benchmark::Shutdown();
  return 0;
}
