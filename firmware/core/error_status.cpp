#include "firmware/core/error_status.h"

#include "platform/kernel/crt.h"

FW_OBJECT(CErrorStatus, g_cErrorStatus);

namespace {

constexpr uint32_t kEndCode = 0xFFFFFFFF;

uint32_t Group(uint32_t code) { return (code & 0xFFFF) >> 5; }
uint32_t Bit(uint32_t code) { return 1u << (code & 31); }

}  // namespace

CErrorStatus::CErrorStatus() : m_ulBits{}, m_ulGroup(0), m_ulDetail(0) {}

int32_t CErrorStatus::Raise(uint32_t code, uint32_t arg, uint32_t flag) {
  uint32_t group_was_set = 0;
  IsGroupSet(code, &group_was_set);
  const int32_t result = SetAndLog(code, arg, flag);
  if (result == 0 && flag == 1 && !group_was_set) ClearGroup(code);
  return result;
}

int32_t CErrorStatus::SetAndLog(uint32_t code, uint32_t /*arg*/, uint32_t /*flag*/) {
  uint32_t set = 0;
  IsCodeSet(code, &set);
  if (set) return 0;
  m_ulBits[Group(code)] |= Bit(code);
  SErrorTableEntry entry;
  return LookUp(code, &entry);
}

int32_t CErrorStatus::ClearGroup(uint32_t code) {
  m_ulBits[Group(code)] = 0;
  return 0;
}

int32_t CErrorStatus::ClearCode(uint32_t code) {
  m_ulBits[Group(code)] &= ~Bit(code);
  return 0;
}

int32_t CErrorStatus::IsGroupSet(uint32_t code, uint32_t* set) {
  *set = m_ulBits[Group(code)] != 0 ? 1 : 0;
  return 0;
}

int32_t CErrorStatus::IsCodeSet(uint32_t code, uint32_t* set) {
  *set = (m_ulBits[Group(code)] & Bit(code)) != 0 ? 1 : 0;
  return 0;
}

int32_t CErrorStatus::GetFirstGroup(uint32_t* code) {
  for (uint32_t g = 0; g < kGroups; ++g) {
    if (m_ulBits[g] != 0) {
      *code = g << 5;
      return 0;
    }
  }
  *code = 0xFFFFFFFF;
  return -1;
}

int32_t CErrorStatus::GetFirstCode(uint32_t* code) {
  for (uint32_t g = 0; g < kGroups; ++g) {
    if (m_ulBits[g] == 0) continue;
    *code = g << 5 | static_cast<uint32_t>(__builtin_ctz(m_ulBits[g]));
    return 0;
  }
  *code = 0xFFFFFFFF;
  return -1;
}

int32_t CErrorStatus::LookUp(uint32_t code, SErrorTableEntry* entry) {
  for (const SErrorTableEntry* row = g_ErrorTable; row->ulCode != kEndCode; ++row) {
    if (row->ulCode == code) {
      *entry = *row;
      return 0;
    }
  }
  *entry = SErrorTableEntry{0, 0, 0xFFFFFFFF, nullptr, nullptr};
  return -1;
}

int32_t CErrorStatus::ClearGroups(uint32_t first_code, uint32_t last_code) {
  for (uint32_t g = Group(first_code); g <= Group(last_code); ++g) m_ulBits[g] = 0;
  return 0;
}

int32_t CErrorStatus::ClearPaperJamErrors() {
  ClearGroups(0x5000, 0x5FFF);
  return ClearGroups(0x7000, 0x7FFF);
}

int32_t CErrorStatus::ClearRibbonAndMediaErrors() {
  ClearGroups(0x6000, 0x6FFF);
  return ClearGroups(0x8000, 0x8FFF);
}

int32_t CErrorStatus::ClearRibbonErrors() {
  int32_t result = 0;
  for (uint32_t code : {0x6000u, 0x6100u, 0x8100u, 0x8120u, 0x8140u, 0x6080u}) result = ClearGroup(code);
  return result;
}
