/*
 * Adds up slit waste in two counters, whole units and hundredths, and raises the tray-full error.
 * The caller describes the cut with SetCut and SetCutLength, then AddCut books it if the left
 * slitter is at its slit position. CheckFull compares the total, rounded up to whole units, with
 * the threshold setting.
 */
#include "firmware/model5360/slit_waste.h"

#include "firmware/core/counter.h"
#include "firmware/core/error_status.h"
#include "firmware/core/setting_value.h"
#include "firmware/core/status_items.h"
#include "firmware/model5360/slitter.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CSlitWaste, g_cSlitWaste);

namespace {

constexpr uint16_t kLengthLimitLines = 1240;
constexpr int32_t kUnitsPerCut = 1;
constexpr uint32_t kErrorFullPrinting = 0x8400;
constexpr uint32_t kErrorFullIdle = 0x8401;
constexpr int32_t kScale = 100;  // two decimal digits
// Status code groups that print.
constexpr uint32_t kStatusPrinting = 0x6;
constexpr uint32_t kStatusPrintingToo = 0x7;

}  // namespace

CSlitWaste::CSlitWaste(CCounter* integer_part, CCounter* hundredths, CSettingValue* check, CSettingValue* threshold,
                       CSlitter* slitter)
    : m_usLengthLimit(kLengthLimitLines),
      m_lUnitsPerCut(kUnitsPerCut),
      m_ulPrintingError(kErrorFullPrinting),
      m_ulIdleError(kErrorFullIdle),
      m_pcSlitter(slitter),
      m_pcInteger(integer_part),
      m_pcDecimal(hundredths),
      m_pcCheck(check),
      m_pcThreshold(threshold),
      m_lScale(kScale),
      m_lCutInteger(1),
      m_lCutDecimal(0),
      m_usCutLength(0) {}

// Hundredths of 100 or more lose their whole units instead of carrying them: 150 is kept as 50.
void CSlitWaste::SetCut(int32_t units, int32_t hundredths) {
  m_lCutInteger = units;
  m_lCutDecimal = hundredths % m_lScale;
}

void CSlitWaste::SetCutLength(uint16_t lines) { m_usCutLength = lines; }

// Back to one whole unit per cut; a length of 0 is under the limit, so it counts once.
void CSlitWaste::ResetCut() {
  m_lCutInteger = 1;
  m_lCutDecimal = 0;
  m_usCutLength = 0;
}

// In the counters' unsigned arithmetic.
void CSlitWaste::AddCut() {
  if (m_pcSlitter->GetState() != kSlitterAtSlit) return;
  // A piece of 1240 lines still counts once, one of 1241 twice.
  const uint32_t n = static_cast<uint32_t>(m_usCutLength > m_usLengthLimit ? 2 * m_lUnitsPerCut : m_lUnitsPerCut);
  const uint32_t scale = static_cast<uint32_t>(m_lScale);
  uint32_t integer_part = 0, hundredths = 0;
  GetCounters(&integer_part, &hundredths);
  // Whole units among the hundredths carry over: two times 75 plus 60 held is 210, so 2 go to the
  // integer part and 10 remain.
  const uint32_t t = n * static_cast<uint32_t>(m_lCutDecimal) + hundredths;
  m_pcInteger->Set(n * static_cast<uint32_t>(m_lCutInteger) + integer_part + t / scale);
  m_pcDecimal->Set(t % scale);
}

// A started unit counts as full: 12 units and 5 hundredths give 13.
uint16_t CSlitWaste::GetUnits() const {
  uint32_t integer_part = 0, hundredths = 0;
  GetCounters(&integer_part, &hundredths);
  return static_cast<uint16_t>(integer_part + (hundredths != 0 ? 1 : 0));
}

void WriteSlitWasteItem() { SetStatusItem(kStatusItemSlitWaste, g_cSlitWaste.GetUnits(), 0); }

// A caller that needs only the error may pass null. The flag is cleared first, so it is valid on
// the early return too.
void CSlitWaste::CheckFull(uint8_t* full) {
  if (full != nullptr) *full = 0;
  int32_t check = 0, threshold = 0;
  m_pcCheck->Get(&check);
  m_pcThreshold->Get(&threshold);
  if (check == 0 || GetUnits() < threshold) return;
  if (full != nullptr) *full = 1;
  RaiseFull();
}

void CSlitWaste::RaiseFull() {
  // The group is bits 4 to 7 of the status: 0x63 gives 6, which counts as printing.
  const uint32_t group = GetStatusItem(kStatusItemPrinterStatus) >> 4 & 0xF;
  const bool printing = group == kStatusPrinting || group == kStatusPrintingToo;
  g_cErrorStatus.Raise(printing ? m_ulPrintingError : m_ulIdleError, 0, 0);
}

// Both are cleared because either may have been raised, depending on the status at that time.
void CSlitWaste::ClearErrors() {
  g_cErrorStatus.ClearGroup(m_ulPrintingError);
  g_cErrorStatus.ClearGroup(m_ulIdleError);
}

void CSlitWaste::Clear() {
  m_pcInteger->Reset();
  m_pcDecimal->Reset();
  ClearErrors();
}

void CSlitWaste::GetCounters(uint32_t* integer_part, uint32_t* hundredths) const {
  if (integer_part != nullptr) m_pcInteger->Get(integer_part);
  if (hundredths != nullptr) m_pcDecimal->Get(hundredths);
}

bool CSlitWaste::IsWasteCounter(const CCounter* counter) const {
  return counter == m_pcInteger || counter == m_pcDecimal;
}
