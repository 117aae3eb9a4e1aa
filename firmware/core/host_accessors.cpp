/*
 * Gives the USB task plain byte access to the serial number, the clock and the tone curves,
 * converting between byte arrays or codes and the types the drivers use.
 */
#include "firmware/core/host_accessors.h"

#include <cstring>

#include "firmware/core/tone_curve.h"
#include "firmware/driver/hrtimer.h"
#include "platform/kernel/crt.h"
#include "protocol/usb_protocol.h"

// Erased-EEPROM bytes until start-up has read the stored number.
FW_RAM char g_acPrinterSerialNo[8] = {'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};

// Copies eight bytes and adds no terminator.
void GetSerialNumber(char* buffer) { std::memcpy(buffer, g_acPrinterSerialNo, sizeof g_acPrinterSerialNo); }

int32_t SetOrStopRtc(uint32_t mode, const uint8_t* time) {
  // The time bytes are read only in mode 1.
  if (mode != 1) return RtcStop();
  const SRtcTime t = {time[0], time[1], time[2], time[3], time[4], time[5]};
  return RtcStart(&t);
}

int32_t GetRtcBytes(uint8_t* time) {
  SRtcTime t = {};
  const int32_t result = RtcReadTime(&t);
  // Drops whatever a failed read left, so the caller gets zeros.
  if (result != 0) t = SRtcTime{};
  const uint8_t bytes[6] = {t.ucSecond, t.ucMinute, t.ucHour, t.ucDay, t.ucMonth, t.ucYear};
  std::memcpy(time, bytes, sizeof bytes);
  return result;
}

int32_t GetToneCurveByCode(uint32_t source, uint8_t code, uint32_t* address) {
  uint32_t index = 0;
  if (ToneCurveIndexFromCode(code, &index) != 0) return -1;
  return GetToneCurveAddress(source, index, address);
}
