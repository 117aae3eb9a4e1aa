// The page area in SDRAM from 0xC0800000, in two banks: a Print Command
// reserves one bank for a page (two as one run for a page too long for
// one), an Update Command one for a download. Each bank keeps one state
// word: the owner in the high byte, the state in the low byte.
#pragma once

#include <cstdint>

constexpr uint32_t kPageBanks = 2;
constexpr uint32_t kPageBankBytes = 0x3200000;
constexpr uint32_t kPageAreaAddress = 0xC0800000;

// Low bytes of a bank's state word.
constexpr uint16_t kBankFree = 0x00;
constexpr uint16_t kBankReserved = 0x01;  // data is arriving
constexpr uint16_t kBankComplete = 0x02;
constexpr uint16_t kBankHolding = 0x03;  // complete, the page waits for a partner
constexpr uint16_t kBankPrinting = 0x12;

// Owners.
constexpr uint32_t kBankOwnerPage = 0x100;
constexpr uint32_t kBankOwnerDownload = 0x400;

class CPageBufferMng {
 public:
  CPageBufferMng();

  // The first run of `count` free banks, bank 0 tried first: 0 and the
  // run's first bank and its offset; -1 with both outs -1 when none.
  int32_t Reserve(uint32_t owner, uint32_t count, int32_t* bank, int32_t* offset);
  int32_t FindFree(uint32_t count, int32_t* bank, int32_t* offset);
  // The run from `bank` to complete (holding 0) or complete and holding;
  // only from reserved, holding or printing: else -2; a bank above 1: -1.
  int32_t SetState(uint32_t bank, uint32_t holding);
  // The run to printing, only from complete: else -2; a bank above 1: -1.
  int32_t MarkPrinting(uint32_t bank);
  void Release(uint32_t bank);
  // The print ID of the page the run from `bank` was reserved for, in the
  // bank's page items until its data is taken in.
  void ReportReservedPage(uint32_t bank, uint32_t printId);
  int32_t FindBankByOffset(uint32_t* bank, uint32_t offset);
  int32_t GetOffset(uint32_t bank, uint32_t* offset);
  // The bytes the run reserved from `bank` may hold: a run of both banks
  // from bank 0 reaches up to the image-processing block.
  uint32_t RunBytes(uint32_t bank) const;
  void ReleaseByOffset(uint32_t offset);
  void SetCompleteByOffset(uint32_t offset);
  // 0 when every bank of the run is in `state` (low byte), else -1 (also
  // for count 0).
  int32_t CheckState(uint32_t first, uint32_t count, uint16_t state) const;
  int32_t CopyStates(uint16_t* states) const;
  // Flag 1 when both banks are complete or printing.
  int32_t BothBanksComplete(uint32_t* flag) const;

 private:
  // Bank k of the run from `first`: banks above 1 wrap to 0.
  static uint32_t RunBank(uint32_t first, uint32_t k) { return (first + k) % kPageBanks; }
  void ClearPageItems(uint32_t bank);
  void SetRunState(uint32_t bank, uint32_t count, uint16_t state);
  void ReportStates();

  uint16_t m_ausState[kPageBanks];
  uint32_t m_aulOffset[kPageBanks];
  uint16_t m_ausRunLength[kPageBanks];
  uint32_t m_ulLastBank;
};

extern CPageBufferMng& g_cPageBufferMng;
