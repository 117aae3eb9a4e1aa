/*
 * Runs test code as a kernel task on the simulated board, or boots the whole firmware there. The
 * bench's one task does the early start-up, then waits for bodies, while the test runs virtual
 * time until the flags it watches are set. Those flags and the body are shared by the whole
 * program, so two benches must not be in use at once. The option builders stack: erased parts,
 * then a state folder, then a copy of a prepared board.
 */
#include "tests/support/fw_bench.h"

#include <atomic>
#include <chrono>
#include <filesystem>

#include "firmware/app/kernel_cfg.h"
#include "firmware/app/static_init.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/hrtimer.h"
#include "tests/support/temp_dirs.h"

namespace fwtest {

// The build's formatted board, made by make_formatted_board.
std::string FormattedBoardDir();
std::string PaperSetBoardDir();
std::string NewPrinterDir();

namespace {

// Not atomic itself: the task reads it only after it has seen g_bodies_given change.
std::function<void()> g_body;
std::atomic<bool> g_started{false};
std::atomic<uint32_t> g_bodies_given{0};
std::atomic<bool> g_done{false};

// Formatting fresh EEPROM parts makes the static initialisation take
// seconds of virtual time.
constexpr vcpu::Nanos kStaticInitialisationLimit = 60 * vcpu::kSecond;

void BenchTask(VP_INT) {
  vmsk_log(LOG_UPTO(LOG_INFO), LOG_UPTO(LOG_EMERG));
  // As the start-up task: the counter and the bus windows before the
  // objects; the low-level drivers are left for the tests to open.
  HrTimerInit();
  FillBoardWindows();
  RunStaticInitialisation();
  g_started = true;
  // Each body given runs once; after a board reset the last one runs again.
  for (uint32_t run = 0;;) {
    while (g_bodies_given == run) dly_tsk(1);  // the test sets conditions meanwhile
    // After a reset the task starts with run at 0 while the count stays, say at 2, so the wait
    // ends at once and the body still held in g_body runs.
    run = g_bodies_given;
    g_body();
    g_done = true;
  }
}

const KernelTaskDef kBenchTask = {1, BenchTask, 13, 8192, true, 0};

}  // namespace

TaskBench::TaskBench(board::BoardOptions options) : config_(g_KernelConfig) {
  config_.tasks = &kBenchTask;
  config_.task_count = 1;
  // Cleared before the new printer exists: a g_started left true by an earlier bench would end
  // Initialise before the start-up had run.
  g_started = false;
  g_bodies_given = 0;
  g_done = false;
  printer_ = std::make_unique<board::Printer>(config_, std::move(options));
}

TaskBench::~TaskBench() = default;

bool TaskBench::Initialise() {
  return printer_->RunUntil([] { return g_started.load(); }, kStaticInitialisationLimit);
}

bool TaskBench::Run(std::function<void()> body, vcpu::Nanos limit) {
  Begin(std::move(body));
  // The limit covers the body alone, as the static initialisation has its own. For later bodies
  // g_started is already true.
  return Initialise() && printer_->RunUntil([] { return g_done.load(); }, limit);
}

void TaskBench::Begin(std::function<void()> body) {
  g_body = std::move(body);
  // Cleared before the count goes up; the other way round, a body that ended quickly could have
  // its g_done wiped out.
  g_done = false;
  ++g_bodies_given;
}

BackgroundRun::BackgroundRun(board::Printer& printer, double speed) : printer_(printer) {
  printer_.SetSpeed(speed);
  thread_ = std::thread([this] {
    // The stop flag is looked at between slices, so Stop waits for the current one to end: at
    // speed 20 a slice takes about 0.5 ms of wall time.
    constexpr vcpu::Nanos kSlice = 10 * vcpu::kMilli;
    while (!stop_.load() && printer_.RunFor(kSlice)) {
    }
  });
}

BackgroundRun::~BackgroundRun() { Stop(); }

void BackgroundRun::Stop() {
  stop_ = true;
  // Stop may be called by the test and again by the destructor; the second call finds nothing to
  // join.
  if (thread_.joinable()) thread_.join();
  // Follows the join, when the thread no longer runs the printer.
  printer_.SetSpeed(0);
}

bool TaskBench::RunMore(vcpu::Nanos limit) {
  return printer_->RunUntil([] { return g_done.load(); }, limit);
}

bool TaskBench::Done() const { return g_done; }

std::unique_ptr<board::Printer> BootPrinter(board::BoardOptions options) {
  return std::make_unique<board::Printer>(g_KernelConfig, std::move(options));
}

std::unique_ptr<board::Printer> BootPublishedOn(const std::string& dir, const std::string& bus_dir) {
  board::BoardOptions options;
  options.model = BuildModel();
  options.state_dir = dir;
  options.publish_usb = true;
  options.usb_bus_dir = bus_dir;
  return BootPrinter(std::move(options));
}

bool RunUntilFromCable(board::Printer& printer, const std::function<bool()>& done, int timeout_ms, vcpu::Nanos slice) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    // Asks once more before giving up, since the last slice or the cable's side may have met the
    // condition meanwhile.
    if (std::chrono::steady_clock::now() >= deadline || !printer.RunFor(slice)) return done();
  }
  return true;
}

std::string ConsoleText(board::Board& b) {
  std::string text;
  for (char c : b.Console()) {
    if (c != '\r') text += c;
  }
  return text;
}

board::BoardOptions ErasedBoardOptions() {
  board::BoardOptions options;
  options.model = BuildModel();
  options.keep_histories = true;
  return options;
}

board::BoardOptions FirstStartOptions() {
  board::BoardOptions options = ErasedBoardOptions();
  options.state_dir = testsupport::MakeTempDir("fwstate");
  return options;
}

board::BoardOptions BenchOptions() {
  board::BoardOptions options = FirstStartOptions();
  // Each test works on its own copy, so what its firmware writes does not reach the prepared board
  // that other tests start from.
  std::filesystem::copy(FormattedBoardDir(), options.state_dir, std::filesystem::copy_options::recursive);
  return options;
}

board::BoardOptions PaperSetOptions() {
  board::BoardOptions options = FirstStartOptions();
  std::filesystem::copy(PaperSetBoardDir(), options.state_dir, std::filesystem::copy_options::recursive);
  return options;
}

board::BoardOptions NewPrinterOptions() {
  board::BoardOptions options = FirstStartOptions();
  std::filesystem::copy(NewPrinterDir(), options.state_dir, std::filesystem::copy_options::recursive);
  return options;
}

}  // namespace fwtest
