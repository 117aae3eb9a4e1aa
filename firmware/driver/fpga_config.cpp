#include "firmware/driver/hrtimer.h"
#include "firmware/driver/soc_services.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_RAM int32_t g_lFpgaConfigResult;

namespace {

// The FPGA's passive-serial lines on GPIO bank 0.
constexpr uint32_t kRequestPin = 11;   // out, active low
constexpr uint32_t kDataPin = 10;      // out
constexpr uint32_t kClockPin = 13;     // out
constexpr uint32_t kUserModePin = 12;  // out, held low while configuring
constexpr uint32_t kFinishedPin = 9;   // out, raised when configured
constexpr uint32_t kStatusPin = 14;    // in, high when ready to receive
constexpr uint32_t kConfDonePin = 15;  // in
constexpr uint32_t kInitDonePin = 8;   // in

constexpr uint32_t kConfigSlot = 6;
constexpr uint32_t kConfigLimitMs = 5000;

// The microsecond waits run on the processor's counter: the FPGA's own
// counter does not exist before the FPGA is configured.
void PauseUs(uint32_t us) { HrTimerWaitUs(us); }

void PutData(uint32_t bit) { bit ? GpioSetPin(kDataPin) : GpioClearPin(kDataPin); }

void PulseClock() {
  GpioSetPin(kClockPin);
  GpioClearPin(kClockPin);
}

bool WaitHigh(uint32_t pin) {
  uint32_t level = 0;
  while (GpioReadPin(pin, &level) == 0 && level == 0) {
    if (!IsTimeoutSlotRunning(kConfigSlot)) return false;
  }
  return true;
}

int32_t Load(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr) return -1;  // no image to send
  GpioSetPin(kRequestPin);
  GpioSetPin(kDataPin);
  GpioClearPin(kUserModePin);
  GpioClearPin(kClockPin);
  PauseUs(1000);
  StartTimeoutSlot(kConfigSlot, kConfigLimitMs);

  if (length > 0) PutData(bytes[0] & 1);
  GpioClearPin(kClockPin);
  GpioSetPin(kRequestPin);
  GpioClearPin(kRequestPin);
  PauseUs(1000);
  GpioSetPin(kRequestPin);
  if (!WaitHigh(kStatusPin)) {
    syslog(LOG_EMERG, "error1\n");
    return -1;
  }

  // Least significant bit first; the first bit is on the line already.
  const uint64_t bits = uint64_t{length} * 8;
  for (uint64_t i = 0; i < bits; ++i) {
    if (i > 0) PutData(bytes[i / 8] >> (i % 8) & 1);
    PulseClock();
  }
  GpioClearPin(kClockPin);
  GpioSetPin(kClockPin);
  GpioClearPin(kClockPin);
  if (!WaitHigh(kConfDonePin)) {
    syslog(LOG_EMERG, "error2\n");
    return -2;
  }

  PauseUs(5000);
  GpioSetPin(kUserModePin);
  if (!WaitHigh(kInitDonePin)) {
    syslog(LOG_EMERG, "error3\n");
    return -3;
  }
  PauseUs(1000);
  GpioSetPin(kFinishedPin);
  return 0;
}

}  // namespace

int32_t FpgaConfigure(const uint8_t* bytes, uint32_t length) {
  g_lFpgaConfigResult = Load(bytes, length);
  syslog(LOG_EMERG, g_lFpgaConfigResult == 0 ? "fpga ok\n" : "fpga error\n");
  return g_lFpgaConfigResult;
}
