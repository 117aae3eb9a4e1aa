/*
 * Defines the board's port objects and reads, debounces and drives their bit fields. Each port
 * enters its register in the table of its class when it is constructed. Refresh latches the
 * registers of an input table and ReadLatched then takes one port's field from that copy, while
 * ReadOnce and ReadStable sample the hardware directly. Word outputs change their register by a
 * read-modify-write, Long outputs through the GPIO set and clear registers.
 */
#include "firmware/driver/io_port.h"

#include "firmware/driver/gpio_regs.h"
#include "firmware/driver/irq_mask.h"
#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"
#include "platform/cpu/cpu.h"
#include "platform/kernel/crt.h"

// The tables come before the ports: the port constructors register in them, and a table
// constructed later would wipe those entries.
FW_OBJECT(COutPortTableWord, g_OutPortTableWord);
FW_OBJECT(COutPortTableLong, g_OutPortTableLong);
FW_OBJECT(CInPortTableWord, g_InPortTableWord);
FW_OBJECT(CInPortTableLong, g_InPortTableLong);
FW_OBJECT(CInPortTableLong, g_InPortTableLong2);
FW_OBJECT(CInPortTableWord, g_InPortTableWord2);

FW_OBJECT(CInputPortWord, g_InHeadType);
FW_OBJECT(CInputPortWord, g_InHeadProllL);
FW_OBJECT(CInputPortWord, g_InHeadProllR);
FW_OBJECT(CInputPortWord, g_InCutterR);
FW_OBJECT(CInputPortWord, g_InCutterL);
FW_OBJECT(CInputPortWord, g_InRibEncSrc);
FW_OBJECT(CInputPortWord, g_InProllEnc);
#if !MODEL_5310
FW_OBJECT(CInputPortWord, g_InLeftSlitEnc);
FW_OBJECT(CInputPortWord, g_InRightSlitEnc);
FW_OBJECT(CInputPortWord, g_InLeftSlitPosi);
FW_OBJECT(CInputPortWord, g_InRightSlitPosi);
FW_OBJECT(CInputPortWord, g_InSlitPinchUp);
FW_OBJECT(CInputPortWord, g_InSlitPinchDown);
FW_OBJECT(CInputPortWord, g_InStartupOption);
#endif
FW_OBJECT(COutputPortWord, g_OutFan0);
FW_OBJECT(COutputPortWord, g_OutFan1);
FW_OBJECT(COutputPortWord, g_OutFan2);
FW_OBJECT(COutputPortWord, g_OutFan3);
FW_OBJECT(COutputPortWord, g_OutRibbonCrutch);
FW_OBJECT(COutputPortLong, g_OutMotorEnable);
FW_OBJECT(CInputPortLong, g_InGp0_2);
FW_OBJECT(CInputPortLong, g_InGp0_3);
FW_OBJECT(CInputPortLong, g_InGp0_4);
FW_OBJECT(COutputPortLong, g_OutGp0_5);
FW_OBJECT(COutputPortLong, g_OutGp0_6);
FW_OBJECT(COutputPortLong, g_OutGp0_7);
FW_OBJECT(CInputPortLong, g_InGp0_8);
FW_OBJECT(COutputPortLong, g_OutGp0_9);
FW_OBJECT(COutputPortLong, g_OutGp0_10);
FW_OBJECT(COutputPortLong, g_OutGp0_11);
FW_OBJECT(COutputPortLong, g_OutGp0_12);
FW_OBJECT(COutputPortLong, g_OutGp0_13);
FW_OBJECT(CInputPortLong, g_InGp0_14);
FW_OBJECT(CInputPortLong, g_InGp0_15);
FW_OBJECT(COutputPortLong, g_OutGp1_6);
FW_OBJECT(COutputPortLong, g_OutGp1_7);
FW_OBJECT(COutputPortLong, g_OutGp1_9);
FW_OBJECT(COutputPortLong, g_OutGp1_10);
FW_OBJECT(COutputPortLong, g_OutGp1_11);
FW_OBJECT(COutputPortLong, g_OutGp1_12);
FW_OBJECT(COutputPortLong, g_OutGp1_13);
FW_OBJECT(COutputPortLong, g_OutGp1_14);
FW_OBJECT(CInputPortLong, g_InFrontLockL);
FW_OBJECT(COutputPortLong, g_OutGp2_6);
FW_OBJECT(CInputPortLong, g_InFrontLockR);
FW_OBJECT(COutputPortLong, g_OutGp2_12);
FW_OBJECT(COutputPortLong, g_OutEepSelectMainPcb);
FW_OBJECT(COutputPortLong, g_OutEepSelectEeprom);
FW_OBJECT(COutputPortLong, g_OutPhotoSensorLed);
FW_OBJECT(COutputPortLong, g_OutGp6_1);
FW_OBJECT(CInputPortLong, g_InGp6_2);
FW_OBJECT(COutputPortLong, g_OutGp6_3);
FW_OBJECT(CInputPortLong, g_InGp6_4);
FW_OBJECT(COutputPortLong, g_OutBoardReset);
FW_OBJECT(COutputPortLong, g_OutPowerLed);
FW_OBJECT(COutputPortLong, g_OutGp6_7);
FW_OBJECT(COutputPortLong, g_OutErrorLed);
FW_OBJECT(COutputPortLong, g_OutGp6_9);
FW_OBJECT(COutputPortLong, g_OutGp6_10);
FW_OBJECT(COutputPortLong, g_OutGp6_11);
FW_OBJECT(COutputPortLong, g_OutGp6_12);
FW_OBJECT(CInputPortLong, g_InSwitch0);
FW_OBJECT(CInputPortLong, g_InSwitch1);
FW_OBJECT(CInputPortLong, g_InSwitch2);
FW_OBJECT(CInputPortLong, g_InSwitch3);
FW_OBJECT(COutputPortLong, g_OutGp8_1);
FW_OBJECT(CInputPortLong, g_InGp8_2);
FW_OBJECT(COutputPortLong, g_OutGp8_7);
FW_OBJECT(CInputPortLong, g_InGp8_10);
FW_OBJECT(COutputPortLong, g_OutHeadVoltage);
FW_OBJECT(COutputPortLong, g_OutGp8_12);
FW_OBJECT(CInputPortLong, g_InGp8_13);
FW_OBJECT(COutputPortLong, g_OutGp8_14);
FW_OBJECT(CInputPortLong, g_InGp8_15);

namespace {

constexpr unsigned kWord = 16;
constexpr unsigned kLong = 32;
// Marks a port that found its table full. Such an input can still be debounced, but ReadLatched
// returns -1.
constexpr uint32_t kNoEntry = 0xFFFFFFFF;

// Debounce times on the millisecond tick: an input still changing after
// the give-up time is reported; a pause in reading longer than the forget
// time starts the next read afresh; the later samples follow at once.
constexpr uint32_t kGiveUpMs = 2;
constexpr uint32_t kForgetMs = 1;
constexpr uint32_t kSampleSpacingMs = 0;

constexpr uint32_t kLatchAttempts = 5;

uint32_t WidthMask(unsigned width) { return width == kWord ? 0xFFFF : 0xFFFFFFFF; }

uint32_t ReadRegister(uint32_t address, unsigned width) {
  return width == kWord ? board::RegRead16(address) : board::RegRead32(address);
}

// The field of `mask` in `value`, shifted down to bit 0; false when the
// mask has no bit within the register width.
bool Extract(uint32_t value, uint32_t mask, unsigned width, uint32_t* field) {
  mask &= WidthMask(width);
  if (mask == 0) return false;
  // The count of trailing zeros is undefined for 0, hence the test above. Mask 0x0030 gives shift
  // 4, so a register value of 0x0025 yields field 2.
  const unsigned shift = static_cast<unsigned>(__builtin_ctz(mask));
  *field = (value & mask) >> shift;
  return true;
}

uint32_t EntryIndex(int32_t registered) { return registered < 0 ? kNoEntry : static_cast<uint32_t>(registered); }

// The set and clear registers of a GPIO output-data register.
uint32_t SetRegister(uint32_t out_data) { return out_data - gpio::kOutData + gpio::kSetData; }
// The address must be that of an output-data register: offset 0x04 becomes 0x0C. From input data
// at 0x10 the same sum would land on 0x18, the rising-trigger clear register.
uint32_t ClearRegister(uint32_t out_data) { return out_data - gpio::kOutData + gpio::kClrData; }

}  // namespace

// ---- port tables ----

CPortTable::CPortTable() : m_asEntries() {}

// Finds or adds the entry in one pass. Entries fill from the front and are not removed, so
// reaching a free one proves that the address is not further on.
int32_t CPortTable::Register(uint32_t address, uint32_t mask) {
  for (uint32_t i = 0; i < kEntries; ++i) {
    SPortTableEntry& entry = m_asEntries[i];
    if (entry.ulRegister == 0) {
      entry.ulRegister = address;
      entry.ulMask = mask;
      return static_cast<int32_t>(i);
    }
    if (entry.ulRegister == address) {
      // Ports on the same register share one entry, so Latch samples it for all of them together.
      entry.ulMask |= mask;
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// ---- input ports ----

CInputPort::CInputPort(uint32_t address, uint32_t mask, CPortTable& table)
    : m_ulChanging(0),
      m_ulChangeStart(0),
      m_ulGiveUpMs(kGiveUpMs),
      m_ulLastRead(0),
      m_ulForgetMs(kForgetMs),
      m_ulSpacingMs(kSampleSpacingMs),
      m_ulRegister(address),
      m_ulMask(mask),
      m_ulIndex(EntryIndex(table.Register(address, mask))) {}

// The base versions report success without writing a value; the Word and Long classes override all
// four.
int32_t CInputPort::ReadLatched(uint32_t*) { return 0; }
int32_t CInputPort::ReadOnce(uint32_t*) { return 0; }
int32_t CInputPort::ReadStable(uint32_t*) { return 0; }
int32_t CInputPort::Refresh() { return 0; }

// Keeps its state between calls instead of waiting for the input to settle: the first mismatch
// starts the give-up time, and later ones return 1 until it has run out. Giving up clears that
// state, so a further mismatch starts a new period.
int32_t CInputPort::Debounce(unsigned width, uint32_t* value) {
  const uint32_t now = g_cMsTimeBase.GetTickMs();
  // Without this, the start time of an abandoned read would make the next mismatch give up at
  // once. Reads at ticks 10 and 11 belong together; with reads at 10 and 12 the second starts
  // afresh.
  if (now - m_ulLastRead > m_ulForgetMs) m_ulChanging = 0;
  m_ulLastRead = now;

  // Four samples, the second at once, the third and fourth spaced.
  const uint32_t first = ReadRegister(m_ulRegister, width) & m_ulMask;
  bool stable = (ReadRegister(m_ulRegister, width) & m_ulMask) == first;
  for (int i = 0; i < 2 && stable; ++i) {
    WaitMs(m_ulSpacingMs);
    stable = (ReadRegister(m_ulRegister, width) & m_ulMask) == first;
  }

  if (stable) {
    m_ulChanging = 0;
    // A mask without a bit in the register makes each masked sample 0 and therefore stable, so
    // that case ends here with -2 and the value is left alone.
    return Extract(first, m_ulMask, width, value) ? 0 : -2;
  }
  if (m_ulChanging == 0) {
    m_ulChanging = 1;
    m_ulChangeStart = now;
    return 1;
  }
  // The limit itself still counts as changing: with a start at tick 100 and a limit of 2, a
  // mismatch at 102 returns 1 and one at 103 returns -1.
  if (now - m_ulChangeStart > m_ulGiveUpMs) {
    m_ulChanging = 0;
    return -1;
  }
  return 1;
}

// Drops a give-up time left over from earlier ReadOnce calls, so this read gets the full time. The
// loop needs a running millisecond tick, since an input that keeps changing is given up only by
// elapsed time. ReadOnce is virtual and brings in the register width of the derived class.
int32_t CInputPort::ReadUntilSettled(uint32_t* value) {
  m_ulChanging = 0;
  int32_t result;
  do {
    result = ReadOnce(value);
  } while (result == 1);
  m_ulChanging = 0;
  return result;
}

// Stops at the first register that does not settle. That one and those after it keep their
// previous latched value, while the entries before it already hold new ones.
int32_t CInputPort::Latch(CPortTable& table, unsigned width) {
  for (uint32_t i = 0; i < CPortTable::kEntries; ++i) {
    SPortTableEntry& entry = table.Entry(i);
    if (entry.ulRegister == 0) break;
    bool latched = false;
    for (uint32_t attempt = 0; attempt < kLatchAttempts && !latched; ++attempt) {
      const uint32_t first = ReadRegister(entry.ulRegister, width);
      const uint32_t second = ReadRegister(entry.ulRegister, width);
      const uint32_t third = ReadRegister(entry.ulRegister, width);
      // The whole register is compared, not just the bits in the entry's mask, so a changing bit
      // that no port uses also costs attempts.
      if (second == first && third == first) {
        entry.ulLatched = first;
        latched = true;
      }
    }
    if (!latched) return -1;
  }
  return 0;
}

// Touches no hardware. Until a Refresh has latched the register, the field comes from the zero the
// table was built with.
int32_t CInputPort::LatchedField(CPortTable& table, unsigned width, uint32_t* value) const {
  if (m_ulIndex == kNoEntry) return -1;
  return Extract(table.Entry(m_ulIndex).ulLatched, m_ulMask, width, value) ? 0 : -1;
}

CInputPortWord::CInputPortWord(uint32_t address, uint32_t mask) : CInputPort(address, mask, g_InPortTableWord) {}
int32_t CInputPortWord::ReadLatched(uint32_t* value) { return LatchedField(g_InPortTableWord, kWord, value); }
int32_t CInputPortWord::ReadOnce(uint32_t* value) { return Debounce(kWord, value); }
int32_t CInputPortWord::ReadStable(uint32_t* value) { return ReadUntilSettled(value); }
// Works on the shared table, not on this port alone, so one call on any Word input refreshes the
// registers of the others too.
int32_t CInputPortWord::Refresh() { return Latch(g_InPortTableWord, kWord); }

CInputPortLong::CInputPortLong(uint32_t address, uint32_t mask) : CInputPort(address, mask, g_InPortTableLong) {}
int32_t CInputPortLong::ReadLatched(uint32_t* value) { return LatchedField(g_InPortTableLong, kLong, value); }
int32_t CInputPortLong::ReadOnce(uint32_t* value) { return Debounce(kLong, value); }
int32_t CInputPortLong::ReadStable(uint32_t* value) { return ReadUntilSettled(value); }
int32_t CInputPortLong::Refresh() { return Latch(g_InPortTableLong, kLong); }

// ---- output ports ----

COutputPort::COutputPort(uint32_t address, uint32_t mask, CPortTable& table)
    : m_ulRegister(address), m_ulMask(mask), m_ulIndex(EntryIndex(table.Register(address, mask))) {}

int32_t COutputPort::On() { return 0; }
int32_t COutputPort::Off() { return 0; }
int32_t COutputPort::Write(uint32_t) { return 0; }

bool COutputPort::Place(uint32_t value, unsigned width, uint32_t* bits) const {
  const uint32_t mask = m_ulMask & WidthMask(width);
  if (mask == 0) return false;
  *bits = (value << __builtin_ctz(mask)) & mask;
  return true;
}

COutputPortWord::COutputPortWord(uint32_t address, uint32_t mask) : COutputPort(address, mask, g_OutPortTableWord) {}

void COutputPortWord::Modify(uint32_t bits) {
  // Masked, so that no handler or task switch falls between the read and
  // the write; a caller that had interrupts masked keeps them masked.
  const bool was_masked = CpuIrqMasked();
  DisableIrq();
  const uint16_t value = board::RegRead16(m_ulRegister);
  // The new bits are ORed in as they are, so callers must keep them within the mask, as On and
  // Place do.
  board::RegWrite16(m_ulRegister, static_cast<uint16_t>((value & ~m_ulMask) | bits));
  if (!was_masked) EnableIrq();
}

int32_t COutputPortWord::On() {
  Modify(m_ulMask & 0xFFFF);
  return 0;
}

int32_t COutputPortWord::Off() {
  Modify(0);
  return 0;
}

int32_t COutputPortWord::Write(uint32_t value) {
  uint32_t bits = 0;
  if (!Place(value, kWord, &bits)) return -1;
  Modify(bits);
  return 0;
}

COutputPortLong::COutputPortLong(uint32_t address, uint32_t mask) : COutputPort(address, mask, g_OutPortTableLong) {}

int32_t COutputPortLong::On() {
  // Zero bits in this write change nothing, so no read of the register is needed.
  board::RegWrite32(SetRegister(m_ulRegister), m_ulMask);
  return 0;
}

int32_t COutputPortLong::Off() {
  board::RegWrite32(ClearRegister(m_ulRegister), m_ulMask);
  return 0;
}

int32_t COutputPortLong::Write(uint32_t value) {
  uint32_t bits = 0;
  if (!Place(value, kLong, &bits)) return -1;
  // Ones are set before zeros are cleared, so a field of several bits passes through the OR of its
  // old and new values: going from 01 to 10 it is briefly 11.
  board::RegWrite32(SetRegister(m_ulRegister), bits);
  board::RegWrite32(ClearRegister(m_ulRegister), m_ulMask & ~bits);
  return 0;
}
