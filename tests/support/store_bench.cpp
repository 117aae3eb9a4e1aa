/*
 * Boots a board whose kernel runs a single task, which brings up drivers and firmware objects and
 * then polls for work. A test's job passes to it through `g_job` and `g_job_state`, and `g_built`
 * tells the test side when a start is complete. These globals outlive a board reset, so a bench
 * must first set them back. The power-cut sweep builds on this: it saves the flash and EEPROM
 * bytes, then repeats restore, restart, cut and check for the chosen cut points.
 */
#include "tests/support/store_bench.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "firmware/app/kernel_cfg.h"
#include "firmware/app/static_init.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/driver/time_base.h"

namespace fwtest {
namespace {

// `Run` sets kPosted and, when it ends, kNone; the task sets kRunning and kDone. A job broken off
// by a reset stays at kRunning, so the restarted task does not run it again.
enum class EJob { kNone, kPosted, kRunning, kDone };

// Outside firmware RAM: they survive the firmware's restarts.
std::function<void()> g_job;
std::atomic<EJob> g_job_state{EJob::kNone};
std::atomic<bool> g_built{false};

constexpr vcpu::Nanos kStartLimit = 120 * vcpu::kSecond;

void StoreBenchTask(VP_INT) {
  // Still true from the start before a reset, so it is cleared before the drivers and objects are
  // built again.
  g_built = false;
  vmsk_log(LOG_UPTO(LOG_INFO), LOG_UPTO(LOG_EMERG));
  HrTimerInit();
  OpenDrivers();
  RunStaticInitialisation();
  // As start-up does before anything uses them: the microsecond time base
  // runs and the EEPROM knows the firmware (else the next start formats
  // the error log).
  g_cUsTimeBase.InitUsTimer();
  g_cEepromMng.UpdateHeaderVersion();
  g_built = true;
  for (;;) {
    if (g_job_state == EJob::kPosted) {
      g_job_state = EJob::kRunning;
      g_job();
      g_job_state = EJob::kDone;
    }
    // Gives up the processor between polls; the task must not return, since later jobs need it.
    dly_tsk(1);
  }
}

const KernelTaskDef kStoreBenchTask = {1, StoreBenchTask, 13, 8192, true, 0};

// Keeps the firmware's kernel configuration except for the task table, so that none of the
// firmware's own tasks start beside the bench's.
KernelConfig StoreBenchConfig() {
  KernelConfig config = g_KernelConfig;
  config.tasks = &kStoreBenchTask;
  config.task_count = 1;
  return config;
}

const KernelConfig kConfig = StoreBenchConfig();

// The cut points of a sweep over `count` operations.
std::vector<uint32_t> CutPoints(uint32_t count, uint32_t max_cuts) {
  std::vector<uint32_t> points;
  if (count <= max_cuts) {
    for (uint32_t n = 0; n < count; ++n) points.push_back(n);
    return points;
  }
  // Spreads max_cuts - 2 points from 0 to count - 3, then adds the last two. With count 10 and
  // max_cuts 5 the loop gives 0, 3 and 7, and the result is 0, 3, 7, 8, 9.
  for (uint32_t i = 0; i + 2 < max_cuts; ++i) points.push_back(i * (count - 3) / (max_cuts - 3));
  points.push_back(count - 2);
  points.push_back(count - 1);
  return points;
}

struct SPersistent {
  std::vector<uint8_t> flash;
  std::vector<uint8_t> eeprom;
  std::vector<uint8_t> main_pcb;
};

std::vector<uint8_t> PartBytes(const board::MicrowireEeprom& part) {
  std::vector<uint8_t> bytes(part.size());
  for (uint32_t a = 0; a < bytes.size(); ++a) bytes[a] = part.Byte(a);
  return bytes;
}

void PutPartBytes(board::MicrowireEeprom& part, const std::vector<uint8_t>& bytes) {
  for (uint32_t a = 0; a < bytes.size(); ++a) part.SetByte(a, bytes[a]);
}

SPersistent Take(board::Board& b) {
  return {b.spi_flash().Contents(0, board::SpiNorFlash::kSize), PartBytes(b.eeproms().eeprom()),
          PartBytes(b.eeproms().main_pcb())};
}

// Changes only the parts, not what the running firmware holds in RAM, so a reboot has to follow
// before the next job.
void Put(board::Board& b, const SPersistent& state) {
  b.spi_flash().Load(0, state.flash);
  PutPartBytes(b.eeproms().eeprom(), state.eeprom);
  PutPartBytes(b.eeproms().main_pcb(), state.main_pcb);
}

// A running total, so callers take the difference of two readings. EEPROM writes do not count.
uint32_t FlashOperations(board::Board& b) { return b.spi_flash().Erases() + b.spi_flash().PagePrograms(); }

}  // namespace

// An earlier bench may have left `g_built` true, which would end the wait at once. A start that
// fails is not reported here: `g_built` stays false and `Run` then returns false.
StoreBench::StoreBench(board::BoardOptions options) {
  g_job_state = EJob::kNone;
  g_built = false;
  printer_ = std::make_unique<board::Printer>(kConfig, std::move(options));
  printer_->RunUntil([] { return g_built.load(); }, kStartLimit);
}

StoreBench::~StoreBench() = default;

bool StoreBench::Run(const std::function<void()>& job, vcpu::Nanos limit) {
  if (!g_built) return false;
  // The job is stored before the state says kPosted, because the task calls `g_job` as soon as it
  // sees that state.
  g_job = job;
  g_job_state = EJob::kPosted;
  const int boots = printer_->Boots();
  printer_->RunUntil([&] { return g_job_state == EJob::kDone || printer_->Boots() != boots; }, limit);
  const bool done = g_job_state == EJob::kDone && printer_->Boots() == boots;
  g_job_state = EJob::kNone;
  return done;
}

bool StoreBench::Reboot() {
  const int boots = printer_->Boots();
  board().RequestReset("the test restarts the board");
  return WaitForStart(boots);
}

bool StoreBench::WaitForStart(int boots_before) {
  return printer_->RunUntil([&] { return printer_->Boots() != boots_before && g_built; }, kStartLimit);
}

uint32_t SweepFlashCuts(StoreBench& bench, const std::function<void()>& operation,
                        const std::function<void(uint32_t cut)>& check, uint32_t max_cuts) {
  board::Board& b = bench.board();
  const SPersistent before = Take(b);
  const uint32_t first = FlashOperations(b);
  EXPECT_TRUE(bench.Run(operation));
  const uint32_t count = FlashOperations(b) - first;
  EXPECT_TRUE(bench.Run([&] { check(count); }));
  for (uint32_t cut : CutPoints(count, max_cuts)) {
    SCOPED_TRACE(testing::Message() << "power cut after " << cut << " of " << count << " flash operations");
    Put(b, before);
    if (!bench.Reboot()) {
      ADD_FAILURE() << "no restart";
      break;
    }
    // Armed only after the reboot, so that flash operations of the restart itself are not counted
    // towards the cut.
    b.spi_flash().CutPowerAfterOperations(cut);
    const int boots = bench.printer().Boots();
    // Each cut is below `count`, so the operation must not finish; the disarmed cut then shows
    // that the power did fail, not that the time ran out.
    EXPECT_FALSE(bench.Run(operation));
    EXPECT_FALSE(b.spi_flash().PowerCutArmed());
    // `Run` returns once the boot count changes, which can be before the firmware is built, hence
    // the wait against the count read before the job.
    if (!bench.WaitForStart(boots)) {
      ADD_FAILURE() << "no restart after the cut";
      break;
    }
    EXPECT_TRUE(bench.Run([&] { check(cut); }));
  }
  Put(b, before);
  EXPECT_TRUE(bench.Reboot()) << "no restart on the parts as they were";
  return count;
}

}  // namespace fwtest
