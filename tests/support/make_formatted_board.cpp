// make_formatted_board DIR: fills the empty state directory DIR with the
// board the firmware tests start from: a new board on which the firmware's
// static initialisation ran (it formats the erased EEPROMs).
#include <cstdio>

#include "tests/support/fw_bench.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  board::BoardOptions options;
  options.model = fwtest::BuildModel();
  options.state_dir = argv[1];
  fwtest::TaskBench bench(options);
  if (!bench.Initialise()) {
    std::fprintf(stderr, "the static initialisation did not end\n");
    return 1;
  }
  return 0;
}
