/*
 * Starts a printer, sends it a page and measures the print from the changes of its status. StartUp
 * comes first and leaves the printer running when it succeeds; PrintPage then pauses it, lets
 * SendPagePromptly do the sending and runs it again for the print itself. Steps report failure as
 * false, and a failed step skips those that depend on it.
 */
#include "tools/photo_print/print_run.h"

#include <chrono>

#include "tools/photo_print/interruption.h"

namespace photoprint {
namespace {

// Virtual time the printer gets for its start-up and for a page.
constexpr vcpu::Nanos kStartUpLimit = 300 * vcpu::kSecond;
constexpr vcpu::Nanos kPageLimit = 7200 * vcpu::kSecond;

// Gives up once the program was interrupted, the printer halted or its
// time passed `end`.
GiveUp Until(const DeskPrinter& printer, vcpu::Nanos end) {
  // The printer is held by reference, so it must outlive the returned function. `end` is a point
  // in virtual time, not a duration.
  return [&printer, end] { return Interruption() != 0 || printer.Halted() || printer.VirtualNow() > end; };
}

}  // namespace

bool StartUp(DeskPrinter& printer, HostClient& host, std::string* error, vcpu::Nanos* ready_at) {
  // Taken before the printer runs, so that the status search below covers the whole start-up.
  const vcpu::Nanos start = printer.VirtualNow();
  const GiveUp over = Until(printer, start + kStartUpLimit);
  printer.Run();
  if (!host.Open(over, error) || !host.AwaitReady(over, error)) return false;
  StatusChange busy, ready;
  if (!printer.status().AwaitSpan(start, over, &busy, &ready)) {
    *error = "the printer's status never read ready";
    return false;
  }
  if (ready_at != nullptr) *ready_at = ready.at;
  return true;
}

bool SendPagePromptly(DeskPrinter& printer, HostClient& host, const RgbImage& page, std::string* error) {
  printer.Pause();
  printer.printer().SetSpeed(1);
  printer.Run();
  bool sent = host.StartPage(uint16_t(page.height), error);
  printer.Pause();
  // A failed StartPage skips the page data, yet the speed is still set back below and the printer
  // left paused.
  sent = sent && host.MakePageData(page, error);
  if (sent) {
    printer.Run();
    sent = host.SendPageData(error);
    printer.Pause();
  }
  printer.printer().SetSpeed(0);
  return sent;
}

bool PrintPage(DeskPrinter& printer, HostClient& host, const RgbImage& page, PrintReport* report, std::string* error) {
  printer.Pause();
  board::Board& world = printer.printer().board();
  world.head_fpga().RecordBurntLines();
  // Cuts() is a running count: the value before the print is subtracted at the end to leave this
  // page's cuts.
  const uint32_t cuts = world.paper_path().Cuts();
  const vcpu::Nanos start = printer.printer().Now();
  // The limit counts from before the sending, so time spent there comes off the wait for the
  // print.
  const GiveUp over = Until(printer, start + kPageLimit);
  StatusChange busy, ready;
  bool printed = SendPagePromptly(printer, host, page, error);
  if (printed) {
    printer.Run();
    printed = host.AwaitPrinted(over, error);
  }
  if (printed && !printer.status().AwaitSpan(start, over, &busy, &ready)) {
    *error = "the printer's status never read busy and then ready";
    printed = false;
  }
  printer.Pause();
  if (printed) {
    // Both times are set only after a successful print; on failure they keep what the caller had,
    // while panels and cuts are filled in either way.
    report->printer_time = ready.at - busy.at;
    report->wall_seconds = std::chrono::duration<double>(ready.wall - busy.wall).count();
  }
  report->panels = 0;
  // A plane run without lines adds no panel.
  for (const auto& run : world.head_fpga().PlaneRuns()) report->panels += run.lines.empty() ? 0 : 1;
  report->cuts = world.paper_path().Cuts() - cuts;
  return printed;
}

}  // namespace photoprint
