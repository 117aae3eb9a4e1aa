/*
 * Keeps a count in RAM, loaded from its parameter slot at construction and written back on every
 * change.
 */
#include "firmware/core/counter.h"

#include "firmware/core/eep_param.h"

CCounter::CCounter(const char* label, CEepParam* slot)
    : m_pcLabel(label), m_ulCount(0), m_ulSlotSize(0), m_pcEepParam(slot) {
  slot->GetSize(&m_ulSlotSize);
  slot->Read(&m_ulCount);  // an unreadable slot gives 0
}

int32_t CCounter::Get(uint32_t* count) const {
  *count = m_ulCount;
  return 0;
}

int32_t CCounter::Increment() { return Add(1); }

int32_t CCounter::Add(uint32_t n) { return Set(m_ulCount + n); }

// The slot takes the count's low bytes.
int32_t CCounter::Set(uint32_t value) {
  // RAM changes before the write, so Get gives the new count whatever Write returns.
  m_ulCount = value;
  return m_pcEepParam->Write(&m_ulCount);
}

int32_t CCounter::Reset() { return Set(0); }
