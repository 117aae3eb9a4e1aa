#include "firmware/core/eep_param.h"

#include "firmware/core/eeprom_mng.h"

CEepParam::CEepParam(uint32_t address, uint32_t size, const void* default_bytes, uint32_t request_bit,
                     uint16_t min_version)
    : m_ulSize(size),
      m_ulAddress(address),
      m_pvDefault(default_bytes),
      m_usRequestMask(static_cast<uint16_t>(request_bit < 16 ? 1u << request_bit : 0)),
      m_usMinVersion(min_version) {
  uint16_t requested = 0, version = 0;
  g_cEepromMng.GetDefaultRequestFlags(&requested);
  g_cEepromMng.GetVersion(&version);
  if ((requested & m_usRequestMask) != 0 || m_usMinVersion > version) WriteDefault();
}

bool CEepParam::FitsDevice() const { return m_ulAddress + m_ulSize - 1 < g_cEepromMng.GetSize(); }

int32_t CEepParam::Read(void* out) {
  g_cByteImage.PutByte(out, 0, 0);
  if (!FitsDevice()) return -1;
  for (uint32_t i = 0; i < m_ulSize; ++i) {
    uint8_t value = 0;
    if (g_cEepromMng.ReadByte(m_ulAddress + i, &value) != 0) return -1;
    g_cByteImage.PutByte(out, i, value);
  }
  return 0;
}

int32_t CEepParam::Write(const void* in) {
  if (!FitsDevice()) return -1;
  for (uint32_t i = 0; i < m_ulSize; ++i) {
    const uint8_t value = g_cByteImage.GetByte(in, i);
    if (g_cEepromMng.WriteByte(m_ulAddress + i, value) != 0) return -1;
    g_cEepromMng.StoreInMirror(m_ulAddress + i, value);
  }
  return 0;
}

int32_t CEepParam::WriteDefault() {
  if (!FitsDevice()) return -1;
  for (uint32_t i = 0; i < m_ulSize; ++i) {
    if (g_cEepromMng.WriteByte(m_ulAddress + i, g_cByteImage.GetByte(m_pvDefault, i)) != 0) return -1;
  }
  return 0;
}

int32_t CEepParam::GetSize(uint32_t* size) const {
  *size = m_ulSize;
  return 0;
}
