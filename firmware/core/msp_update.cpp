#include "firmware/core/msp_update.h"

#include <algorithm>
#include <cstring>

#include "firmware/core/parameter_backup.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/bsl_link.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/spi_flash.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

namespace {

// The test line (GPIO bank 2 bit 6) is also switched through the bank
// pair's direction and set registers; the reset line is bit 12.
constexpr uint32_t kDir23 = 0x01E26038;
constexpr uint32_t kSetData23 = 0x01E26040;
constexpr uint32_t kTestLineBit = 1u << 6;
COutputPortLong& TestLine() { return g_OutGp2_6; }
COutputPortLong& ResetLine() { return g_OutGp2_12; }

constexpr uint32_t kEntryStepMs = 1;
constexpr uint32_t kResetPulseMs = 100;
constexpr uint32_t kBusyLimitMs = 500;
constexpr uint32_t kBusyChecks = 4;  // the first and three retries

constexpr uint32_t kInfoStart = 0x1000;
constexpr uint32_t kInfoSegment = 64;
constexpr uint32_t kMainStart = 0xF800;
constexpr uint32_t kMainSegment = 512;
constexpr uint32_t kSegments = 4;
constexpr uint32_t kInfoFirstWrite = 250;  // then the last 6 bytes

FW_RAM uint8_t g_aucBslPassword[kBslPasswordSize];
FW_RAM uint8_t g_aucKeptBslPassword[kBslPasswordSize];
FW_RAM uint8_t g_aucMspImage[kMspMainSize];
FW_RAM uint8_t g_aucMspReadBack[kMspMainSize];
FW_RAM uint8_t g_aucMspInfo[kMspInfoSize];
FW_RAM uint8_t g_aucBackup[kParameterBackupSize];

bool AllErased(const uint8_t* bytes, uint32_t count) {
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0xFF; });
}

// ---- loader operations inside an open connection: 0 or -1 ----

int32_t ReadInfo(uint8_t* buffer, uint32_t* count) {
  *count = 0;
  for (uint32_t segment = 0; segment < kSegments; ++segment) {
    const uint32_t offset = segment * kInfoSegment;
    if (BslReadBlock(buffer + offset, kInfoSegment, kInfoStart + offset) != 0) return -1;
  }
  *count = kMspInfoSize;
  return 0;
}

int32_t ReadMain(uint8_t* buffer) {
  for (uint32_t offset = 0; offset < kMspMainSize; offset += kBslMaxBlock) {
    const uint32_t count = std::min(kBslMaxBlock, kMspMainSize - offset);
    if (BslReadBlock(buffer + offset, count, kMainStart + offset) != 0) return -1;
  }
  return 0;
}

int32_t EraseSegments(uint32_t start, uint32_t size) {
  for (uint32_t segment = 0; segment < kSegments; ++segment) {
    if (BslErase(start + segment * size) != 0) return -1;
  }
  return 0;
}

int32_t WriteInfo(const uint8_t* buffer) {
  // Blank calibration data is no calibration data.
  if (AllErased(buffer, kMspInfoSize)) return -1;
  if (EraseSegments(kInfoStart, kInfoSegment) != 0) return -1;
  if (BslWriteBlock(buffer, kInfoFirstWrite, kInfoStart) != 0) return -1;
  return BslWriteBlock(buffer + kInfoFirstWrite, kMspInfoSize - kInfoFirstWrite, kInfoStart + kInfoFirstWrite) == 0
             ? 0
             : -1;
}

// One connection for a service operation: unlocked with the image's
// password, and once more with the blank one when that is refused or the
// operation fails (a blank or foreign chip has other vectors).
template <class Operation>
int32_t WithLoaderConnection(Operation operation) {
  EnterMspBsl();
  int32_t result = 0;
  if (LoadBslPassword() != 0) {
    result = -1;
  } else {
    const int32_t unlock = BslUnlock(g_aucBslPassword);
    if (unlock == -1) {
      result = -2;  // the loader does not answer at all
    } else if (unlock != 0 || operation() != 0) {
      SetBlankBslPassword();
      if (BslUnlock(g_aucBslPassword) != 0) {
        result = -3;
      } else if (operation() != 0) {
        result = -4;
      }
    }
  }
  LeaveMspBsl();
  return result;
}

void PulseReset() {
  ResetLine().On();
  WaitMs(kResetPulseMs);
  ResetLine().Off();
  WaitMs(kResetPulseMs);
}

// True when the busy line drops within the limit.
bool BusyLineDrops() {
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  while (g_cMsTimeBase.ElapsedMs(start, g_cMsTimeBase.GetTickMs()) < kBusyLimitMs) {
    uint32_t level = 0;
    SpiReadBusyPin(&level);
    if (level == 0) return true;
  }
  return false;
}

void ModifyRegister(uint32_t address, uint32_t clear, uint32_t set) {
  uint32_t value = 0;
  BspRead32(address, &value);
  BspWrite32(address, (value & ~clear) | set);
}

}  // namespace

int32_t LoadBslPassword() {
  return SpiFlashRead(g_aucBslPassword, kMspImageFlash + kMspMainSize - kBslPasswordSize, kBslPasswordSize) == 0 ? 0
                                                                                                                 : -1;
}

// An erased chip's vectors, as the chip's maker publishes them.
void SetBlankBslPassword() { std::memset(g_aucBslPassword, 0xFF, sizeof g_aucBslPassword); }

int32_t KeepBslPassword() {
  if (SpiFlashRead(g_aucKeptBslPassword, kKeptBslPasswordFlash, kBslPasswordSize) != 0) return -1;
  if (std::memcmp(g_aucKeptBslPassword, g_aucBslPassword, kBslPasswordSize) == 0) return 0;
  if (SpiFlashErase(kKeptBslPasswordFlash) != 0) return -1;
  return SpiFlashWrite(kKeptBslPasswordFlash, g_aucBslPassword, kBslPasswordSize) == 0 ? 0 : -1;
}

void EnterMspBsl() {
  BslUartInit();
  ModifyRegister(kDir23, kTestLineBit, 0);
  BspWrite32(kSetData23, kTestLineBit);
  // The loader's entry sequence on the test and reset lines.
  struct SLineStep {
    COutputPortLong& line;
    bool on;
  };
  const SLineStep steps[] = {{TestLine(), true},  {ResetLine(), true},  {TestLine(), false}, {TestLine(), true},
                             {TestLine(), false}, {ResetLine(), false}, {TestLine(), true}};
  for (const SLineStep& step : steps) {
    step.on ? step.line.On() : step.line.Off();
    WaitMs(kEntryStepMs);
  }
}

void LeaveMspBsl() {
  ModifyRegister(kDir23, 0, kTestLineBit);
  ModifyRegister(kSetData23, kTestLineBit, 0);
  PulseReset();
}

int32_t is_msp_brandnew() {
  int32_t result = 1;
  for (uint32_t check = 0; check < kBusyChecks && result == 1; ++check) {
    PulseReset();
    if (BusyLineDrops()) result = 0;
  }
  syslog(LOG_EMERG, "is_msp_brandnew = %d", result);
  return result;
}

int32_t is_msp_fw_data_match(const uint8_t* image) {
  int32_t result = -1;
  if (ReadMain(g_aucMspReadBack) == 0) result = std::memcmp(g_aucMspReadBack, image, kMspMainSize) == 0 ? 1 : 0;
  syslog(LOG_EMERG, "is_msp_fw_data_match = %d", result);
  return result;
}

int32_t MspWriteMainMemory(const uint8_t* image, uint32_t length) {
  if (image == nullptr || length > kMspMainSize) return -1;
  if (EraseSegments(kMainStart, kMainSegment) != 0) return -2;
  for (uint32_t offset = 0; offset < length; offset += kBslMaxBlock) {
    const uint32_t count = std::min(kBslMaxBlock, length - offset);
    if (BslWriteBlock(image + offset, count, kMainStart + offset) != 0) return -3;
    if (BslReadBlock(g_aucMspReadBack, count, kMainStart + offset) != 0) return -4;
    if (std::memcmp(g_aucMspReadBack, image + offset, count) != 0) return -5;
  }
  return 0;
}

int32_t ReadMspImage(uint8_t* buffer) { return SpiFlashRead(buffer, kMspImageFlash, kMspMainSize) == 0 ? 0 : -1; }

int32_t RestoreMspInfoMemory() {
  uint32_t count = 0;
  if (ReadInfo(g_aucMspInfo, &count) != 0) return -1;
  if (!AllErased(g_aucMspInfo, kMspInfoSize)) return 0;
  if (ReadParameterBackup(g_aucBackup) != 0) return -2;
  return WriteInfo(g_aucBackup + kParameterBackupInfoOffset) == 0 ? 0 : -3;
}

int32_t write_fw_to_msp() {
  if (is_msp_brandnew() == 0) return 1;
  if (ReadMspImage(g_aucMspImage) != 0) return -1;
  // A chip without a program answers only to the erased vectors.
  SetBlankBslPassword();
  EnterMspBsl();
  int32_t result = 0;
  if (BslUnlock(g_aucBslPassword) != 0) {
    result = -2;
  } else if (MspWriteMainMemory(g_aucMspImage, kMspMainSize) != 0) {
    result = -3;
  } else if (LoadBslPassword() != 0) {
    result = -4;
  } else if (BslUnlock(g_aucBslPassword) != 0) {
    result = -5;
  } else if (RestoreMspInfoMemory() != 0) {
    result = -6;
  }
  syslog(LOG_EMERG, "write_fw_to_msp = %d", result);
  LeaveMspBsl();
  return result;
}

int32_t md_update_fw_to_msp_from_flash() {
  int32_t result = write_fw_to_msp();
  if (result < 0) {
    result = -1;
  } else if (result == 1) {
    if (ReadMspImage(g_aucMspImage) != 0) {
      result = -2;
    } else {
      // The password buffer still holds the running program's vectors,
      // loaded before the flash was erased. After an update that a power
      // cut stopped, the flash held no whole program to load them from:
      // the co-processor still runs the program whose vectors were kept,
      // or already the new image's.
      EnterMspBsl();
      result = 0;
      if (BslUnlock(g_aucBslPassword) != 0 &&
          (SpiFlashRead(g_aucKeptBslPassword, kKeptBslPasswordFlash, kBslPasswordSize) != 0 ||
           BslUnlock(g_aucKeptBslPassword) != 0) &&
          BslUnlock(g_aucMspImage + kMspMainSize - kBslPasswordSize) != 0) {
        result = -4;
      } else if (is_msp_fw_data_match(g_aucMspImage) != 1 && MspWriteMainMemory(g_aucMspImage, kMspMainSize) != 0) {
        result = -5;
      }
      LeaveMspBsl();
    }
  }
  syslog(LOG_EMERG, "md_update_fw_to_msp_from_flash = %d", result);
  return result;
}

int32_t MspWriteInfoMemory(const uint8_t* buffer) {
  return WithLoaderConnection([&] { return WriteInfo(buffer); });
}

int32_t MspEraseInfoMemory() {
  return WithLoaderConnection([] { return EraseSegments(kInfoStart, kInfoSegment); });
}

int32_t MspEraseMainMemory() {
  return WithLoaderConnection([] { return EraseSegments(kMainStart, kMainSegment); });
}

int32_t MspReadInfoMemory(uint8_t* buffer, uint32_t* count) {
  return WithLoaderConnection([&] { return ReadInfo(buffer, count); });
}

int32_t MspReadMainMemory(uint8_t* buffer) {
  return WithLoaderConnection([&] { return ReadMain(buffer); });
}
