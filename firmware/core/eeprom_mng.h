// The two serial EEPROMs: the removable "EEPROM" device (the working store)
// and the "Main PCB" device (its copy). Each holds 256 or 512 bytes: a
// 20-byte header, then the parameter slots.
#pragma once

#include <cstdint>

// Bytes 0-19 of each device.
struct SEepromHeader {
  char acModel[16];              // model text, no terminator
  uint8_t aucVersion[2];         // newest firmware that ran with the device: major, minor (big-endian)
  uint8_t aucDefaultRequest[2];  // default-request flags, little-endian; 0xFFFF: uninitialised
};
static_assert(sizeof(SEepromHeader) == 20, "EEPROM header layout");

constexpr uint32_t kEepromDeviceEeprom = 0;
constexpr uint32_t kEepromDeviceMainPcb = 1;
constexpr uint32_t kEepromMaxSize = 512;
constexpr uint32_t kEepromMirrorAddress = 0xC7F00000;

// Single bytes in 16-bit-wide memory: the byte at an odd address is the high
// byte of its halfword, the one at an even address the low byte; a write
// replaces only its own byte lane.
class CByteImage {
 public:
  uint8_t GetByte(const void* image, uint32_t offset) const;
  void PutByte(void* image, uint32_t offset, uint8_t value) const;
};

// The bus access of the selected device.
class CEepromDevice {
 public:
  int32_t ReadByte(uint32_t address, uint8_t* value);
  // Up to three tries 1 ms apart; a write that needed a retry is recorded
  // as error 0x1040, one that never succeeded raises it.
  int32_t WriteByte(uint32_t address, uint8_t value);
};

class CEepromMng {
 public:
  CEepromMng();  // probes both devices and checks their headers

  int32_t SelectDevice(uint32_t device);
  uint32_t GetSelectedDevice() const;
  int32_t ReadByte(uint32_t address, uint8_t* value);
  int32_t WriteByte(uint32_t address, uint8_t value);

  uint32_t GetSize() const;
  int32_t GetVersion(uint16_t* version) const;
  int32_t GetDefaultRequestFlags(uint16_t* flags) const;
  int32_t GetHeaderResults(int32_t* main_pcb, int32_t* eeprom) const;

  int32_t ReportSizeError();
  int32_t UpdateHeaderVersion();
  int32_t SetDefaultRequestFlags(uint16_t flags);

  int32_t RefreshMirror();
  void StoreInMirror(uint32_t address, uint8_t value);
  // Both copy at most the device size.
  int32_t CopyMirror(void* out, uint32_t length);
  int32_t WriteImage(const void* in, uint32_t length);

  int32_t CopyEepToMain();
  int32_t CopyMainToEep();
  int32_t EraseAll();

 private:
  int32_t ProbeSize();
  int32_t CheckHeader();
  int32_t InitHeader();
  int32_t WriteBytes(uint32_t address, const uint8_t* bytes, uint32_t count);
  int32_t CopyDevice(uint32_t from, uint32_t to);

  uint16_t m_usVersion;
  uint16_t m_usDefaultRequest;
  SEepromHeader m_sHeader;
  uint16_t m_usSize;
  int32_t m_lProbeResult;
  int32_t m_alHeaderResult[2];  // Main PCB, EEPROM: 1 when rebuilt at start-up
  uint32_t m_ulSelected;
  uint8_t m_aucCopyBuffer[kEepromMaxSize];
};

extern CByteImage& g_cByteImage;
extern CEepromDevice& g_cEepromDevice;
extern CEepromMng& g_cEepromMng;
