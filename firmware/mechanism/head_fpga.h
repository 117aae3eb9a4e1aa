// The head FPGA block at 0x64010000-0x6405FFFF: its control registers, the
// dot, 480-word, 266-word and position tables, and the pulse generator that
// warms the head. One object owns the block and keeps copies of the
// registers it changes bit by bit.
#pragma once

#include <cstdint>

class CHeadFpga {
 public:
  static constexpr uint32_t kBase = 0x64010000;
  static constexpr uint32_t kLimit = 0x64060000;  // first address past the block
  static constexpr uint32_t kLutEntries = 1024;
  static constexpr uint32_t kDots = 1920;

  // Reads registers 0x02, 0x04, 0x06, 0x08 and 0x0A into their copies.
  CHeadFpga();

  // ---- register access (full addresses) ----
  // 0, or -2 outside the block (nothing written or read).
  int32_t WriteReg(uint32_t address, uint32_t value);
  int32_t ReadReg(uint32_t address, uint16_t* value);
  // Without the range check: the board driver's result.
  int32_t WriteRegRaw(uint32_t address, uint32_t value);
  int32_t ReadRegRaw(uint32_t address, uint16_t* value);
  // Read, change, write with interrupts masked.
  int32_t SetBits(uint32_t address, uint16_t mask);
  int32_t ClearBits(uint32_t address, uint16_t mask);
  void SetBitsRaw(uint32_t address, uint16_t mask);
  void ClearBitsRaw(uint32_t address, uint16_t mask);

  // ---- start-up and tables ----
  int32_t Initialize();
  // Table loads from a bus address (16-bit reads); each stops at the first
  // failed write and returns its result.
  int32_t WriteTable480(uint32_t source);
  int32_t WriteTable266(uint32_t source);
  int32_t FillTable480(uint16_t value);
  int32_t FillTable266(uint16_t value);
  // Groups of four words, each pair (p, q) written as (p + d, q - d) with
  // d = (x - 100) x y x p / 1000, d at most q.
  int32_t WriteTable480Adjusted(uint32_t source, int32_t x, int32_t y);
  // The current bank of the dot table.
  int32_t FillDotTable(uint16_t value);
  int32_t ToggleBank();
  int32_t DotTableHook(uint32_t value);

  // ---- control registers ----
  // Register 0x06 bit 1; -2 for a flag above 1.
  int32_t SetModeFlag(uint32_t flag);
  int32_t SetParams4(uint32_t p22, uint32_t p24, uint32_t p26, uint32_t p28);
  int32_t SetControl2(uint32_t a, uint32_t b);
  int32_t SetDotsPerLine(uint32_t dots);
  int32_t SetReg2C(uint32_t value);
  // Registers 0x30/0x32 := value x 50 (the line time in 20 ns units).
  int32_t CalcTiming(uint32_t value);
  int32_t SetReg34(uint32_t value);
  // Register 0x36 bit 0 := (on == 1); the line interrupts call it too.
  int32_t SetReg36Bit0(uint32_t on);
  // Register 0x0A bits 12-0 := offset, then the latch pulses on 0x0C.
  int32_t WriteReg0AHandshake(uint32_t offset);

  // ---- pulse generator ----
  // Period in microseconds, duty in percent.
  int32_t SetPulsePeriod(uint32_t period_us, uint32_t duty);
  int32_t SetPulseCount(uint32_t count);
  int32_t StartPulses();
  int32_t StopPulses();
  // over := 1 once the burst has run out.
  int32_t GetPulseStatus(uint32_t* over);

  // ---- position table ----
  // Builds the table from items 10-14 of TABLE set `set` at head reading
  // `head` and environment reading `environment`, then uploads it. -1 and
  // nothing written for a geometry beyond 1024 positions or an item read
  // outside the table mirror; a missing item's failure.
  int32_t BuildLut(uint32_t set, uint32_t head, uint32_t environment);
  int32_t UploadLut();
  int32_t ReadBackLut();

 private:
  int32_t Modify(uint32_t address, uint16_t set, uint16_t clear);
  void ModifyRaw(uint32_t address, uint16_t set, uint16_t clear);
  int32_t WriteOffset(uint32_t offset, uint32_t value);
  int32_t WritePair(uint32_t low_offset, uint32_t value);
  int32_t CopyTable(uint32_t source, uint32_t table, uint32_t words);
  int32_t FillTable(uint32_t table, uint32_t words, uint16_t value);

  uint32_t m_ulGeometryCopy;  // register 0x02
  uint32_t m_ulModeCopy;      // register 0x04
  uint32_t m_ulPulseCopy;     // register 0x06
  uint32_t m_ulBankCopy;      // register 0x08
  uint32_t m_ulOffsetCopy;    // register 0x0A
  uint32_t m_ulStrobeCopy;    // register 0x36
  uint16_t m_ausLut[kLutEntries];
};

extern CHeadFpga& g_cHeadFpga;
