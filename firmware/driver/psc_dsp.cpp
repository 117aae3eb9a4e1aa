/*
 * Modules are switched between power states through the two power and sleep controllers, and the
 * DSP is started and stopped through its own module. A transition follows a fixed order: wait
 * until the domain is idle, write the wanted state, issue the domain's command, then wait for the
 * domain and the module status. DspStart adds the boot address, the release from local reset and a
 * handshake in shared RAM. The waits share one time-out slot, so these functions must not overlap.
 */
#include <cstdint>

#include "firmware/driver/soc_services.h"
#include "firmware/driver/syscfg_regs.h"
#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"

namespace {

struct SPscRegs {
  uint32_t ulPtCmd;
  uint32_t ulPtStat;
  uint32_t ulMdStat0;
  uint32_t ulMdCtl0;
};

// The last two columns are module 0's registers; module n lies 4 * n bytes further.
const SPscRegs kPsc[2] = {
    {0x01C10120, 0x01C10128, 0x01C10800, 0x01C10A00},
    {0x01E27120, 0x01E27128, 0x01E27800, 0x01E27A00},
};

constexpr uint32_t kStateMask = 0x1F;
constexpr uint32_t kPowerSlot = 1;  // time-out slot of the power transitions and the DSP start
constexpr uint32_t kTransitionLimitMs = 500;

// The DSP: module 15 of controller 0, power domain 1.
constexpr uint32_t kDspMdCtl = 0x01C10A3C;
// Both addresses follow from controller 0's row: 0x01C10800 + 4 * 15 = 0x01C1083C, and likewise
// 0x01C10A3C.
constexpr uint32_t kDspMdStat = 0x01C1083C;
constexpr uint32_t kDspDomainBit = 1u << 1;
constexpr uint32_t kLocalResetReleased = 1u << 8;
constexpr uint32_t kDspStateMask = 0x3F;
constexpr uint32_t kEnable = 3;
// Boot addresses are cut to 1 KiB steps: 0xC0000123 becomes 0xC0000000.
constexpr uint32_t kBootAddressMask = ~0x3FFu;

// The handshake words in shared RAM.
constexpr uint32_t kDspRequest = 0x80013000;
constexpr uint32_t kDspReply = 0x80013002;
constexpr uint16_t kRequestStart = 0x8001;
constexpr uint32_t kHandshakeAttempts = 2;
constexpr uint32_t kHandshakeLimitMs = 2000;

// Polls until (register & mask) == want or the power slot runs out.
bool WaitRegister(uint32_t address, uint32_t mask, uint32_t want) {
  // The caller must have started the slot. The register is read before the slot is tested, so a
  // condition already met succeeds at once.
  while ((board::RegRead32(address) & mask) != want) {
    if (!IsTimeoutSlotRunning(kPowerSlot)) return false;
  }
  return true;
}

volatile uint16_t& SharedWord(uint32_t address) { return *board::BusPtr<volatile uint16_t>(address); }

bool Handshake() {
  SharedWord(kDspRequest) = kRequestStart;
  StartTimeoutSlot(kPowerSlot, kHandshakeLimitMs);
  while (IsTimeoutSlotRunning(kPowerSlot)) {
    // Read once, so both comparisons judge the same value while the DSP may be writing it.
    const uint16_t reply = SharedWord(kDspReply);
    if (reply == 1 || reply == 2) return true;
  }
  return false;
}

}  // namespace

int32_t PscSetModuleState(uint32_t controller, uint32_t module, uint32_t domain, uint32_t state) {
  if (controller > 1) return 0;
  const SPscRegs& psc = kPsc[controller];
  const uint32_t domain_bit = 1u << domain;
  const uint32_t mdstat = psc.ulMdStat0 + 4 * module;
  const uint32_t mdctl = psc.ulMdCtl0 + 4 * module;
  // One slot covers the waits below, so the whole transition has 500 ms rather than each step.
  StartTimeoutSlot(kPowerSlot, kTransitionLimitMs);
  if (!WaitRegister(psc.ulPtStat, domain_bit, 0)) return -1;
  // Checked after the domain is idle, as the status could still be changing before that.
  if ((board::RegRead32(mdstat) & kStateMask) == state) return 0;
  board::RegWrite32(mdctl, (board::RegRead32(mdctl) & ~kStateMask) | (state & kStateMask));
  board::RegWrite32(psc.ulPtCmd, domain_bit);
  if (!WaitRegister(psc.ulPtStat, domain_bit, 0)) return -1;
  return WaitRegister(mdstat, kStateMask, state & kStateMask) ? 0 : -1;
}

int32_t DspStart(uint32_t boot_address) {
  // Cleared before the start, so a reply left by an earlier run cannot pass for an answer.
  SharedWord(kDspRequest) = 0;
  SharedWord(kDspReply) = 0;

  UnlockSyscfg();
  board::RegWrite32(syscfg::kHost1Cfg,
                    (board::RegRead32(syscfg::kHost1Cfg) & ~kBootAddressMask) | (boot_address & kBootAddressMask));
  // Local reset held, next state enabled, then the domain's transition.
  board::RegWrite32(kDspMdCtl, (board::RegRead32(kDspMdCtl) & ~(kLocalResetReleased | 1u << 2)) | kEnable);
  board::RegWrite32(kPsc[0].ulPtCmd, kDspDomainBit);
  // Restarted before each of the two waits, unlike PscSetModuleState, so each has its own 500 ms.
  StartTimeoutSlot(kPowerSlot, kTransitionLimitMs);
  if (WaitRegister(kPsc[0].ulPtStat, kDspDomainBit, 0)) {
    StartTimeoutSlot(kPowerSlot, kTransitionLimitMs);
    // Out of local reset, the DSP runs from the boot address.
    if (WaitRegister(kDspMdStat, kDspStateMask, kEnable)) board::RegSetBits32(kDspMdCtl, kLocalResetReleased);
  }
  LockSyscfg();

  // A DSP that did not start fails the handshake.
  bool answered = false;
  // Each attempt writes the request again and waits up to 2 seconds, so a silent DSP holds the
  // caller for about 4 seconds.
  for (uint32_t attempt = 0; attempt < kHandshakeAttempts && !answered; ++attempt) answered = Handshake();
  SharedWord(kDspRequest) = 0;
  SharedWord(kDspReply) = 0;
  return answered ? 0 : -1;
}

int32_t DspStop() {
  // The module stays enabled; only its local reset is asserted, which halts the DSP until DspStart
  // releases it.
  board::RegClearBits32(kDspMdCtl, kLocalResetReleased);
  return 0;
}
