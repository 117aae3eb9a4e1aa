// One EEPROM parameter slot: a fixed run of bytes of the data area, stored
// little-endian, with its default and the firmware version that introduced
// or redefined it.
#pragma once

#include <cstdint>

class CEepParam {
 public:
  // Writes the default when the EEPROM header requests the defaults of the
  // slot's request bit or records a firmware older than min_version.
  CEepParam(uint32_t address, uint32_t size, const void* default_bytes, uint32_t request_bit, uint16_t min_version);

  // Both fail with -1 for a slot that does not fit the device. A read sets
  // the first output byte to 0 before anything else.
  int32_t Read(void* out);
  int32_t Write(const void* in);  // the device and the RAM mirror
  int32_t WriteDefault();         // the device only
  int32_t GetSize(uint32_t* size) const;

 private:
  bool FitsDevice() const;

  uint32_t m_ulSize;
  uint32_t m_ulAddress;
  const void* m_pvDefault;
  uint16_t m_usRequestMask;
  uint16_t m_usMinVersion;
};
