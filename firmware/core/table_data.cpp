/*
 * Keeps a RAM mirror of the table image in flash, checks a new image before it replaces the flash
 * copy, and answers lookups from the mirror. LoadTable has to fill the mirror before a lookup
 * means anything; UpdateTable refills it after a successful write. SelectTableSet stores the
 * shared state, the current set number, which the GetCurrent functions pass on to the general
 * lookups. For a print, the set numbers come instead from the head strap and the job's option
 * bits.
 */
#include "firmware/core/table_data.h"

#include <algorithm>

#include "firmware/core/host_request_records.h"
#include "firmware/core/main_update.h"
#include "firmware/core/program_image.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/spi_flash.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"
#include "protocol/usb_protocol.h"

namespace {

constexpr uint32_t kTableSectors = kTableImageLimit / kSpiFlashSectorSize;
// One past the mirror's last byte, in 64 bits so that the address sums compared with it cannot
// wrap at 32 bits.
constexpr uint64_t kMirrorEnd = uint64_t{kTableMirror} + kTableImageLimit;

// Not reset by an update: if the new image has fewer sets, lookups through this number return -2
// until another set is selected.
FW_RAM uint32_t g_ulCurrentTableSet;

const STableHeader& MirrorHeader() { return *board::BusPtr<STableHeader>(kTableMirror); }

uint32_t ReadWord(uint64_t address) {
  uint32_t value = 0;
  BspRead32(static_cast<uint32_t>(address), &value);
  return value;
}

// The checks of an image at an SDRAM address whose bytes may not exceed
// `limit`: 0, -1 (format, item count or item offsets), -2 (checksum), -3
// (length, or sets beyond the data).
int32_t ValidateTable(const STableHeader& header, uint32_t image, uint64_t limit) {
  // The length comes first because the checksum below reads ulDataLength bytes; the 64-bit sum
  // keeps a huge length from wrapping to a small total.
  const uint64_t total = uint64_t{header.usDataOffset} + header.ulDataLength;
  if (total > kTableImageLimit || total > limit) return -3;
  const uint32_t data = image + header.usDataOffset;
  if (VerifyImageChecksum(data, header.ulDataLength, header.usChecksum, kChecksumSourceWindow) != 0) return -2;
  if (header.usFormat != kTableFormat) return -1;
  // Every set's words and every item start must lie within the data: the
  // lookups hand out addresses from these numbers.
  if (header.ulItemCount > kTableMaxItems) return -1;
  // The last set must still have its 1024 bytes inside the data. With zero offset 1024, stride
  // 2048 and 24 sets that takes 1024 + 23 * 2048 + 1024 = 49152 bytes. An image without sets skips
  // the test, as count - 1 would wrap.
  if (header.ulSetCount > 0 &&
      uint64_t{header.ulSetZeroOffset} + uint64_t{header.ulSetStride} * (header.ulSetCount - 1) + kTableSetWords * 4 >
          header.ulDataLength) {
    return -3;
  }
  // The data area opens with one 32-bit offset per item, relative to a set's start. Only where the
  // item starts is checked here, not its length.
  for (uint32_t item = 0; item < header.ulItemCount; ++item) {
    if (ReadWord(data + 4 * item) >= header.ulSetStride) return -1;
  }
  return 0;
}

// The mirror address of a set's start; false when the set does not exist.
bool SetStart(uint32_t set, uint64_t* start) {
  const STableHeader& header = MirrorHeader();
  if (set >= header.ulSetCount) return false;
  *start = uint64_t{kTableMirror} + header.usDataOffset + header.ulSetZeroOffset + uint64_t{header.ulSetStride} * set;
  return true;
}

}  // namespace

int32_t LoadTable() {
  SpiFlashRead(board::BusToHost(kTableMirror, kTableImageLimit), kTableFlash, kTableImageLimit);
  return ValidateTable(MirrorHeader(), kTableMirror, kTableImageLimit);
}

int32_t UpdateTable() {
  STableHeader header;
  ReadThroughWindow(kDownloadBuffer, &header, sizeof header);
  int32_t result = ValidateTable(header, kDownloadBuffer, AnnouncedDownloadLength());
  // -1 is the flash's failure here: a bad format is an image fault.
  if (result == -1) result = -2;
  if (result != 0) return result;

  for (uint32_t sector = 0; sector < kTableSectors; ++sector) SpiFlashErase(kTableFlash + sector * kSpiFlashSectorSize);
  const uint32_t total = header.usDataOffset + header.ulDataLength;
  // The header goes in last, once the rest is in: an update cut short
  // leaves no new header over incomplete data.
  const uint32_t head = std::min<uint32_t>(total, sizeof(SProgramHeader));
  const uint8_t* image = static_cast<const uint8_t*>(board::BusToHost(kDownloadBuffer, total));
  // A failed write returns before the mirror is reloaded, so lookups go on with the earlier table.
  if (SpiFlashWrite(kTableFlash + head, image + head, total - head) != 0 ||
      SpiFlashWrite(kTableFlash, image, head) != 0) {
    return -1;
  }
  SpiFlashRead(board::BusToHost(kTableMirror, kTableImageLimit), kTableFlash, kTableImageLimit);
  return CompareFlashWithBuffer(kTableFlash, kDownloadBuffer, total) == 0 ? 0 : -1;
}

uint32_t TableRamAddress(uint32_t offset) { return kTableMirror + offset; }

uint32_t ReadTableHeaderField(uint32_t offset) {
  const uint32_t address = TableRamAddress(offset);
  switch (offset) {
    case 26:
    case 28:
    case 30: {
      uint8_t value = 0;
      BspRead8(address, &value);
      return value;
    }
    case 0:
    case 42:
    case 64: {
      uint16_t value = 0;
      BspRead16(address, &value);
      return value;
    }
    default: return ReadWord(address);
  }
}

int32_t SelectTableSet(uint32_t set) {
  if (set >= MirrorHeader().ulSetCount) return -1;
  g_ulCurrentTableSet = set;
  return 0;
}

int32_t GetTableWord(uint32_t set, uint32_t word, uint32_t* value) {
  uint64_t start = 0;
  if (word >= kTableSetWords || !SetStart(set, &start)) return -2;
  const uint64_t address = start + 4 * word;
  // The mirror may hold an image that failed LoadTable, so the address is checked again here.
  if (address + 4 > kMirrorEnd) return -2;
  *value = ReadWord(address);
  return 0;
}

int32_t GetCurrentTableWord(uint32_t word, uint32_t* value) { return GetTableWord(g_ulCurrentTableSet, word, value); }

int32_t GetTableItemAddress(uint32_t set, uint32_t item, uint32_t* address) {
  const STableHeader& header = MirrorHeader();
  uint64_t start = 0;
  const uint64_t offset_address = uint64_t{kTableMirror} + header.usDataOffset + 4 * uint64_t{item};
  if (item >= header.ulItemCount || offset_address + 4 > kMirrorEnd || !SetStart(set, &start)) return -2;
  // The sets share one offset list: with item offset 0x100, zero offset 0x400 and stride 0x800,
  // the item of set 2 lies at data start + 0x400 + 0x1000 + 0x100.
  const uint64_t item_address = start + ReadWord(offset_address);
  if (item_address >= kMirrorEnd) return -2;
  *address = static_cast<uint32_t>(item_address);
  return 0;
}

int32_t GetCurrentTableItemAddress(uint32_t item, uint32_t* address) {
  return GetTableItemAddress(g_ulCurrentTableSet, item, address);
}

int32_t ReadTableItemEntry(uint32_t item_address, uint32_t index, int16_t* value) {
  const uint64_t entry = uint64_t{item_address} + 2 * uint64_t{index};
  if (item_address < kTableMirror || entry + 2 > kMirrorEnd) return -1;
  uint16_t word = 0;
  BspRead16(static_cast<uint32_t>(entry), &word);
  *value = static_cast<int16_t>(word);
  return 0;
}

int32_t SelectTableSetsByHead(uint32_t* sets, uint32_t kind, uint32_t finish, uint32_t layout) {
  uint32_t kyocera = 0;
  g_FpgaReg.GetOptionStrap(&kyocera);
  // The Toshiba head's sets lie 9 after the Kyocera head's, except the
  // colours of kind 3 (21 to 23).
  uint32_t colours = kyocera ? 0 : 9;
  // The kind matters only for layouts 0 and 1; from layout 2 on the colours stay at sets 0 to 2 or
  // 9 to 11. With a nonzero strap, kind 1, finish 1 and layout 0 give sets 6, 7 and 8 and overcoat
  // 3.
  if (layout < 2 && kind == 1) colours = kyocera ? 6 : 15;
  if (layout < 2 && kind == 3) colours = kyocera ? 18 : 21;
  uint32_t overcoat = layout < 2 ? 3 : 5;
  if (finish == 2 || finish == 3) overcoat = 4;
  for (uint32_t plane = 0; plane < 3; ++plane) sets[plane] = colours + plane;
  sets[3] = overcoat + (kyocera ? 0 : 9);
  return 0;
}

int32_t SelectJobTableSets(uint32_t* sets, const PrintCommandParams& job) {
  // An ucOptionA of 0x0A gives kind 1 and finish 2.
  const uint32_t kind = job.ucOptionA >> 3 & 3;
  const uint32_t finish = job.ucOptionA & 7;
  const uint32_t layout = job.ucOptionB & 7;
  return SelectTableSetsByHead(sets, kind, finish, layout);
}
