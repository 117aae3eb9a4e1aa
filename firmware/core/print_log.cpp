/*
 * Collects the data of one print in a staging record and copies it, on commit, into a fixed array
 * of slots in SDRAM. The setters and the LogControl and LogStatus helpers touch the stage alone.
 * Commit stores the stage without advancing and NextRecord advances without storing, so a print
 * has to be committed before the log steps on. When the slots run out the log stops growing; it
 * does not wrap round to the oldest record.
 */
#include "firmware/core/print_log.h"

#include <algorithm>
#include <cstring>

#include "firmware/driver/hrtimer.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_OBJECT(CLogMng, g_cLogMng);

namespace {

constexpr uint32_t kRecordBytes = sizeof(SPrintLogRecord);
constexpr uint32_t kAreaBytes = kPrintLogAreaEnd - kPrintLogArea;
// The last slot is never written: the slot test needs room after it.
constexpr uint32_t kRecordSlots = kAreaBytes / kRecordBytes - 1;

struct SColorField {
  uint8_t ucOffset;
  uint8_t ucSize;
};
// The two-byte fields all start at odd offsets, so they are stored byte by byte. The last one ends
// at byte 34 of the part's 48.
constexpr SColorField kColorFields[kPrintLogColorFields] = {
    {0, 1},  {1, 2},  {3, 2},  {5, 1},  {6, 1},  {7, 1},  {8, 1},  {9, 1},  {10, 1}, {11, 2}, {13, 2},
    {15, 2}, {17, 2}, {19, 2}, {21, 2}, {23, 2}, {25, 2}, {27, 2}, {29, 2}, {31, 2}, {33, 2}};

}  // namespace

CLogMng::CLogMng() : m_sStage(), m_ulIndex(0), m_ulSlotAddr(kPrintLogArea) {
  Clear();
  syslog(LOG_EMERG, "[CLogMng] SLogPrintCmd -- %d bytes", static_cast<int>(sizeof(SLogPrintCmd)));
  syslog(LOG_EMERG, "[CLogMng] SLogStatus -- %d bytes", static_cast<int>(sizeof(SLogStatus)));
  syslog(LOG_EMERG, "[CLogMng] SLogPaper -- %d bytes", static_cast<int>(sizeof(SLogPaper)));
  syslog(LOG_EMERG, "[CLogMng] SLogTime -- %d bytes", static_cast<int>(sizeof(SLogTime)));
  syslog(LOG_EMERG, "[CLogMng] SLogPrint1Color -- %d bytes", static_cast<int>(sizeof(SLogPrint1Color)));
  syslog(LOG_EMERG, "[CLogMng] SLogPrintControl -- %d bytes", static_cast<int>(sizeof(SLogPrintControl)));
  syslog(LOG_EMERG, "[CLogMng] SPrintLogRecord -- %d bytes", static_cast<int>(sizeof(SPrintLogRecord)));
}

void CLogMng::Clear() {
  std::memset(&m_sStage, 0, sizeof m_sStage);
  std::memset(board::BusToHost(kPrintLogArea, kAreaBytes), 0, kAreaBytes);
  m_ulIndex = 0;
  m_ulSlotAddr = kPrintLogArea;
}

void CLogMng::NextRecord() {
  // From slot 2046 this still steps to slot 2047, where the test fails: Commit then stores nothing
  // and further calls leave the stage as it is.
  if (!SlotLeft()) return;
  m_ulSlotAddr += kRecordBytes;
  ++m_ulIndex;
  std::memset(&m_sStage, 0, sizeof m_sStage);
}

void CLogMng::Commit() {
  // Committing again before NextRecord overwrites the same slot, so a record can be updated while
  // its print goes on.
  if (SlotLeft()) std::memcpy(board::BusToHost(m_ulSlotAddr, kRecordBytes), &m_sStage, kRecordBytes);
}

int32_t CLogMng::GetRecordAddress(uint32_t n, uint32_t* address) const {
  if (n >= kRecordSlots) return -1;
  *address = kPrintLogArea + n * kRecordBytes;
  return 0;
}

int32_t CLogMng::SetTime(uint32_t which) {
  SRtcTime time = {};
  const int32_t result = RtcReadTime(&time);
  // The bytes are stored whatever the read returned; a which above 1 stores nothing but still
  // returns the clock's result.
  const SLogTime bytes = {{time.ucSecond, time.ucMinute, time.ucHour, time.ucDay, time.ucMonth, time.ucYear}};
  if (which == 0) m_sStage.sStart = bytes;
  if (which == 1) m_sStage.sEnd = bytes;
  return result;
}

int32_t CLogMng::GetColorPart(uint32_t plane, SLogPrint1Color** part) {
  const bool valid = plane < kPrintLogPlanes;
  *part = &m_sStage.asColor[valid ? plane : 0];
  return valid ? 0 : -1;
}

int32_t CLogMng::SetColorField(uint32_t plane, uint32_t field, uint32_t value) {
  if (plane >= kPrintLogPlanes) return -1;
  if (field >= kPrintLogColorFields) return -2;
  uint8_t* bytes = m_sStage.asColor[plane].aucBytes + kColorFields[field].ucOffset;
  bytes[0] = static_cast<uint8_t>(value);
  // Low byte first: 0x1234 in field 1 puts 0x34 at byte 1 and 0x12 at byte 2. Larger values are
  // cut, not saturated.
  if (kColorFields[field].ucSize == 2) bytes[1] = static_cast<uint8_t>(value >> 8);
  return 0;
}

void LogControlU16(uint32_t offset, uint32_t value) {
  // 70000 is stored as 65535, where a plain cast would leave 4464.
  const uint32_t saturated = std::min<uint32_t>(value, 0xFFFF);
  uint8_t* field = g_cLogMng.m_sStage.sControl.aucBytes + offset;
  field[0] = static_cast<uint8_t>(saturated);
  field[1] = static_cast<uint8_t>(saturated >> 8);
}

void LogControlU8(uint32_t offset, uint32_t value) {
  g_cLogMng.m_sStage.sControl.aucBytes[offset] = static_cast<uint8_t>(value);
}

void LogStatusU16(uint32_t offset, uint32_t value) {
  const uint32_t saturated = std::min<uint32_t>(value, 0xFFFF);
  uint8_t* field = reinterpret_cast<uint8_t*>(&g_cLogMng.m_sStage.sStatus) + offset;
  field[0] = static_cast<uint8_t>(saturated);
  field[1] = static_cast<uint8_t>(saturated >> 8);
}

void LogStatusU8(uint32_t offset, uint32_t value) {
  // No saturation here: 256 is stored as 0.
  reinterpret_cast<uint8_t*>(&g_cLogMng.m_sStage.sStatus)[offset] = static_cast<uint8_t>(value);
}
