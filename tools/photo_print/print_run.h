// A new printer started and a page printed on it through the host, with
// what the print took by the printer's own record.
#pragma once

#include <cstdint>
#include <string>

#include "tools/photo_print/desk_printer.h"
#include "tools/photo_print/host_client.h"
#include "tools/photo_print/rgb_image.h"

namespace photoprint {

// Runs the printer through its start-up and opens the host on it, until it
// reads ready; `*ready_at` (when given) is the printer's time when it first
// was. Every wait gives up once the printer halted, took too long or the
// program was interrupted (interruption.h).
bool StartUp(DeskPrinter& printer, HostClient& host, std::string* error, vcpu::Nanos* ready_at = nullptr);

// Sends a page of the full width as a prompt application does: the printer
// keeps the wall clock's pace while the host talks to it and stands paused
// while the host makes the page data, so that it does not idle on, ahead
// of the host, while the host works. Leaves the printer paused.
bool SendPagePromptly(DeskPrinter& printer, HostClient& host, const RgbImage& page, std::string* error);

struct PrintReport {
  // From the printer's print start (its first busy status after the Print
  // Command, once the page data came) to ready again, by its own clock; the
  // host's polls do not count, nor what the host did before.
  vcpu::Nanos printer_time = 0;
  double wall_seconds = 0;  // the wall-clock time the printer took for the same
  uint32_t panels = 0;      // ribbon panels the head printed on
  uint32_t cuts = 0;
};

// Prints a page of the full width, its height in lines the image's, sent
// promptly; the printer is paused afterwards, its head's lines those of
// this page.
bool PrintPage(DeskPrinter& printer, HostClient& host, const RgbImage& page, PrintReport* report, std::string* error);

}  // namespace photoprint
