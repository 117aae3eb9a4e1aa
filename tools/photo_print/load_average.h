// The machine's load beside a speed figure: a figure taken while other work
// shares the cores is lower than the printer's own speed.
#pragma once

#include <stdlib.h>

namespace photoprint {

// The number of runnable tasks, averaged over the last minute; -1 when the
// system does not tell.
inline double LoadAverage() {
  double load = -1;
  return ::getloadavg(&load, 1) == 1 ? load : -1;
}

}  // namespace photoprint
