// The demonstration: a test pattern of sixteen colour bars in a white frame with a prompt, saved
// to a PCX file at the user's Enter, the outcome shown, and back to text mode at the next Enter.
#include "capture/capture.h"
#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/system.h"

namespace {

const char FILENAME[] = "TEST.PCX";

int16_t DRIVER;
int16_t GRAPHICS_MODE;
int16_t I;
bool OK;

constexpr int16_t BAR_COUNT = 16;
constexpr int16_t BAR_WIDTH = 40;
constexpr int16_t BAR_BOTTOM = 400;  // also the frame's bottom row
constexpr int16_t SCREEN_RIGHT = 639;

}  // namespace

void program_main() {
  DRIVER = VGA;
  GRAPHICS_MODE = VGAHI;
  console_write_line("This program requires EGAVGA.BIN");
  INITGRAPH(DRIVER, GRAPHICS_MODE, "");

  SETCOLOR(WHITE);
  for (I = 0; I < BAR_COUNT; I++) {
    SETFILLSTYLE(SOLIDFILL, static_cast<uint16_t>(I));
    BAR(static_cast<int16_t>(BAR_WIDTH * I), 0, static_cast<int16_t>(BAR_WIDTH * I + BAR_WIDTH - 1),
        BAR_BOTTOM);
  }
  RECTANGLE(0, 0, SCREEN_RIGHT, BAR_BOTTOM);
  SETCOLOR(YELLOW);
  OUTTEXTXY(129, 420, "Press ENTER to save this screen to file TEST.PCX");
  console_read_line();

  SETCOLOR(WHITE);
  OUTTEXTXY(25, 445, "Saving screen . . .");
  WRITE_PCX(to_string255(FILENAME), OK);
  if (OK)
    OUTTEXTXY(25, 460, "Done, press enter.");
  else
    OUTTEXTXY(25, 460, "Save unsucessful, press enter.");
  console_read_line();

  CLOSEGRAPH();
  console_write_line("Fast Glimsnap transfer by Quennel.");
  console_write_line("Remember, source code is included.");
}
