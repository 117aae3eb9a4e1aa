/*
 * Runs the head FPGA block through 16-bit register and table writes. Most accesses go through
 * WriteOffset or ReadReg, which refuse addresses outside the block; the raw variants and the
 * strobe write go straight to the board driver. Mode and bank are written whole from their copies,
 * while the pulse and latch bits are changed by reading the register itself. SetControl2 has to
 * come before BuildLut, which takes the number of positions from the geometry copy. Initialize
 * sets the registers and clears the dot and 480-word tables.
 */
#include "firmware/mechanism/head_fpga.h"

#include "firmware/core/table_data.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/irq_mask.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CHeadFpga, g_cHeadFpga);

namespace {

// Registers (offsets in the block) and tables.
constexpr uint32_t kRegControl = 0x00;
constexpr uint32_t kRegGeometry = 0x02;
constexpr uint32_t kRegMode = 0x04;
constexpr uint32_t kRegPulse = 0x06;
constexpr uint32_t kRegBank = 0x08;
constexpr uint32_t kRegOffset = 0x0A;
constexpr uint32_t kRegLatch = 0x0C;
constexpr uint32_t kRegReserved0E = 0x0E;
constexpr uint32_t kRegPulseCount = 0x10;
constexpr uint32_t kRegPulsePeriod = 0x14;   // and 0x16
constexpr uint32_t kRegPulseOffTime = 0x18;  // and 0x1A
constexpr uint32_t kRegParams = 0x22;        // 0x22-0x28
constexpr uint32_t kRegDotsPerLine = 0x2A;
constexpr uint32_t kRegPlaneValue = 0x2C;
constexpr uint32_t kRegTiming = 0x30;  // and 0x32
constexpr uint32_t kRegLineValue = 0x34;
constexpr uint32_t kRegStrobe = 0x36;
constexpr uint32_t kDotTable = 0x10000;
constexpr uint32_t kTable480 = 0x20000;
constexpr uint32_t kTable266 = 0x30000;
constexpr uint32_t kLut = 0x40000;
constexpr uint32_t kTable480Words = 480;
constexpr uint32_t kTable266Words = 266;

constexpr uint16_t kControlInit = 0x0080;
// From a copy of 0: bits 0, 2, 3 clear and bit 1 set, then bits 5 and 8
// clear and bits 6 and 7 set.
constexpr uint16_t kModeInit = 0x00C2;
constexpr uint32_t kInitialCountA = 127;  // 128 x 8 = 1024 positions
constexpr uint32_t kInitialCountB = 7;
constexpr uint32_t kInitialParams[4] = {405, 0, 405, 0};

constexpr uint16_t kPulseStart = 1u << 0;
constexpr uint16_t kPulseModeFlag = 1u << 1;
constexpr uint16_t kPulseEnable = 1u << 2;
constexpr uint16_t kPulseOver = 1u << 3;
constexpr uint32_t kBankSelect = 1u << 0;
constexpr uint32_t kBankBit4 = 1u << 4;
constexpr uint16_t kLatchBit = 1u << 0;
constexpr uint16_t kStrobeEnable = 1u << 0;
constexpr uint32_t kOffsetMask = 0x1FFF;
constexpr uint32_t kTicksPerUs = 60;
constexpr uint32_t kLatchWaitUs = 10;

// The position table's items by head reading (10-12) and environment
// reading (13-14).
constexpr uint32_t kLutItems[5] = {10, 11, 12, 13, 14};
// A table entry holds the size in bits 0 to 6 and the sign in bit 7, so 127 is the largest shift
// it can carry.
constexpr int32_t kMaxDisplacement = 127;
constexpr uint16_t kNegative = 0x80;

}  // namespace

// The copies start from what the block holds now, except the strobe copy, which starts at 0.
CHeadFpga::CHeadFpga() : m_ulStrobeCopy(0), m_ausLut() {
  uint16_t value = 0;
  ReadReg(kBase + kRegGeometry, &value);
  m_ulGeometryCopy = value;
  ReadReg(kBase + kRegMode, &value);
  m_ulModeCopy = value;
  ReadReg(kBase + kRegPulse, &value);
  m_ulPulseCopy = value;
  ReadReg(kBase + kRegBank, &value);
  m_ulBankCopy = value;
  ReadReg(kBase + kRegOffset, &value);
  m_ulOffsetCopy = value;
}

// ---- register access ----

int32_t CHeadFpga::WriteReg(uint32_t address, uint32_t value) {
  // The lower bound also protects the subtraction below, which would wrap to a huge offset for an
  // address under kBase.
  if (address < kBase || address >= kLimit) return -2;
  BspFpgaHeadWrite(address - kBase, value & 0xFFFF);
  return 0;
}

int32_t CHeadFpga::ReadReg(uint32_t address, uint16_t* value) {
  if (address < kBase || address >= kLimit) return -2;
  BspFpgaHeadRead(address - kBase, value);
  return 0;
}

// The caller must keep the address inside the block, as nothing is checked before the base is
// subtracted.
int32_t CHeadFpga::WriteRegRaw(uint32_t address, uint32_t value) {
  return BspFpgaHeadWrite(address - kBase, value & 0xFFFF);
}

int32_t CHeadFpga::ReadRegRaw(uint32_t address, uint16_t* value) { return BspFpgaHeadRead(address - kBase, value); }

// Interrupts stay masked from the read to the write, so that a handler changing another bit of the
// same register in between is not undone.
int32_t CHeadFpga::Modify(uint32_t address, uint16_t set, uint16_t clear) {
  return ModifyWithIrqMasked([&](uint16_t* value) { return ReadReg(address, value); },
                             [&](uint16_t value) { return WriteReg(address, value); }, set, clear);
}

// The unchecked variants write whatever the read gave.
void CHeadFpga::ModifyRaw(uint32_t address, uint16_t set, uint16_t clear) {
  ModifyWithIrqMasked(
      [&](uint16_t* value) {
        ReadRegRaw(address, value);
        return 0;
      },
      [&](uint16_t value) { return WriteRegRaw(address, value); }, set, clear);
}

int32_t CHeadFpga::SetBits(uint32_t address, uint16_t mask) { return Modify(address, mask, 0); }
int32_t CHeadFpga::ClearBits(uint32_t address, uint16_t mask) { return Modify(address, 0, mask); }
void CHeadFpga::SetBitsRaw(uint32_t address, uint16_t mask) { ModifyRaw(address, mask, 0); }
void CHeadFpga::ClearBitsRaw(uint32_t address, uint16_t mask) { ModifyRaw(address, 0, mask); }

int32_t CHeadFpga::WriteOffset(uint32_t offset, uint32_t value) { return WriteReg(kBase + offset, value); }

// The low half goes first, and the high half is skipped if that fails. A value of 100000 (0x186A0)
// is written as 0x86A0 and then 0x0001.
int32_t CHeadFpga::WritePair(uint32_t low_offset, uint32_t value) {
  const int32_t result = WriteOffset(low_offset, value & 0xFFFF);
  return result != 0 ? result : WriteOffset(low_offset + 2, value >> 16);
}

// ---- start-up and tables ----

int32_t CHeadFpga::Initialize() {
  WriteOffset(kRegControl, kControlInit);
  SetControl2(kInitialCountA, kInitialCountB);
  m_ulModeCopy = kModeInit;
  WriteOffset(kRegMode, m_ulModeCopy);
  // The whole register is written before SetModeFlag, which reads it back and changes a single
  // bit.
  m_ulPulseCopy = 0;
  WriteOffset(kRegPulse, m_ulPulseCopy);
  SetModeFlag(0);
  WriteOffset(kRegReserved0E, 0);
  SetParams4(kInitialParams[0], kInitialParams[1], kInitialParams[2], kInitialParams[3]);
  SetPulsePeriod(0, 0);
  SetPulseCount(0);
  // Both banks of the dot table sit at the same addresses, so it is filled once on each side of
  // the toggle. The bank bits are cleared afterwards, which selects the same bank whichever one
  // was current at the start.
  FillDotTable(0);
  ToggleBank();
  FillDotTable(0);
  FillTable480(0);
  m_ulBankCopy &= ~(kBankSelect | kBankBit4);
  WriteOffset(kRegBank, m_ulBankCopy);
  SetDotsPerLine(kDots);
  return 0;
}

int32_t CHeadFpga::CopyTable(uint32_t source, uint32_t table, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) {
    uint16_t word = 0;
    // Offsets count bytes and the words are 16 bits wide, hence the factor of 2 on both sides.
    BspRead16(source + 2 * i, &word);
    const int32_t result = WriteOffset(table + 2 * i, word);
    if (result != 0) return result;
  }
  return 0;
}

int32_t CHeadFpga::FillTable(uint32_t table, uint32_t words, uint16_t value) {
  for (uint32_t i = 0; i < words; ++i) {
    const int32_t result = WriteOffset(table + 2 * i, value);
    if (result != 0) return result;
  }
  return 0;
}

int32_t CHeadFpga::WriteTable480(uint32_t source) { return CopyTable(source, kTable480, kTable480Words); }
int32_t CHeadFpga::WriteTable266(uint32_t source) { return CopyTable(source, kTable266, kTable266Words); }
int32_t CHeadFpga::FillTable480(uint16_t value) { return FillTable(kTable480, kTable480Words, value); }
int32_t CHeadFpga::FillTable266(uint16_t value) { return FillTable(kTable266, kTable266Words, value); }

int32_t CHeadFpga::WriteTable480Adjusted(uint32_t source, int32_t x, int32_t y) {
  for (uint32_t i = 0; i < kTable480Words; i += 2) {
    uint16_t p = 0, q = 0;
    BspRead16(source + 2 * i, &p);
    BspRead16(source + 2 * i + 2, &q);
    // Moves d from q to p, so the sum of a pair stays the same. With x = 110, y = 5 and the pair
    // (200, 100), d is 10 x 5 x 200 / 1000 = 10 and (210, 90) is written; x = 90 gives (190, 110),
    // and x = 100 changes nothing.
    int32_t d = static_cast<int16_t>((x - 100) * y * static_cast<int32_t>(p) / 1000);
    // Keeps q - d from going below 0, which would be written as a large 16-bit value.
    if (d > q) d = q;
    int32_t result = WriteOffset(kTable480 + 2 * i, static_cast<uint32_t>(p + d));
    if (result == 0) result = WriteOffset(kTable480 + 2 * i + 2, static_cast<uint32_t>(q - d));
    if (result != 0) return result;
  }
  return 0;
}

int32_t CHeadFpga::FillDotTable(uint16_t value) { return FillTable(kDotTable, kDots, value); }

int32_t CHeadFpga::ToggleBank() {
  m_ulBankCopy ^= kBankSelect;
  return WriteOffset(kRegBank, m_ulBankCopy);
}

// The line printer calls it around clearing the dot-table banks.
int32_t CHeadFpga::DotTableHook(uint32_t) { return 0; }

// ---- control registers ----

int32_t CHeadFpga::SetModeFlag(uint32_t flag) {
  if (flag > 1) return -2;
  // Changes the register and not m_ulPulseCopy, which is refreshed by GetPulseStatus.
  return flag ? SetBits(kBase + kRegPulse, kPulseModeFlag) : ClearBits(kBase + kRegPulse, kPulseModeFlag);
}

int32_t CHeadFpga::SetParams4(uint32_t p22, uint32_t p24, uint32_t p26, uint32_t p28) {
  const uint32_t values[4] = {p22, p24, p26, p28};
  int32_t result = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    // A failure does not end the loop: the remaining parameters are still written and the result
    // becomes -1.
    if (WriteOffset(kRegParams + 2 * i, values[i]) != 0) result = -1;
  }
  return result;
}

int32_t CHeadFpga::SetControl2(uint32_t a, uint32_t b) {
  // Packs a into bits 5 to 14 and b into bits 0 to 4: 127 and 7 give 0x0FE7. BuildLut unpacks the
  // same fields from the copy.
  m_ulGeometryCopy = (a & 0x3FF) << 5 | (b & 0x1F);
  return WriteOffset(kRegGeometry, m_ulGeometryCopy);
}

int32_t CHeadFpga::SetDotsPerLine(uint32_t dots) { return WriteOffset(kRegDotsPerLine, dots) != 0 ? -1 : 0; }
int32_t CHeadFpga::SetReg2C(uint32_t value) { return WriteOffset(kRegPlaneValue, value) != 0 ? -1 : 0; }

int32_t CHeadFpga::CalcTiming(uint32_t value) {
  // The product is formed in 32 bits before the division, so value must not exceed 4294967. A
  // value of 400 gives 20000.
  return WritePair(kRegTiming, static_cast<uint32_t>(value * 1000 / 20.0 + 0.5));
}

int32_t CHeadFpga::SetReg34(uint32_t value) { return WriteOffset(kRegLineValue, value); }

// Called from the line interrupts as well as from tasks: the copy changes by
// one store, and the register is written whole from it.
int32_t CHeadFpga::SetReg36Bit0(uint32_t on) {
  m_ulStrobeCopy = on == 1 ? (m_ulStrobeCopy | kStrobeEnable) : (m_ulStrobeCopy & ~kStrobeEnable);
  return BspFpgaHeadWrite(kRegStrobe, m_ulStrobeCopy);
}

// The block takes the offset when the latch bit rises; it has no answer to
// wait for.
int32_t CHeadFpga::WriteReg0AHandshake(uint32_t offset) {
  uint16_t current = 0;
  // Bits 13 to 15 are taken from the register and written back unchanged; only the low 13 bits
  // come from the caller.
  ReadReg(kBase + kRegOffset, &current);
  m_ulOffsetCopy = (current & ~kOffsetMask) | (offset & kOffsetMask);
  if (WriteOffset(kRegOffset, m_ulOffsetCopy) != 0) return -1;
  // The latch bit is left set at the end, so on the next call this write makes no edge. Clearing
  // it and setting it again below gives a rising edge after the new offset is in the register,
  // whatever the bit was before.
  if (SetBits(kBase + kRegLatch, kLatchBit) != 0) return -1;
  WaitUs(kLatchWaitUs);
  if (ClearBits(kBase + kRegLatch, kLatchBit) != 0) return -1;
  WaitUs(kLatchWaitUs);
  return SetBits(kBase + kRegLatch, kLatchBit) != 0 ? -1 : 0;
}

// ---- pulse generator ----

int32_t CHeadFpga::SetPulsePeriod(uint32_t period_us, uint32_t duty) {
  const uint32_t period = period_us * kTicksPerUs;
  const int32_t result = WritePair(kRegPulsePeriod, period);
  // The second pair holds the off time: 100 us at 30 percent is 6000 ticks, of which 4200 are off.
  // The duty must not exceed 100, or the unsigned difference wraps; at duty 0 the product fits 32
  // bits up to 715827 us.
  return result != 0 ? result : WritePair(kRegPulseOffTime, (100 - duty) * period / 100);
}

int32_t CHeadFpga::SetPulseCount(uint32_t count) { return WriteOffset(kRegPulseCount, count); }

int32_t CHeadFpga::StartPulses() {
  const uint32_t address = kBase + kRegPulse;
  int32_t result = SetBits(address, kPulseEnable);
  // Cleared first so that the following set is a real rising edge even if the bit was left high. A
  // failure at any point skips the remaining writes.
  if (result == 0) result = ClearBits(address, kPulseStart);
  if (result == 0) result = SetBits(address, kPulseStart);
  if (result == 0) result = ClearBits(address, kPulseStart);
  return result;
}

int32_t CHeadFpga::StopPulses() { return ClearBits(kBase + kRegPulse, kPulseEnable); }

int32_t CHeadFpga::GetPulseStatus(uint32_t* over) {
  uint16_t value = 0;
  const int32_t result = ReadReg(kBase + kRegPulse, &value);
  m_ulPulseCopy = value;
  *over = (value & kPulseOver) ? 1 : 0;
  return result;
}

// ---- position table ----

int32_t CHeadFpga::BuildLut(uint32_t set, uint32_t head, uint32_t environment) {
  uint32_t items[5] = {};
  for (uint32_t k = 0; k < 5; ++k) {
    // All addresses and coefficients are fetched before m_ausLut is touched, so a missing item
    // leaves the previous table in place.
    const int32_t result = GetTableItemAddress(set, kLutItems[k], &items[k]);
    if (result != 0) return result;
  }
  int16_t coefficients[5] = {};
  for (uint32_t k = 0; k < 5; ++k) {
    // The first three items are the curve for the head reading, the last two the line for the
    // environment reading.
    if (ReadTableItemEntry(items[k], k < 3 ? head : environment, &coefficients[k]) != 0) return -1;
  }
  const uint32_t a = m_ulGeometryCopy >> 5 & 0x3FF;
  const uint32_t b = m_ulGeometryCopy & 0x1F;
  // The index of the last position: a = 127 and b = 7 give 127 x 8 + 7 = 1023, the highest that
  // fits the table.
  const int32_t last = static_cast<int32_t>(a * (b + 1) + b);
  if (last >= static_cast<int32_t>(kLutEntries)) return -1;

  const double q2 = coefficients[0], q1 = coefficients[1], q0 = coefficients[2];
  const double r1 = coefficients[3], r0 = coefficients[4];
  for (int32_t i = 0; i <= last; ++i) {
    // The first and second order coefficients are in thousandths, the constants in whole
    // positions. With q1 = 100, q0 = 2 and the others 0, position 50 gets 5 + 2 = 7.
    const double y = (q2 / 1000) * i * i + (q1 / 1000) * i + q0 + (r1 / 1000) * i + r0;
    // The cast truncates towards zero, so half is added away from zero first: 2.5 becomes 3 and
    // -2.5 becomes -3.
    int32_t v = static_cast<int16_t>(static_cast<int32_t>(y < 0 ? y - 0.5 : y + 0.5));
    if (v > kMaxDisplacement) v = kMaxDisplacement;
    if (v < -kMaxDisplacement) v = -kMaxDisplacement;
    // The target position stays inside the table.
    if (i + v < 0) {
      // At position 3 a shift of -5 is cut to -3; at 1020 with last = 1023 a shift of 10 is cut to
      // 3.
      v = -i;
    } else if (i + v > last) {
      v = last - i;
    }
    // Sign and magnitude, not two's complement: 7 is stored as 0x07 and -7 as 0x87.
    m_ausLut[i] = static_cast<uint16_t>(v >= 0 ? v : kNegative | -v);
  }
  return UploadLut();
}

int32_t CHeadFpga::UploadLut() {
  // Sends all 1024 entries, however many positions the geometry has.
  for (uint32_t i = 0; i < kLutEntries; ++i) {
    const int32_t result = WriteOffset(kLut + 2 * i, m_ausLut[i]);
    if (result != 0) return result;
  }
  return 0;
}

int32_t CHeadFpga::ReadBackLut() {
  for (uint32_t i = 0; i < kLutEntries; ++i) {
    // The words are read and dropped, with no comparison against m_ausLut.
    uint16_t discarded = 0;
    const int32_t result = ReadReg(kBase + kLut + 2 * i, &discarded);
    if (result != 0) return result;
  }
  return 0;
}
