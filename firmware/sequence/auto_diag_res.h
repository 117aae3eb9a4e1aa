// The self-diagnosis result: one 128-byte record in RAM that the host reads
// unchanged (little-endian fields). The ribbon set-up writes its colour
// sensor bytes whether or not a self-diagnosis runs.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct SAutoDiagRes {
  uint8_t m_ucResult;
  uint8_t m_ucErrorCode;
  uint8_t m_sThermistor[4];
  uint8_t m_sAdSenPaperEnd[4];  // threshold, low reading, high reading, 0
  uint8_t m_sAdSenPrintPosi[4];
  uint8_t m_sAdSenSlitterPaperIn[4];
  uint8_t m_sAdSenSlitterPaperOut[4];
  uint8_t m_sAdSenReserved[4];
  uint8_t m_sRfidTest[24];
  // Threshold / 4, then the readings of panel kinds 0-3 / 4.
  uint8_t m_sColorSenRed[12];
  uint8_t m_sColorSenGreen[12];
  uint8_t m_sColorSenBlue[12];
  uint16_t m_sTimingLogSlitterL[2];  // mm/s: home to slit, slit to home
  uint16_t m_sTimingLogSlitterR[2];
  uint8_t m_pucReserved[34];
};
#pragma pack(pop)
static_assert(sizeof(SAutoDiagRes) == 128, "the host reads the record unchanged");
static_assert(offsetof(SAutoDiagRes, m_sColorSenRed) == 50, "self-diagnosis record layout");
static_assert(offsetof(SAutoDiagRes, m_sTimingLogSlitterL) == 86, "self-diagnosis record layout");

// The colour-sensor bytes of one channel.
constexpr uint32_t kAutoDiagColourThreshold = 0;
constexpr uint32_t kAutoDiagColourFirstPanel = 1;

extern SAutoDiagRes g_sAutoDiagResBuf;
// 1 while the self-diagnosis runs.
extern uint8_t g_ucAutoDiagRunning;
