// The machine's busy wait (machine.h's wait_ms). The window stays fresh and the bell ends on time
// while the program waits.
#include <algorithm>
#include <chrono>
#include <thread>

#include "machine/host/linux/display.h"
#include "machine/host/linux/speaker.h"
#include "machine/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits in real time sleep at most this long between refreshes of the display.
constexpr std::chrono::milliseconds WAIT_SLICE(4);

}  // namespace

// Virtual time: the clock moves on at once. Real time: sleeps in short slices, refreshing the
// display between them, until the time has passed.
void machine::wait_ms(uint16_t milliseconds) {
  if (host::advance_virtual_time(milliseconds)) {
    host::display_refresh();
    host::bell_tick();
    return;
  }
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    host::display_refresh();
    host::bell_tick();
    const Clock::time_point now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, WAIT_SLICE));
  }
}
