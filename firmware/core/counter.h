// A life counter: an unsigned count in RAM, written through to its EEPROM
// parameter slot at every change (the slot keeps the count's low bytes).
#pragma once

#include <cstdint>

class CEepParam;

class CCounter {
 public:
  CCounter(const char* label, CEepParam* slot);

  int32_t Get(uint32_t* count) const;
  // Add, Set and Reset return the slot write's result; the RAM count
  // changes even when the write fails.
  int32_t Increment();
  int32_t Add(uint32_t n);
  int32_t Set(uint32_t value);
  int32_t Reset();
  const char* GetLabel() const { return m_pcLabel; }

  // The panel's screens. Label and count on line 1: decimal with base 10,
  // else hexadecimal, two digits per slot byte.
  int32_t Show(uint32_t base);
  // Show, Enter twice resets, Clear leaves.
  int32_t ShowResetScreen(uint32_t base);

 private:
  const char* m_pcLabel;
  uint32_t m_ulCount;
  uint32_t m_ulSlotSize;
  CEepParam* m_pcEepParam;
};
