// A new printer started and a page printed on it through the host, with
// what the print took.
#pragma once

#include <cstdint>
#include <string>

#include "tools/photo_print/desk_printer.h"
#include "tools/photo_print/host_client.h"
#include "tools/photo_print/rgb_image.h"

namespace photoprint {

// Runs the printer through its start-up and opens the host on it, until it
// reads ready. Every wait gives up once the printer halted, took too long or
// the program was interrupted (interruption.h), as in PrintPage.
bool StartUp(DeskPrinter& printer, HostClient& host, std::string* error);

struct PrintReport {
  vcpu::Nanos printer_time = 0;  // virtual time from the Print Command to ready again
  double wall_seconds = 0;       // the wall-clock time of the same
  uint32_t panels = 0;           // ribbon panels the head printed on
  uint32_t cuts = 0;
};

// Prints a page of the full width, its height in lines the image's; the
// printer is paused afterwards, its head's lines those of this page.
bool PrintPage(DeskPrinter& printer, HostClient& host, const RgbImage& page, PrintReport* report, std::string* error);

}  // namespace photoprint
