#include "firmware/core/eeprom_mng.h"

#include <cstring>

#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/program_image.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CByteImage, g_cByteImage);
FW_OBJECT(CEepromDevice, g_cEepromDevice);
FW_OBJECT(CEepromMng, g_cEepromMng);

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte lanes assume a little-endian bus");

constexpr uint32_t kAddressMask = 0x1FF;
constexpr uint32_t kSmallSize = 256;
constexpr uint32_t kHeaderSize = sizeof(SEepromHeader);
constexpr uint32_t kVersionAddress = 16;
constexpr uint32_t kDefaultRequestAddress = 18;
constexpr uint16_t kDefaultsRequestedAll = 0xFFFF;
constexpr char kModelText[] = "ZDT PXR-R7710   ";
static_assert(sizeof(kModelText) - 1 == sizeof(SEepromHeader::acModel), "model text fills its field");

// The size probe writes here and looks for the write at address + 256.
constexpr uint32_t kProbeAddress = 31;
constexpr int32_t kProbeSmall = -3;

constexpr uint32_t kWriteTries = 3;
constexpr uint32_t kErrorEepromWrite = 0x1040;
constexpr uint32_t kRecordOnly = 1;

uint8_t* Mirror() { return static_cast<uint8_t*>(board::BusToHost(kEepromMirrorAddress, kEepromMaxSize)); }

uint32_t Clamp(uint32_t length, uint32_t size) { return length < size ? length : size; }

// The running program's version from its header in flash. A header that
// gives none (unreadable, erased or damaged) falls back to the newest slot
// version this program defines, which it is at least: recording that keeps
// every slot from taking its default again at each start-up.
uint16_t RunningVersion() {
  SProgramHeader header;
  const uint16_t version = ReadImageHeader(kImageMainProgram, &header) == 0 ? ProgramVersion(header) : 0;
  return version != 0 ? version : NewestEepParamVersion();
}

}  // namespace

// ---- CByteImage ----

// On a little-endian bus a byte access reaches exactly its lane of the
// halfword.
uint8_t CByteImage::GetByte(const void* image, uint32_t offset) const {
  return static_cast<const uint8_t*>(image)[offset];
}

void CByteImage::PutByte(void* image, uint32_t offset, uint8_t value) const {
  static_cast<uint8_t*>(image)[offset] = value;
}

// ---- CEepromDevice ----

int32_t CEepromDevice::ReadByte(uint32_t address, uint8_t* value) {
  return BspEepromReadByte(address & kAddressMask, value);
}

int32_t CEepromDevice::WriteByte(uint32_t address, uint8_t value) {
  for (uint32_t failures = 0; failures < kWriteTries; ++failures) {
    if (BspEepromWriteByte(address & kAddressMask, value) == 0) {
      if (failures > 0) g_cErrorStatus.Raise(kErrorEepromWrite, failures, kRecordOnly);
      return 0;
    }
    WaitMs(1);
  }
  g_cErrorStatus.Raise(kErrorEepromWrite, kWriteTries, 0);
  return -1;
}

// ---- CEepromMng ----

CEepromMng::CEepromMng()
    : m_usVersion(0),
      m_usDefaultRequest(0),
      m_sHeader{},
      m_usSize(kEepromMaxSize),
      m_lProbeResult(0),
      m_alHeaderResult{},
      m_ulSelected(kEepromDeviceEeprom),
      m_aucCopyBuffer{} {
  SelectDevice(kEepromDeviceMainPcb);
  const bool main_small = ProbeSize() == kProbeSmall;
  SelectDevice(kEepromDeviceEeprom);
  const bool eeprom_small = ProbeSize() == kProbeSmall;
  m_lProbeResult = main_small ? (eeprom_small ? -3 : -1) : (eeprom_small ? -2 : 0);
  m_usSize = static_cast<uint16_t>(m_lProbeResult == 0 ? kEepromMaxSize : kSmallSize);

  // The EEPROM device goes last: it stays selected and its header is held.
  for (uint32_t device : {kEepromDeviceMainPcb, kEepromDeviceEeprom}) {
    SelectDevice(device);
    const int32_t result = CheckHeader();
    if (result == 1) InitHeader();
    m_alHeaderResult[device == kEepromDeviceMainPcb ? 0 : 1] = result;
  }
}

// Both select lines high first, then the chosen one low.
int32_t CEepromMng::SelectDevice(uint32_t device) {
  g_OutEepSelectMainPcb.On();
  g_OutEepSelectEeprom.On();
  m_ulSelected = device == kEepromDeviceMainPcb ? kEepromDeviceMainPcb : kEepromDeviceEeprom;
  if (m_ulSelected == kEepromDeviceMainPcb) {
    g_OutEepSelectMainPcb.Off();
  } else {
    g_OutEepSelectEeprom.Off();
  }
  return 0;
}

uint32_t CEepromMng::GetSelectedDevice() const { return m_ulSelected; }

int32_t CEepromMng::ReadByte(uint32_t address, uint8_t* value) { return g_cEepromDevice.ReadByte(address, value); }

int32_t CEepromMng::WriteByte(uint32_t address, uint8_t value) { return g_cEepromDevice.WriteByte(address, value); }

uint32_t CEepromMng::GetSize() const { return m_usSize; }

int32_t CEepromMng::GetVersion(uint16_t* version) const {
  *version = m_usVersion;
  return 0;
}

int32_t CEepromMng::GetDefaultRequestFlags(uint16_t* flags) const {
  *flags = m_usDefaultRequest;
  return 0;
}

int32_t CEepromMng::GetHeaderResults(int32_t* main_pcb, int32_t* eeprom) const {
  *main_pcb = m_alHeaderResult[0];
  *eeprom = m_alHeaderResult[1];
  return 0;
}

// A 256-byte device ignores address bit 8: a write to the probe address
// shows at the probe address + 256. Returns 0 (512 bytes), -3 (256 bytes)
// or -1 (a write failed).
int32_t CEepromMng::ProbeSize() {
  uint8_t original = 0, high = 0, high_after = 0;
  ReadByte(kProbeAddress, &original);
  ReadByte(kProbeAddress + kSmallSize, &high);
  const uint8_t marker = static_cast<uint8_t>(~high);
  const int32_t marked = WriteByte(kProbeAddress, marker);
  ReadByte(kProbeAddress + kSmallSize, &high_after);
  const int32_t restored = WriteByte(kProbeAddress, original);
  if (marked != 0 || restored != 0) return -1;
  return high_after == marker ? kProbeSmall : 0;
}

// Returns 1 when the selected device's header must be rebuilt.
int32_t CEepromMng::CheckHeader() {
  uint8_t bytes[kHeaderSize] = {};
  for (uint32_t address = 0; address < kHeaderSize; ++address) ReadByte(address, &bytes[address]);
  std::memcpy(&m_sHeader, bytes, kHeaderSize);
  if (std::memcmp(m_sHeader.acModel, kModelText, sizeof(m_sHeader.acModel)) != 0) return 1;
  m_usVersion = static_cast<uint16_t>(m_sHeader.aucVersion[0] << 8 | m_sHeader.aucVersion[1]);
  m_usDefaultRequest = static_cast<uint16_t>(m_sHeader.aucDefaultRequest[0] | m_sHeader.aucDefaultRequest[1] << 8);
  return m_usDefaultRequest == kDefaultsRequestedAll ? 1 : 0;
}

// Model text, version 0, flags 0 and a zeroed data area; in RAM the flags
// request every default, so each slot writes its default when built.
int32_t CEepromMng::InitHeader() {
  m_usVersion = 0;
  m_usDefaultRequest = kDefaultsRequestedAll;
  int32_t result = WriteBytes(0, reinterpret_cast<const uint8_t*>(kModelText), sizeof(m_sHeader.acModel));
  for (uint32_t address = kVersionAddress; result == 0 && address < m_usSize; ++address) {
    result = WriteByte(address, 0);
  }
  return result;
}

int32_t CEepromMng::WriteBytes(uint32_t address, const uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (WriteByte(address + i, bytes[i]) != 0) return -1;
  }
  return 0;
}

int32_t CEepromMng::ReportSizeError() {
  switch (m_lProbeResult) {
    case -1: return g_cErrorStatus.Raise(0x1440, 0, 0);
    case -2: return g_cErrorStatus.Raise(0x1420, 0, 0);
    case -3: return g_cErrorStatus.Raise(0x1400, 0, 0);
    default: return 0;
  }
}

// Records the running program's version when it is newer than the one in
// the header (a downgrade keeps the higher one) and clears the default
// requests. The mirror is refreshed even when a write failed.
int32_t CEepromMng::UpdateHeaderVersion() {
  int32_t result = 0;
  const uint16_t running = RunningVersion();
  if (running > m_usVersion) {
    const uint8_t version[2] = {static_cast<uint8_t>(running >> 8), static_cast<uint8_t>(running)};
    result = WriteBytes(kVersionAddress, version, sizeof(version));
  }
  if (result == 0 && m_usDefaultRequest != 0) {
    const uint8_t cleared[2] = {0, 0};
    result = WriteBytes(kDefaultRequestAddress, cleared, sizeof(cleared));
    if (result == 0) m_usDefaultRequest = 0;
  }
  RefreshMirror();
  return result;
}

int32_t CEepromMng::SetDefaultRequestFlags(uint16_t flags) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8)};
  return WriteBytes(kDefaultRequestAddress, bytes, sizeof(bytes));
}

int32_t CEepromMng::RefreshMirror() {
  uint8_t* mirror = Mirror();
  int32_t result = 0;
  for (uint32_t address = 0; address < m_usSize; ++address) {
    if (ReadByte(address, &mirror[address]) != 0) result = -1;
  }
  return result;
}

void CEepromMng::StoreInMirror(uint32_t address, uint8_t value) { Mirror()[address & kAddressMask] = value; }

int32_t CEepromMng::CopyMirror(void* out, uint32_t length) {
  std::memcpy(out, Mirror(), Clamp(length, m_usSize));
  return 0;
}

int32_t CEepromMng::WriteImage(const void* in, uint32_t length) {
  const int32_t result = WriteBytes(0, static_cast<const uint8_t*>(in), Clamp(length, m_usSize));
  if (result != 0) return result;
  return RefreshMirror();
}

// Copies the whole device; the EEPROM device is selected afterwards.
int32_t CEepromMng::CopyDevice(uint32_t from, uint32_t to) {
  SelectDevice(from);
  for (uint32_t address = 0; address < m_usSize; ++address) ReadByte(address, &m_aucCopyBuffer[address]);
  SelectDevice(to);
  const int32_t result = WriteBytes(0, m_aucCopyBuffer, m_usSize);
  SelectDevice(kEepromDeviceEeprom);
  return result;
}

int32_t CEepromMng::CopyEepToMain() { return CopyDevice(kEepromDeviceEeprom, kEepromDeviceMainPcb); }

int32_t CEepromMng::CopyMainToEep() { return CopyDevice(kEepromDeviceMainPcb, kEepromDeviceEeprom); }

int32_t CEepromMng::EraseAll() {
  for (uint32_t address = 0; address < m_usSize; ++address) WriteByte(address, 0xFF);
  return 0;
}
