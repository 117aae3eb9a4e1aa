/*
 * Hands out the two banks of the page area and follows each one from reserved through complete or
 * holding to printing and back to free. Reserve stores a run's length under its first bank, and
 * SetState, MarkPrinting and Release look it up there, so callers must pass the bank that Reserve
 * returned. A bank can also be named by its byte offset, which is turned back into a bank number
 * first. State changes are mirrored into the status items without the owner byte.
 */
#include "firmware/print/page_buffer_mng.h"

#include "firmware/core/status_items.h"
#include "firmware/print/image_proc_param.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CPageBufferMng, g_cPageBufferMng);

namespace {

constexpr uint16_t kStateMask = 0x00FF;
constexpr uint16_t kOwnerMask = 0xFF00;
constexpr uint32_t kStateItem[kPageBanks] = {16, 21};
// A bank's page as Get Status reports it: print ID, copies remaining,
// printed, ordered, images on the sheet, second and third print ID.
constexpr uint32_t kPageItems[kPageBanks][7] = {{12, 13, 14, 15, 32, 33, 34}, {17, 18, 19, 20, 35, 36, 37}};

uint16_t LowByte(uint16_t word) { return word & kStateMask; }

}  // namespace

// A run length of 0 means nothing has been reserved from that bank yet; the state methods then act
// on the single bank.
CPageBufferMng::CPageBufferMng()
    : m_ausState{kBankFree, kBankFree}, m_aulOffset{0, kPageBankBytes}, m_ausRunLength{0, 0}, m_ulLastBank(1) {}

// A count of 2 can only succeed from bank 0: a run from bank 1 wraps round to the same two banks.
// A count of 0 or above 2 fails in CheckState.
int32_t CPageBufferMng::FindFree(uint32_t count, int32_t* bank, int32_t* offset) {
  for (uint32_t first = 0; first < kPageBanks; ++first) {
    if (CheckState(first, count, kBankFree) != 0) continue;
    *bank = static_cast<int32_t>(first);
    *offset = static_cast<int32_t>(m_aulOffset[first]);
    return 0;
  }
  *bank = -1;
  *offset = -1;
  return -1;
}

int32_t CPageBufferMng::Reserve(uint32_t owner, uint32_t count, int32_t* bank, int32_t* offset) {
  const int32_t result = FindFree(count, bank, offset);
  if (result == 0) {
    const uint32_t first = static_cast<uint32_t>(*bank);
    // The items of the run this bank started last time, which may have
    // covered the other bank too.
    for (uint32_t b = first; b < first + m_ausRunLength[first] && b < kPageBanks; ++b) ClearPageItems(b);
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t b = RunBank(first, k);
      // Only the owner's high byte is kept, so owner 0x100 gives the word 0x101.
      m_ausState[b] = static_cast<uint16_t>((owner & kOwnerMask) + kBankReserved);
      ClearPageItems(b);
    }
    // Release leaves this length in place, which is how the next Reserve knows which items the old
    // run had filled.
    m_ausRunLength[first] = static_cast<uint16_t>(count);
    m_ulLastBank = RunBank(first, count - 1);
  }
  ReportStates();
  return result;
}

// The whole run is checked before a word changes, so a refused call leaves both banks as they
// were. A run that is already complete is refused too, with -2.
int32_t CPageBufferMng::SetState(uint32_t bank, uint32_t holding) {
  if (bank >= kPageBanks) return -1;
  const uint32_t count = m_ausRunLength[bank] > 0 ? m_ausRunLength[bank] : 1;
  for (uint32_t k = 0; k < count; ++k) {
    const uint16_t state = LowByte(m_ausState[RunBank(bank, k)]);
    if (state != kBankReserved && state != kBankHolding && state != kBankPrinting) return -2;
  }
  SetRunState(bank, count, holding != 0 ? kBankHolding : kBankComplete);
  return 0;
}

// A holding run is refused; it must first be made complete through SetState with holding 0.
int32_t CPageBufferMng::MarkPrinting(uint32_t bank) {
  if (bank >= kPageBanks) return -1;
  const uint32_t count = m_ausRunLength[bank] > 0 ? m_ausRunLength[bank] : 1;
  if (CheckState(bank, count, kBankComplete) != 0) return -2;
  SetRunState(bank, count, kBankPrinting);
  return 0;
}

// Every bank of the run takes the state; each keeps its owner.
void CPageBufferMng::SetRunState(uint32_t bank, uint32_t count, uint16_t state) {
  for (uint32_t k = 0; k < count; ++k) {
    uint16_t& word = m_ausState[RunBank(bank, k)];
    word = static_cast<uint16_t>((word & kOwnerMask) | state);
  }
  ReportStates();
}

// Frees the run from whatever state it is in and drops the owner with it, as the whole word is
// overwritten.
void CPageBufferMng::Release(uint32_t bank) {
  if (bank >= kPageBanks) return;
  const uint32_t count = m_ausRunLength[bank] > 0 ? m_ausRunLength[bank] : 1;
  for (uint32_t k = 0; k < count; ++k) m_ausState[RunBank(bank, k)] = kBankFree;
  ReportStates();
}

void CPageBufferMng::ReportReservedPage(uint32_t bank, uint32_t printId) {
  if (bank < kPageBanks) SetStatusItem(kPageItems[bank][0], printId, 0);
}

// Only the exact start of a bank matches, 0 or 0x3200000; on a miss the out value is left
// untouched.
int32_t CPageBufferMng::FindBankByOffset(uint32_t* bank, uint32_t offset) {
  for (uint32_t b = 0; b < kPageBanks; ++b) {
    if (m_aulOffset[b] != offset) continue;
    *bank = b;
    return 0;
  }
  return -1;
}

int32_t CPageBufferMng::GetOffset(uint32_t bank, uint32_t* offset) {
  if (bank >= kPageBanks) return -1;
  *offset = m_aulOffset[bank];
  return 0;
}

void CPageBufferMng::ReleaseByOffset(uint32_t offset) {
  uint32_t bank = 0;
  if (FindBankByOffset(&bank, offset) == 0) Release(bank);
}

// An unknown offset or a state that SetState refuses is passed over silently, since there is no
// result to return.
void CPageBufferMng::SetCompleteByOffset(uint32_t offset) {
  uint32_t bank = 0;
  if (FindBankByOffset(&bank, offset) == 0) SetState(bank, 0);
}

int32_t CPageBufferMng::CheckState(uint32_t first, uint32_t count, uint16_t state) const {
  if (count == 0 || count > kPageBanks || first >= kPageBanks) return -1;
  for (uint32_t k = 0; k < count; ++k) {
    if (LowByte(m_ausState[RunBank(first, k)]) != state) return -1;
  }
  return 0;
}

int32_t CPageBufferMng::CopyStates(uint16_t* states) const {
  for (uint32_t b = 0; b < kPageBanks; ++b) states[b] = m_ausState[b];
  return 0;
}

// A bank that is holding counts as not complete here, although its data has arrived.
int32_t CPageBufferMng::BothBanksComplete(uint32_t* flag) const {
  *flag = 1;
  for (uint32_t b = 0; b < kPageBanks; ++b) {
    const uint16_t state = LowByte(m_ausState[b]);
    if (state != kBankComplete && state != kBankPrinting) *flag = 0;
  }
  return 0;
}

void CPageBufferMng::ClearPageItems(uint32_t bank) {
  for (uint32_t item : kPageItems[bank]) SetStatusItem(item, 0, 0);
}

void CPageBufferMng::ReportStates() {
  for (uint32_t b = 0; b < kPageBanks; ++b) SetStatusItem(kStateItem[b], LowByte(m_ausState[b]), 0);
}

uint32_t CPageBufferMng::RunBytes(uint32_t bank) const {
  if (bank >= kPageBanks) return 0;
  // The double run is bounded by the next block's address and not by twice the bank size.
  if (bank == 0 && m_ausRunLength[0] == kPageBanks) return kIppBlockAddress - kPageAreaAddress;
  return m_ausRunLength[bank] * kPageBankBytes;
}
