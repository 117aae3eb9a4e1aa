/*
 * Drives and reads single GPIO pins by a flat number and arms edge interrupts on a fixed set of
 * inputs. Pin writes and trigger changes go to set or clear registers as a one-bit mask, so they
 * need no read of the current state. An interrupt arrives only when both the input's edge trigger
 * and its bank's enable bit are set.
 */
#include "firmware/base/model.h"
#include "firmware/driver/gpio_regs.h"
#include "firmware/driver/soc_services.h"
#include "platform/cpu/bus.h"

namespace {

// Covers bank pairs 0 to 3 with 32 pins each, which leaves out bank 8. Pin 37 is pair 1, bit 5.
constexpr uint32_t kPins = 128;

// A GPIO interrupt input: its pin's bank pair, bit and edge.
struct SIrqInput {
  uint32_t ulPair;
  // An odd bank sits in the upper half of its pair: GP7[11] is bit 16 + 11 = 27.
  uint32_t ulMask;
  bool bRising;
};

const SIrqInput kIrqInputs[] = {
    {0, 1u << 2, false},  // 1: GP0[2]
    {0, 1u << 3, false},  // 2: GP0[3]
    {0, 1u << 4, false},  // 3: GP0[4]
    {0, 1u << 15, true},  // 4: GP0[15]
#if !MODEL_5310
    {3, 1u << 27, false},  // 5: GP7[11]
#endif
};
constexpr uint32_t kIrqInputCount = sizeof kIrqInputs / sizeof kIrqInputs[0];

const SIrqInput* IrqInput(uint32_t input) {
  // Inputs count from 1, so 0 and numbers past the table give null, which arm and disarm ignore.
  return input >= 1 && input <= kIrqInputCount ? &kIrqInputs[input - 1] : nullptr;
}

bool HasBankIrq(uint32_t bank) { return bank == 0 || bank == 2 || bank == 7; }

}  // namespace

int32_t GpioSetPin(uint32_t pin) {
  if (pin >= kPins) return -1;
  board::RegWrite32(gpio::Reg(pin / 32, gpio::kSetData), 1u << (pin % 32));
  return 0;
}

int32_t GpioClearPin(uint32_t pin) {
  if (pin >= kPins) return -1;
  board::RegWrite32(gpio::Reg(pin / 32, gpio::kClrData), 1u << (pin % 32));
  return 0;
}

int32_t GpioReadPin(uint32_t pin, uint32_t* level) {
  if (pin >= kPins) return -1;
  *level = board::RegRead32(gpio::Reg(pin / 32, gpio::kInData)) >> (pin % 32) & 1;
  return 0;
}

void GpioIrqArm(uint32_t input) {
  const SIrqInput* in = IrqInput(input);
  if (in) board::RegWrite32(gpio::Reg(in->ulPair, in->bRising ? gpio::kSetRisTrig : gpio::kSetFalTrig), in->ulMask);
}

void GpioIrqDisarm(uint32_t input) {
  const SIrqInput* in = IrqInput(input);
  if (in) board::RegWrite32(gpio::Reg(in->ulPair, in->bRising ? gpio::kClrRisTrig : gpio::kClrFalTrig), in->ulMask);
}

void GpioBankIrqEnable(uint32_t bank) {
  if (HasBankIrq(bank)) board::RegSetBits32(gpio::kBinten, 1u << bank);
}

void GpioBankIrqDisable(uint32_t bank) {
  if (HasBankIrq(bank)) board::RegClearBits32(gpio::kBinten, 1u << bank);
}
