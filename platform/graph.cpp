#include "platform/graph.h"

namespace {

constexpr PALETTETYPE DEFAULT_PALETTE = {
    MAXCOLORS + 1,
    {EGABLACK, EGABLUE, EGAGREEN, EGACYAN, EGARED, EGAMAGENTA, EGABROWN, EGALIGHTGRAY,
     EGADARKGRAY, EGALIGHTBLUE, EGALIGHTGREEN, EGALIGHTCYAN, EGALIGHTRED, EGALIGHTMAGENTA,
     EGAYELLOW, EGAWHITE}};

PALETTETYPE palette_in_force = DEFAULT_PALETTE;

}  // namespace

void graph_start() { palette_in_force = DEFAULT_PALETTE; }

void GETPALETTE(PALETTETYPE& palette) { palette = palette_in_force; }

void SETALLPALETTE(const PALETTETYPE& palette) { palette_in_force = palette; }
