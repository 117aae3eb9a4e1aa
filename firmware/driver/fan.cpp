/*
 * Switches on/off devices through an output port and remembers whether each is off, running or
 * resting. On goes through the virtual DriveOn, which lets the counted fans stamp the start of a
 * run. Tick compares that stamp with the millisecond tick to force a rest and later to end it. On
 * and Off change the state after the port call has returned 0.
 */
#include "firmware/driver/fan.h"

#include "firmware/driver/io_port.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CFanCnt, g_HeadFan1);
FW_OBJECT(CFanCnt, g_HeadFan2);
FW_OBJECT(CFanCnt, g_IntakeFan);
FW_OBJECT(CFanCnt, g_StepperFan);
FW_OBJECT(CFanCrutch, g_RibbonCrutch);

namespace {

constexpr uint32_t kMaxRunMs = 600 * 1000;
constexpr uint32_t kRestMs = 60 * 1000;

}  // namespace

CFanCrutch::CFanCrutch(COutputPort* port, uint32_t inverted)
    : m_ulUnused{0, 0}, m_ulInverted(inverted), m_ulState(kFanOff), m_pcPort(port) {
  Off();
}

int32_t CFanCrutch::DriveRunning() { return m_ulInverted == 1 ? m_pcPort->Off() : m_pcPort->On(); }
int32_t CFanCrutch::DriveStopped() { return m_ulInverted == 1 ? m_pcPort->On() : m_pcPort->Off(); }

int32_t CFanCrutch::DriveOn() { return DriveRunning(); }

int32_t CFanCrutch::On() {
  const int32_t result = DriveOn();
  if (result == 0) m_ulState = kFanRunning;
  return result;
}

int32_t CFanCrutch::Off() {
  const int32_t result = DriveStopped();
  if (result == 0) m_ulState = kFanOff;
  return result;
}

int32_t CFanCrutch::GetState(uint32_t* state) const {
  *state = m_ulState;
  return 0;
}

// A running fan keeps the start of its run.
int32_t CFanCnt::DriveOn() {
  if (m_ulState == kFanRunning) return 0;
  m_ulStartMs = g_cMsTimeBase.GetTickMs();
  return DriveRunning();
}

int32_t CFanCnt::Tick() {
  const uint32_t now = g_cMsTimeBase.GetTickMs();
  // The unsigned difference stays right when the tick wraps: start 0xFFFFFFF0 and now 0x10 give 32
  // ms. Once the limit is passed, the same stamp times the rest.
  if (m_ulState == kFanRunning && now - m_ulStartMs > kMaxRunMs) {
    m_ulStartMs = now;
    const int32_t result = DriveStopped();
    m_ulState = kFanResting;
    return result;
  }
  // A rest ends in the off state, so the fan stays still until the next On.
  if (m_ulState == kFanResting && now - m_ulStartMs > kRestMs) return Off();
  return 0;
}
