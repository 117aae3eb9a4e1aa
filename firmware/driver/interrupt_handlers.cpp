/*
 * Acknowledges GPIO and PWM interrupts and passes them on to the print, feed and tick code. The
 * line tick can come from a GPIO input or from the PWM event. Both end in OnLineTick, but the PWM
 * event also ticks the feed stepper, which otherwise has a GPIO input of its own.
 */
#include "firmware/driver/interrupt_handlers.h"

#include "firmware/base/model.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/irq_mask.h"
#include "firmware/driver/print_ticks.h"
#include "firmware/driver/stepper.h"
#include "platform/cpu/bus.h"

namespace {

constexpr uint32_t kIntStat01 = 0x01E26034;
constexpr uint32_t kIntStat23 = 0x01E2605C;
constexpr uint32_t kLinePrintIrq = 1u << 2;  // GP0[2]
constexpr uint32_t kFeedStepIrq = 1u << 3;   // GP0[3]
constexpr uint32_t kLineTickIrq = 1u << 4;   // GP0[4]
constexpr uint32_t kEhrpwm1Etclr = 0x01F02038;
constexpr uint16_t kEtclrInt = 1u << 0;
constexpr uint32_t kUart0Iir = 0x01C42008;

void OnLineTick() {
  g_FeedPosition.OnStepTick();
  OnPrintLineTick();
}

}  // namespace

uint32_t AcknowledgeBankPair(uint32_t intstat) {
  DisableIrq();
  const uint32_t status = board::RegRead32(intstat);
  // Only the bits just read are written back, so an edge latched after the read stays pending for
  // the next entry.
  board::RegWrite32(intstat, status);
  EnableIrq();
  return status;
}

void IsrGpioBank01() {
  const uint32_t status = AcknowledgeBankPair(kIntStat01);
  // Several inputs may be pending in one entry, so each bit is tested on its own.
  if (status & kLinePrintIrq) OnLinePrintIrq();
  if (status & kFeedStepIrq) {
    g_StpFeed.OnStepTick();
    if constexpr (kHasSlitter) SecondFeedStepperTick();
  }
  if (status & kLineTickIrq) OnLineTick();
}

void IsrGpioBank23() { AcknowledgeBankPair(kIntStat23); }

// Raised only while PWM module 1 runs its event interrupt.
void IsrPwm1Event() {
  OnLineTick();
  g_StpFeed.OnStepTick();
  board::RegWrite16(kEhrpwm1Etclr, board::RegRead16(kEhrpwm1Etclr) | kEtclrInt);
}

// Reading the identification register acknowledges a transmitter-empty
// interrupt.
void IsrMspUart() { board::RegRead32(kUart0Iir); }
