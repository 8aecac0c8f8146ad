// GLIMTSR's capture at a safe point: the DOS state that a resident program must not disturb saved
// and put back around it, the screen of the mode on display written to the next free
// GLIMnnnn.PCX, and a tone for the outcome. Called by run_capture (resident.S) on our own stack.
#include "glimtsr/resident.h"

#include "capture/pcx.h"
#include "capture/real_mode.h"
#include "capture/screen_layout.h"
#include "capture/vga_state.h"
#include "machine/dos/dos.h"
#include "machine/machine.h"

char resident_path[RESIDENT_PATH_SIZE];
uint8_t resident_name_at;

namespace {

constexpr uint16_t LAST_NUMBER = 9999;
uint16_t next_number;  // the first GLIMnnnn.PCX not known to be taken

constexpr uint16_t BIOS_VIDEO_MODE = 0x49;  // the BIOS data area's current video mode
constexpr uint16_t ERROR_FILE_EXISTS = 80;
constexpr uint8_t CARRY = 1;

// Success: a short high tone; failure: a longer low one. Both end at a timer tick (resident.S),
// so the foreground carries on while they sound.
constexpr uint16_t SUCCESS_HZ = 1760, FAILURE_HZ = 220;
constexpr uint8_t SUCCESS_TICKS = 2, FAILURE_TICKS = 8;

// ---- DOS calls (int 21h) --------------------------------------------------------------------------

struct Regs {
  uint16_t ax, bx, cx, dx;
};

// Int 21h with AX, BX, CX and DX (DS:DX a pointer of ours); every register but the results kept.
// The carry flag comes back as the function's failure. A function DOS does not have leaves the
// carry set where DOS reports it (functions that never fail return it clear).
bool dos(Regs& r) {
  uint8_t carry;
  asm volatile("clc\n\tint $0x21\n\tsetc %b0"
               : "=qm"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
               :
               : "memory", "cc");
  return carry & CARRY;
}

struct FarPointer {
  uint16_t offset, segment;
};

// The interrupt vector table itself, without DOS: int 23h and 24h are never raised by hardware, so
// a plain read and write of their vectors is enough.
FarPointer get_vector(uint8_t number) {
  FarPointer v;
  asm volatile("xor %%bx, %%bx\n\tmov %%bx, %%fs\n\tmovw %%fs:(%%esi), %0\n\tmovw %%fs:2(%%esi), %1"
               : "=&r"(v.offset), "=&r"(v.segment)
               : "S"(static_cast<uint32_t>(number) * 4)
               : "bx");
  return v;
}

void set_vector(uint8_t number, FarPointer v) {
  asm volatile("xor %%bx, %%bx\n\tmov %%bx, %%fs\n\tmovw %0, %%fs:(%%esi)\n\tmovw %1, %%fs:2(%%esi)"
               :
               : "r"(v.offset), "r"(v.segment), "S"(static_cast<uint32_t>(number) * 4)
               : "bx", "memory");
}

uint16_t our_segment() {
  uint16_t segment;
  asm("mov %%cs, %0" : "=r"(segment));
  return segment;
}

// ---- The DOS state ----------------------------------------------------------------------------

// What DOS calls of ours would change for the foreground: the current PSP (whose handle table our
// files go in), the DTA, the extended error of its last failed call, the Ctrl-C check (BREAK) and
// its int 23h and int 24h handlers. A DOS without one of the calls has nothing to put back there.
struct DosState {
  bool have_psp, have_dta, have_error, have_break;
  uint16_t psp;
  FarPointer dta;
  // AX=5D0Ah's parameter list: AX, BX, CX, DX, SI, DI, DS, ES, reserved, computer, process.
  uint16_t error[11];
  uint8_t break_flag;
  FarPointer ctrl_c, critical;
};

void save_dos_state(DosState& s) {
  Regs r = {0x5100, 0, 0, 0};  // the current PSP
  s.have_psp = !dos(r) && r.bx != 0;
  s.psp = r.bx;
  uint16_t segment = 0, offset = 0;
  bool failed;
  asm volatile("pushw %%es\n\tclc\n\tint $0x21\n\tsetc %2\n\tmov %%es, %0\n\tpopw %%es"
               : "=r"(segment), "=b"(offset), "=q"(failed)
               : "a"(static_cast<uint16_t>(0x2F00))
               : "memory", "cc");
  s.have_dta = !failed && segment != 0;
  s.dta = {offset, segment};
  // AH=59h may change every register but SS:SP: the segment registers and BP are kept around it,
  // and all the others are its outputs.
  uint16_t ax, bx, cx, dx, di, es;
  asm volatile(
      "pushw %%ds\n\tpushw %%es\n\tpush %%bp\n\tclc\n\tint $0x21\n\tsetc %%dl\n\t"
      "mov %%es, %%si\n\tpop %%bp\n\tpopw %%es\n\tpopw %%ds"
      : "=a"(ax), "=b"(bx), "=c"(cx), "=d"(dx), "=S"(es), "=D"(di)
      : "a"(static_cast<uint16_t>(0x5900)), "b"(static_cast<uint16_t>(0))
      : "memory", "cc");
  failed = dx & 0xFF;
  s.have_error = !failed;
  for (uint16_t& w : s.error) w = 0;
  s.error[0] = ax;
  s.error[1] = bx;
  s.error[2] = cx;
  s.error[5] = di;
  s.error[7] = es;
  r = {0x3300, 0, 0, 0};  // the Ctrl-C check
  s.have_break = !dos(r);
  s.break_flag = static_cast<uint8_t>(r.dx);
  s.ctrl_c = get_vector(0x23);
  s.critical = get_vector(0x24);
}

// Our PSP (its handle table holds our file), our DTA, no Ctrl-C check, our int 23h and 24h.
void take_dos_state(const DosState& s) {
  const uint16_t cs = our_segment();
  set_vector(0x23, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(resident_ctrl_c)), cs});
  set_vector(0x24, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(resident_critical_error)), cs});
  Regs r;
  if (s.have_psp) {
    r = {0x5000, cs, 0, 0};
    dos(r);
  }
  if (s.have_dta) {
    r = {0x1A00, 0, 0, RESIDENT_DTA};  // the default DTA in our own PSP
    dos(r);
  }
  if (s.have_break) {
    r = {0x3301, 0, 0, 0};
    dos(r);
  }
}

void give_back_dos_state(const DosState& s) {
  Regs r;
  if (s.have_break) {
    r = {0x3301, 0, 0, s.break_flag};
    dos(r);
  }
  if (s.have_dta) {
    asm volatile("pushw %%ds\n\tmov %1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x1A00)), "r"(s.dta.segment), "d"(s.dta.offset)
                 : "memory");
  }
  if (s.have_psp) {
    r = {0x5000, s.psp, 0, 0};
    dos(r);
  }
  if (s.have_error) {  // AX=5D0Ah last: the calls above may set the extended error themselves
    r = {0x5D0A, 0, 0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(s.error))};
    dos(r);
  }
  set_vector(0x23, s.ctrl_c);
  set_vector(0x24, s.critical);
}

// ---- The file -----------------------------------------------------------------------------------

void put_number(char* at, uint16_t n) {
  for (int8_t i = 3; i >= 0; i--) {
    at[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
}

uint16_t path_offset() { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(resident_path)); }

// Creates the next free GLIMnnnn.PCX with create-new (AH=5Bh), so that no file is overwritten;
// the name stays in resident_path. False when every name is taken or the creation fails.
bool create_next(uint16_t& handle) {
  for (; next_number <= LAST_NUMBER; next_number++) {
    put_number(&resident_path[resident_name_at + 4], next_number);
    Regs r = {0x5B00, 0, 0, path_offset()};
    const bool failed = dos(r);
    if (!failed) {
      handle = r.ax;
      next_number++;
      return true;
    }
    if (r.ax != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

struct Output {
  uint16_t handle;
  bool failed;  // a write failed or came back short: the disk is full or not there
  uint8_t buf[real_mode::OUT_BUF_SIZE];
  uint16_t count;
};

void write_block(Output& out, const void* data, uint16_t count) {
  if (out.failed) return;
  Regs r = {0x4000, out.handle, count, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(data))};
  out.failed = dos(r) || r.ax != count;
}

void flush(void* context) {
  Output& out = *static_cast<Output*>(context);
  write_block(out, out.buf, out.count);
  out.count = 0;
}

void put_byte(Output& out, uint8_t b) {
  if (out.count == real_mode::OUT_BUF_SIZE) flush(&out);
  out.buf[out.count++] = b;
}

// The rows of the picture on display, each run-length encoded into the output: a 16-colour row as
// its four plane rows, a 256-colour row as one plane of a byte a pixel (read through chain-4).
void put_rows(Output& out, const ScreenLayout& layout) {
  real_mode::ScanLine line;
  const PcxImage& image = layout.image;
  const uint16_t length = static_cast<uint16_t>(image.planes * image.bytes_per_line);
  uint16_t offset = layout.start;
  for (uint16_t row = 0; row < image.height; row++) {
    if (image.planes == 4)
      real_mode::rm_read_plane_rows(offset, line, image.bytes_per_line);
    else
      machine::vram_read_words(offset, line, static_cast<uint16_t>(image.bytes_per_line / 2));
    real_mode::rm_encode_line(line, out.buf, &out.count, flush, &out, length);
    offset = static_cast<uint16_t>(offset + layout.stride);
  }
}

// The capture: the adapter's state saved, the file written, the state put back. False for a mode
// it does not save and for any failure of the file, whose partial file is then deleted.
bool capture() {
  VgaState vga;
  save_registers(vga);
  ScreenLayout layout;
  const uint8_t mode = static_cast<uint8_t>(dos::far_read16(pc::BIOS_DATA_SEGMENT, BIOS_VIDEO_MODE));
  if (!screen_layout(mode, vga, layout)) {
    restore_registers(vga);
    return false;
  }
  PCX_HEADER header;
  uint8_t colour_map[pcx::COLOR_MAP_SIZE] = {};
  if (layout.image.planes == 4) read_colour_map(vga, colour_map);
  fill_pcx_header(header, layout.image, colour_map);

  Output out;
  out.failed = false;
  out.count = 0;
  if (!create_next(out.handle)) {
    restore_registers(vga);
    return false;
  }
  save_latches(vga);
  write_block(out, header.bytes, pcx::HEADER_SIZE);
  if (layout.image.planes == 1) set_chained_reads(vga);
  put_rows(out, layout);
  if (layout.image.planes == 1) put_256_colour_palette(vga, [&](uint8_t b) { put_byte(out, b); });
  restore_latches_and_registers(vga);
  if (out.count > 0) flush(&out);

  Regs r = {0x3E00, out.handle, 0, 0};
  if (dos(r)) out.failed = true;
  if (out.failed) {
    r = {0x4100, 0, 0, path_offset()};
    dos(r);
  }
  return !out.failed;
}

}  // namespace

void resident_capture() {
  DosState dos_state;
  save_dos_state(dos_state);
  take_dos_state(dos_state);
  const bool saved = capture();
  give_back_dos_state(dos_state);
  machine::speaker_on(saved ? SUCCESS_HZ : FAILURE_HZ);
  resident_tone_ticks = saved ? SUCCESS_TICKS : FAILURE_TICKS;
}
