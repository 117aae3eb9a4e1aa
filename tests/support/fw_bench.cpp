#include "tests/support/fw_bench.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "firmware/app/kernel_cfg.h"
#include "firmware/app/static_init.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/hrtimer.h"

namespace fwtest {
namespace {

std::function<void()> g_body;
std::atomic<bool> g_started{false};
std::atomic<bool> g_body_given{false};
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
  while (!g_body_given) dly_tsk(1);  // the test sets conditions meanwhile
  g_body();
  g_done = true;
  for (;;) dly_tsk(1000);
}

const KernelTaskDef kBenchTask = {1, BenchTask, 13, 8192, true, 0};

}  // namespace

TaskBench::TaskBench(board::BoardOptions options) : config_(g_KernelConfig) {
  config_.tasks = &kBenchTask;
  config_.task_count = 1;
  g_started = false;
  g_body_given = false;
  g_done = false;
  printer_ = std::make_unique<board::Printer>(config_, std::move(options));
}

TaskBench::~TaskBench() = default;

bool TaskBench::Initialise() {
  return printer_->RunUntil([] { return g_started.load(); }, kStaticInitialisationLimit);
}

bool TaskBench::Run(std::function<void()> body, vcpu::Nanos limit) {
  Begin(std::move(body));
  Initialise();
  return printer_->RunUntil([] { return g_done.load(); }, limit);
}

void TaskBench::Begin(std::function<void()> body) {
  g_body = std::move(body);
  g_done = false;
  g_body_given = true;
}

BackgroundRun::BackgroundRun(board::Printer& printer, double speed) : printer_(printer) {
  printer_.SetSpeed(speed);
  thread_ = std::thread([this] {
    constexpr vcpu::Nanos kSlice = 10 * vcpu::kMilli;
    while (!stop_.load() && printer_.RunFor(kSlice)) {
    }
  });
}

BackgroundRun::~BackgroundRun() { Stop(); }

void BackgroundRun::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  printer_.SetSpeed(0);
}

bool TaskBench::RunMore(vcpu::Nanos limit) { return printer_->RunUntil([] { return g_done.load(); }, limit); }

bool TaskBench::Done() const { return g_done; }

std::unique_ptr<board::Printer> BootPrinter(board::BoardOptions options) {
  return std::make_unique<board::Printer>(g_KernelConfig, std::move(options));
}

std::string ConsoleText(board::Board& b) {
  std::string text;
  for (char c : b.Console()) {
    if (c != '\r') text += c;
  }
  return text;
}

std::string FreshStateDir() {
  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base ? base : "/tmp") + "/fwstate-XXXXXX";
  if (!mkdtemp(path.data())) return std::string();
  return path;
}

}  // namespace fwtest
