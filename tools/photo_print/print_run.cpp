#include "tools/photo_print/print_run.h"

#include <chrono>

namespace photoprint {
namespace {

// Virtual time the printer gets for its start-up and for a page.
constexpr vcpu::Nanos kStartUpLimit = 300 * vcpu::kSecond;
constexpr vcpu::Nanos kPageLimit = 7200 * vcpu::kSecond;

}  // namespace

bool StartUp(DeskPrinter& printer, HostClient& host, std::string* error) {
  const vcpu::Nanos end = printer.VirtualNow() + kStartUpLimit;
  const auto over = [&] { return printer.Halted() || printer.VirtualNow() > end; };
  printer.Run();
  return host.Open(over, error) && host.AwaitReady(over, error);
}

bool PrintPage(DeskPrinter& printer, HostClient& host, const RgbImage& page, PrintReport* report, std::string* error) {
  printer.Pause();
  board::Board& world = printer.printer().board();
  world.head_fpga().RecordBurntLines();
  const uint32_t cuts = world.paper_path().Cuts();
  const vcpu::Nanos start = printer.printer().Now();
  const auto wall_start = std::chrono::steady_clock::now();
  printer.Run();
  const auto over = [&] { return printer.Halted() || printer.VirtualNow() > start + kPageLimit; };
  const bool printed = host.SendPage(page, error) && host.AwaitPrinted(over, error);
  report->printer_time = printer.VirtualNow() - start;
  report->wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  printer.Pause();
  report->panels = 0;
  for (const auto& run : world.head_fpga().PlaneRuns()) report->panels += run.lines.empty() ? 0 : 1;
  report->cuts = world.paper_path().Cuts() - cuts;
  return printed;
}

}  // namespace photoprint
