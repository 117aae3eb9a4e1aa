/*
 * Handles the tag of the ribbon from loading to the write-back after printing. A load fills the
 * block copy in RAM, reduces the three remaining counts to one, checks type and capacity, chooses
 * the roll model and subtracts prints still pending in the history; the ribbon counts as accepted
 * only after all of this. Printing then lowers a working count in RAM, and updateTag() brings it
 * back to the tag if the signal is strong enough. The tag accesses go through small wrappers that
 * record the last result in a reader state shared by all managers.
 */
#include "firmware/mechanism/rftag_mng.h"

#include <cstdio>
#include <cstring>

#include "firmware/base/model.h"
#include "firmware/core/error_status.h"
#include "firmware/core/host_pump.h"
#include "firmware/core/num_text.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/core/setting_value.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/rftag_driver.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/ribbon_history.h"
#include "firmware/mechanism/roll_model.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_OBJECT(CRftagMng, g_cRftagMng);
FW_OBJECT(CRftagMngService, g_cRftagMngService);
FW_RAM CRftagMng* g_pRftagMng;

// Uses the pointer without a null test, so the start-up must have set it before the first call.
int32_t RetryRfTagRead() { return g_pRftagMng->readAndCheckTag(); }

bool RibbonLoadErrorSet() {
  for (uint32_t group : {0x8100u, 0x8120u, 0x8140u}) {
    uint32_t set = 0;
    g_cErrorStatus.IsGroupSet(group, &set);
    if (set != 0) return true;
  }
  return false;
}

namespace {

// The upper half of a type code is the media size, the lower half a variant of it. The search
// loops carry no row count and stop at the all-ones row, which therefore has to stay last.
constexpr SRibbonCapacity kRibbonCapacityRows5310[] = {{0x06080000, 750}, {0x05070000, 750}, {0xFFFFFFFF, 0xFFFFFFFF}};
constexpr SRibbonCapacity kRibbonCapacityRows5360[] = {{0x06080000, 750},       {0x05070000, 750}, {0x06080173, 750},
                                                       {0x05070173, 750},       {0x06080085, 850}, {0x05070085, 850},
                                                       {0xFFFFFFFF, 0xFFFFFFFF}};

}  // namespace

extern const SRibbonCapacity* const kRibbonCapacityTable =
    kHasRibbon7000Mode ? kRibbonCapacityRows5310 : kRibbonCapacityRows5360;

extern const uint8_t kRftagBlockReadMap[kRftagBlocks] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

namespace {

constexpr uint32_t kRssiRegister = 15;
constexpr uint8_t kIsoModeNormal = 2;
constexpr uint8_t kIsoModeRetry = 6;
constexpr uint32_t kLowestWriteLevel = 4;
constexpr uint32_t kEndOfTable = 0xFFFFFFFF;
constexpr uint32_t kClass5x7 = 1;
constexpr uint32_t kClass6x8 = 2;
constexpr uint32_t kCode5x7 = 0x05070000;
constexpr uint32_t kCode6x8 = 0x06080000;
constexpr uint32_t kSizeMask = 0xFFFF0000;
// Write-back bytes of the staging print-log record's control part.
constexpr uint32_t kLogWriteBack = 23;

FW_RAM SRftagReaderState g_sReader;
FW_RAM const SRibbon7000Media* g_pRibbon7000Media;

// Passes the driver's result through unchanged, so a wrapper can record and return it in one
// expression.
int32_t Remember(int32_t result) {
  g_sReader.lLastResult = result;
  return result;
}

// The copy avoids reading a word through a byte pointer that may not be aligned.
uint32_t ToWord(const uint8_t* bytes) {
  uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

void SetIsDetected() { SettingByNumber(kSettingIsDetected)->Set(1); }

}  // namespace

// Has to be called before a load in a build with the 7000-print mode, since Ribbon7000Media()
// dereferences the stored pointer.
void RegisterRibbon7000Media(const SRibbon7000Media* media) { g_pRibbon7000Media = media; }

const SRibbon7000Media& Ribbon7000Media() { return *g_pRibbon7000Media; }

// The block view points into this very object, so a copied manager would still show the blocks of
// the one it was copied from.
CRftagMng::CRftagMng() : m_pBlockView(&m_sBlocks) {
  clear();
  syslog(LOG_EMERG, "[CRftagMng] SRftagBlock: %d bytes.", static_cast<int>(sizeof(SRftagBlock)));
}

// The base constructor's clear() has just set one retry; this takes it back to none.
CRftagMngService::CRftagMngService() { setRetryCount(0); }

// ---- tag access ----

int32_t CRftagMng::rfReadUid(uint8_t* uid) { return Remember(BspRftagInventory(uid, m_ucRetries)); }

int32_t CRftagMng::rfReadBlock(uint32_t block, uint8_t* data) {
  return Remember(BspRftagReadBlock(block, data, m_ucRetries));
}

int32_t CRftagMng::rfWriteBlock(uint32_t block, const uint8_t* data) {
  return Remember(BspRftagWriteBlock(block, data, m_ucRetries));
}

int32_t CRftagMng::rfLockBlock(uint32_t block) { return Remember(BspRftagLockBlock(block, m_ucRetries)); }

int32_t CRftagMng::rfGetBlockStatus(uint32_t first_block, uint8_t* status) {
  return Remember(BspRftagGetBlockStatus(first_block, status, m_ucRetries));
}

int32_t CRftagMng::readUID() {
  uint8_t uid[8] = {};
  if (rfReadUid(uid) != 0) return -1;
  std::memcpy(m_aucUid, uid, sizeof m_aucUid);
  return 0;
}

int32_t CRftagMng::readBlockData() {
  m_pucReadMap = kRftagBlockReadMap;
  // Collected in a local copy that replaces the stored blocks once the whole pass has succeeded.
  // Blocks the map skips become 0, whatever the stored copy held before.
  SRftagBlock read = {};
  for (uint32_t block = 0; block < kRftagBlocks; ++block) {
    if (m_pucReadMap[block] == 0) continue;
    uint8_t data[4] = {};
    if (rfReadBlock(block, data) != 0) return -1;
    read.aulBlocks[block] = ToWord(data);
  }
  m_sBlocks = read;
  return 0;
}

int32_t CRftagMng::readLockStatus() {
  uint8_t status[kRftagBlocks] = {};
  // One status call per four blocks, at 0, 4 and so on up to 52: 14 calls for the 56 blocks.
  for (uint32_t first = 0; first < kRftagBlocks; first += 4) {
    if (rfGetBlockStatus(first, &status[first]) != 0) return -1;
  }
  std::memcpy(m_aucLockStatus, status, sizeof m_aucLockStatus);
  return 0;
}

int32_t CRftagMng::readTag(uint32_t report) {
  int32_t result = 0;
  uint32_t code = 0;
  if (readUID() != 0) {
    result = -1, code = 0x8140;
  } else if (readBlockData() != 0) {
    result = -2, code = 0x8141;
  } else if (readLockStatus() != 0) {
    result = -3, code = 0x8142;
  }
  // Needs both the caller's request and the manager's own switch. The return value tells the
  // failure in either case.
  if (result != 0 && report != 0 && m_ulReportErrors != 0) g_cErrorStatus.Raise(code, 0, 0);
  return result;
}

// ---- the ribbon load ----

int32_t CRftagMng::readAndCheckTag() {
  // The first attempt raises no error, because the second one in the other ISO mode may still
  // succeed.
  if (readTag(0) != 0) {
    g_ucRftagIsoControl = kIsoModeRetry;
    BspRftagInit();
    const int32_t again = readTag(1);
    // The normal mode is restored before the result is looked at, so a failed second attempt does
    // not leave the reader in the retry mode.
    g_ucRftagIsoControl = kIsoModeNormal;
    BspRftagInit();
    if (again != 0) return -1;
  }
  // Has to come before the checks: the capacity check and the remaining count both use only the
  // first copy.
  takeMinRemaining();
  if (checkTagContents() != 0) return -1;
  if (selectRollModel() != 0) return -1;
  if (checkRibbonRemaining() != 0) return -1;
  // clear() is what sets this back to 0.
  m_ulAccepted = 1;
  return 0;
}

// The write-back starts at block 5 and may stop before block 3, so after a weak signal or a failed
// write the lower copy is the newer one. Copies of 500, 500 and 498 give 498. A 0 in block 4 or 5
// is ignored, while a 0 in block 3 stands.
int32_t CRftagMng::takeMinRemaining() {
  uint32_t* copies = &m_sBlocks.aulBlocks[kRftagBlockRemaining];
  for (uint32_t i = 1; i < 3; ++i) {
    if (copies[i] != 0 && copies[i] < copies[0]) copies[0] = copies[i];
  }
  return 0;
}

int32_t CRftagMng::checkTagContents() {
  if (checkRibbonSizeCode() != 0) {
    g_cErrorStatus.Raise(0x8104, 0, 0);
    return -1;
  }
  if (checkRibbonCapacity() != 0) {
    g_cErrorStatus.Raise(0x8105, 0, 0);
    return -1;
  }
  return 0;
}

int32_t CRftagMng::checkRibbonSizeCode() {
  if constexpr (kHasRibbon7000Mode) {
    const uint32_t code = m_sBlocks.aulBlocks[kRftagBlockType];
    // The code is noted before pfnIsMedia() is asked, as that call takes no code itself.
    Ribbon7000Media().pfnNoteCode(code);
    if (code != kCode5x7 && code != kCode6x8 && !Ribbon7000Media().pfnIsMedia()) return -1;
    return 0;
  } else {
    uint32_t capacity = 0;
    return getCapacity(&capacity);
  }
}

// Leaves the output untouched when it returns -1. The fixed table is searched first, the
// registered media after it.
int32_t CRftagMng::getCapacity(uint32_t* capacity) {
  const uint32_t code = m_sBlocks.aulBlocks[kRftagBlockType];
  for (const SRibbonCapacity* row = kRibbonCapacityTable; row->ulTypeCode != kEndOfTable; ++row) {
    if (row->ulTypeCode == code) {
      *capacity = row->ulPrints;
      return 0;
    }
  }
  if constexpr (kHasRibbon7000Mode) {
    if (Ribbon7000Media().pfnIsMedia()) {
      *capacity = Ribbon7000Media().pfnPrintCount();
      return 0;
    }
  }
  return -1;
}

int32_t CRftagMng::checkRibbonCapacity() {
  uint32_t capacity = 0;
  if (getCapacity(&capacity) != 0) return -1;
  // More prints than the type can hold means a wrong tag content. With a capacity of 750, a count
  // of 750 passes and 751 is refused.
  return m_sBlocks.aulBlocks[kRftagBlockRemaining] > capacity ? -1 : 0;
}

int32_t CRftagMng::selectRollModel() {
  const uint32_t code = m_sBlocks.aulBlocks[kRftagBlockType];
  CRollModel* model = nullptr;
  if constexpr (kHasRibbon7000Mode) {
    if (code == kCode6x8) model = &g_cRollModel6x8;
    if (code == kCode5x7) model = &g_cRollModel5x7;
    if (model == nullptr) model = Ribbon7000Media().pfnRollModel();
  } else {
    uint32_t capacity = 0;
    const bool listed = getCapacity(&capacity) == 0;
    if (listed && (code & kSizeMask) == kCode6x8) model = &g_cRollModel6x8;
    if (listed && (code & kSizeMask) == kCode5x7) model = &g_cRollModel5x7;
  }
  // Stored even when no model fits, so after a failure the global pointer is null and no longer
  // names the previous ribbon's model.
  g_pCurRollModel = model;
  if (model != nullptr) return 0;
  g_cErrorStatus.Raise(0x8107, 0, 0);
  return -1;
}

int32_t CRftagMng::checkRibbonRemaining() {
  const uint32_t pending = g_cRibbonHistory.GetPendingCount(this);
  const uint32_t on_tag = m_sBlocks.aulBlocks[kRftagBlockRemaining];
  // Pending prints are those the history still has to subtract from the tag's count: 500 on the
  // tag and 12 pending leave 488. With 10 on the tag the result is 0, where a plain subtraction
  // would wrap to a huge count.
  m_ulRemaining = on_tag > pending ? on_tag - pending : 0;
  if (m_ulRemaining != 0) return 0;
  g_cErrorStatus.Raise(0x8120, 0, 0);
  SetIsDetected();
  return -1;
}

// Judges by the size half of the code, so variants of a size share a class. Without the 7000-print
// mode the full code must also be in the capacity table.
uint32_t CRftagMng::getMediaClass() const {
  if (m_ulAccepted == 0) return 0;
  const uint32_t code = m_sBlocks.aulBlocks[kRftagBlockType];
  if constexpr (!kHasRibbon7000Mode) {
    bool listed = false;
    for (const SRibbonCapacity* row = kRibbonCapacityTable; row->ulTypeCode != kEndOfTable; ++row) {
      listed = listed || row->ulTypeCode == code;
    }
    if (!listed) return 0;
  }
  if ((code & kSizeMask) == kCode5x7) return kClass5x7;
  if ((code & kSizeMask) == kCode6x8) return kClass6x8;
  return 0;
}

// ---- counting and the write-back ----

int32_t CRftagMng::decrementRemaining() {
  // A further print at 0 changes nothing, so the ribbon-end error below is raised on the step from
  // 1 to 0 and not repeated.
  if (m_ulRemaining == 0) return 0;
  if (--m_ulRemaining == 0) {
    g_cErrorStatus.Raise(0x8121, 0, 0);
    SetIsDetected();
  }
  return 0;
}

// Without an accepted ribbon there is nothing to write, and that counts as success. A success
// record is also added when the count had not changed.
int32_t CRftagMng::updateTag(uint32_t record_on_failure) {
  if (m_ulAccepted != 1) return 0;
  if (writeBackRemaining() == 0) {
    g_cRibbonHistory.AddRecord(1, m_ulRemaining);
    return 0;
  }
  if (record_on_failure == 1) g_cRibbonHistory.AddRecord(0, m_ulRemaining);
  return -1;
}

int32_t CRftagMng::writeBackRemaining() {
  // An unchanged count needs no tag access; the log bytes are then left alone too.
  if (m_sBlocks.aulBlocks[kRftagBlockRemaining] == m_ulRemaining) return 0;
  setRetryCount(0);
  uint8_t uid[8] = {};
  rfReadUid(uid);
  uint32_t oscillator = 0, auxiliary = 0, main = 0;
  readModeBits(&oscillator, &auxiliary, &main);
  int32_t result = -1;
  // A main channel level below 4 means no write is tried, and the result stays -1.
  if (main >= kLowestWriteLevel) {
    result = writeRemainingBlocks(main);
    readModeBits(&oscillator, &auxiliary, &main);
    // Updated on success only. After a failure the two counts still differ, so a later call tries
    // the write again.
    if (result == 0) m_sBlocks.aulBlocks[kRftagBlockRemaining] = m_ulRemaining;
  }
  // The flag and the three signal values show the state after the write, or the first reading when
  // none was tried.
  uint8_t* log = g_cLogMng.m_sStage.sControl.aucBytes + kLogWriteBack;
  log[0] = result == 0 ? 1 : 0;
  log[1] = static_cast<uint8_t>(oscillator);
  log[2] = static_cast<uint8_t>(auxiliary);
  log[3] = static_cast<uint8_t>(main);
  setDefaultRetryCount();
  return result;
}

// Block 5 comes first, then 4 and 3. If a later write fails, the earlier blocks already hold the
// new lower count, and takeMinRemaining() finds it at the next load.
int32_t CRftagMng::writeRemainingBlocks(uint32_t level) {
  if (level < kLowestWriteLevel) return -1;
  const uint32_t blocks = level == 4 ? 1 : level == 5 ? 2 : 3;
  uint8_t data[4];
  std::memcpy(data, &m_ulRemaining, sizeof data);
  for (uint32_t i = 0; i < blocks; ++i) {
    if (rfWriteBlock(5 - i, data) != 0) return -1;
  }
  return 0;
}

int32_t CRftagMng::writeVerifyBlock(uint32_t block, uint32_t value) {
  uint8_t data[4];
  std::memcpy(data, &value, sizeof data);
  if (rfWriteBlock(block, data) != 0) return -1;
  uint8_t read[4] = {};
  if (rfReadBlock(block, read) != 0) return -2;
  return ToWord(read) == value ? 0 : -3;
}

// ---- accessors ----

int32_t CRftagMng::getUID(uint8_t* uid) const {
  std::memcpy(uid, m_aucUid, sizeof m_aucUid);
  return 0;
}

int32_t CRftagMng::getBlockData(SRftagBlock* block) const {
  *block = *m_pBlockView;
  return 0;
}

int32_t CRftagMng::clear() {
  std::memset(m_aucUid, 0, sizeof m_aucUid);
  m_pucReadMap = nullptr;
  m_sBlocks = SRftagBlock{};
  std::memset(m_aucLockStatus, 0, sizeof m_aucLockStatus);
  m_ulRemaining = 0;
  m_ulAccepted = 0;
  m_ulReportErrors = 1;
  m_ucRetries = 1;
  return 0;
}

// The count is 0 after clear(), so the status item is then set to 0. Without an accepted ribbon
// neither the data nor the item is touched.
int32_t CRftagMng::clearIfRead() {
  if (m_ulAccepted == 0) return 0;
  clear();
  return reportStatus();
}

int32_t CRftagMng::reportStatus() { return SetStatusItem(kStatusItemRibbonRemaining, m_ulRemaining, 1); }

const SRftagReaderState& RftagReaderState() { return g_sReader; }

int32_t CRftagMng::readModeBits(uint32_t* oscillator, uint32_t* auxiliary, uint32_t* main) {
  // A register value of 0x7D splits into oscillator 1, auxiliary 7 and main 5; main level 5 lets
  // the write-back reach blocks 5 and 4.
  const uint32_t bits = RftagReadReg(kRssiRegister);
  *oscillator = bits >> 6 & 1;
  *auxiliary = bits >> 3 & 7;
  *main = bits & 7;
  g_sReader.ulOscillator = *oscillator;
  g_sReader.ulAuxiliary = *auxiliary;
  g_sReader.ulMain = *main;
  return 0;
}
