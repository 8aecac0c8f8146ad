// The host's capture reads and encodes its rows in C++. (The DOS build links capture/real_mode.S
// in this file's place.)
#include "capture/rows.h"

extern "C" void capture_rows(OutBuffer& out) { cpp_rows(out); }
