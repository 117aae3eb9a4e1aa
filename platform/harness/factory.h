// The factory a new printer leaves. Its station boots the printer on a bus
// of the station's own (a printer without a serial number never shows on a
// user's bus), gives it a serial number of its own with the host request
// "Set Serial No." and switches it off; then the paper and a new ribbon go
// in. The printer takes its serial number into its USB descriptors at its
// next start.
//
// The printer is made in a folder of its state directory and moved into the
// directory once it is whole, so a factory stopped half-way leaves the
// directory new and the next start makes the printer again; one stopped
// while it moves the printer in leaves the printer marked whole, and the
// next start finishes the move.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/kernel/kernel.h"

namespace board {

struct FactoryOrder {
  int model = 5360;
  std::string state_dir;
  // The bus the printer will serve (empty: $PRINTER_USB_BUS or the default):
  // the factory numbers the printers it ships to a bus one after the other.
  std::string usb_bus_dir;
  // 6-inch paper threaded and a new 6x8 ribbon with 750 prints put in.
  bool media = true;
};

struct FactoryPrinter {
  // The 6-inch letter of the model ('Y' on a 5360, 'T' on a 5310) and seven
  // digits.
  std::string serial;
  uint32_t ribbon_tag_serial = 0;  // 0: no ribbon put in
  std::string media;               // what was put in, in words
};

// Makes the order's state directory a printer as it leaves the factory when
// it holds no printer yet (Board::IsNew), and tells what was made; nothing
// when the directory already holds a printer. Throws StateError when the
// directory cannot be used and std::runtime_error when the station cannot
// give the printer its serial number.
std::optional<FactoryPrinter> MakeNewPrinter(const KernelConfig& firmware, const FactoryOrder& order);

}  // namespace board
