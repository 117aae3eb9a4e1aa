#include "firmware/core/print_log.h"

#include <cstring>

#include "firmware/core/status_items.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/hostif/print_data_mng.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/sequence/print_sequences.h"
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
constexpr SColorField kColorFields[kPrintLogColorFields] = {
    {0, 1},  {1, 2},  {3, 2},  {5, 1},  {6, 1},  {7, 1},  {8, 1},  {9, 1},  {10, 1}, {11, 2}, {13, 2},
    {15, 2}, {17, 2}, {19, 2}, {21, 2}, {23, 2}, {25, 2}, {27, 2}, {29, 2}, {31, 2}, {33, 2}};

uint8_t ItemByte(uint32_t item) { return static_cast<uint8_t>(GetStatusItem(item)); }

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
  if (!SlotLeft()) return;
  m_ulSlotAddr += kRecordBytes;
  ++m_ulIndex;
  std::memset(&m_sStage, 0, sizeof m_sStage);
}

void CLogMng::Commit() {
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
  const SLogTime bytes = {{time.ucSecond, time.ucMinute, time.ucHour, time.ucDay, time.ucMonth, time.ucYear}};
  if (which == 0) m_sStage.sStart = bytes;
  if (which == 1) m_sStage.sEnd = bytes;
  return result;
}

void CLogMng::SetPrintCommand(const SPrintPageRecord& page) {
  SLogPrintCmd& command = m_sStage.sPrintCmd;
  command.ucPrintId = static_cast<uint8_t>(page.m_usPrintId);
  command.usCopies = page.m_usCopies;
  command.ucOptionA = static_cast<uint8_t>(page.m_usOptionA);
  command.ucOptionB = static_cast<uint8_t>(page.m_usOptionB);
  if (page.m_pSize != nullptr) {
    command.usSizeWord9 = static_cast<uint16_t>(page.m_pSize->aulWords[9]);
    command.aucSizeWord10[0] = static_cast<uint8_t>(page.m_pSize->aulWords[10]);
    command.aucSizeWord10[1] = static_cast<uint8_t>(page.m_pSize->aulWords[10] >> 8);
  }
  const uint8_t* conf = reinterpret_cast<const uint8_t*>(&page.m_sIppConf);
  std::memcpy(&command.usConfHeadDots, conf + 4, sizeof command.usConfHeadDots);
  std::memcpy(command.aucConf6, conf + 6, sizeof command.aucConf6);
  std::memcpy(command.aucConf32, conf + 32, sizeof command.aucConf32);
}

void CLogMng::SetStatus() {
  SLogStatus& status = m_sStage.sStatus;
  status.ulTotal = GetStatusItem(5);
  status.ucQueue0 = ItemByte(12);
  status.ucBank0 = ItemByte(16);
  status.ucQueue1 = ItemByte(17);
  status.ucBank1 = ItemByte(21);
  status.usRibbonRemaining = static_cast<uint16_t>(GetStatusItem(kStatusItemRibbonRemaining));
  uint32_t take_up = 0, supply = 0;
  if (g_pCurRollModel != nullptr) {
    g_pCurRollModel->GetRollSize(1, &take_up);
    g_pCurRollModel->GetRollSize(0, &supply);
  }
  status.ucRollSize1 = static_cast<uint8_t>(take_up);
  status.ucRollSize0 = static_cast<uint8_t>(supply);
  status.usJobPrints = g_usJobPrintCount;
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
  if (kColorFields[field].ucSize == 2) bytes[1] = static_cast<uint8_t>(value >> 8);
  return 0;
}
