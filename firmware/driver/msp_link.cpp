/*
 * Each command is built as a small packet, sent in one SPI frame by Exchange, and its reply
 * accepted when the status byte is zero and the byte sum agrees. ReadAd repeats a failed exchange
 * after resetting the co-processor, while the other commands try once. The reply is kept in the
 * object's members even after a failure, so the returned result decides whether the data means
 * anything.
 */
#include "firmware/driver/msp_link.h"

#include <algorithm>

#include "firmware/driver/board_driver.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CMspLink, g_MspLink);

namespace {

constexpr uint32_t kCoprocessorPort = 0;
constexpr uint32_t kEndFrame = 1;
constexpr uint32_t kAdAttempts = 4;
constexpr uint32_t kResetPulseUs = 10;
constexpr uint8_t kAccepted = 0;
constexpr uint32_t kStatusByte = 2;
constexpr uint32_t kDataStart = 3;
// For 8 samples this is 3 + 16 + 1 = 20 bytes, which must match ReadAd's 2 * count + 4 at the
// highest count.
constexpr uint32_t kLongestReply = kDataStart + 2 * kMspMaxSamples + 1;

uint8_t ByteSum(const uint8_t* bytes, uint32_t count) {
  uint8_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

}  // namespace

CMspLink::CMspLink()
    : m_aucAdHeader(), m_aulAdSamples(), m_ucAdSum(0), m_aucReply11(), m_aucReply12(), m_aucReply13(), m_aucReply14() {}

int32_t CMspLink::Exchange(uint8_t* packet, uint32_t packet_length, uint8_t* reply, uint32_t reply_length) {
  // The last byte is overwritten, so callers leave room for it: {0x11, 0x03, 0} goes out ending in
  // 0x14.
  packet[packet_length - 1] = ByteSum(packet, packet_length - 1);
  const int32_t result = BspSpiTransfer(kCoprocessorPort, packet_length, packet, reply_length, reply, kEndFrame);
  if (result != 0) return result;
  if (reply[kStatusByte] != kAccepted) return -1;
  return reply[reply_length - 1] == ByteSum(reply, reply_length - 1) ? 0 : -1;
}

// High holds the co-processor in reset.
void CMspLink::PulseReset() {
  g_OutGp2_12.On();
  WaitUs(kResetPulseUs);
  g_OutGp2_12.Off();
}

int32_t CMspLink::ReadAd(uint32_t channel, uint32_t count, uint32_t* samples) {
  if (channel >= kMspAdChannels || count > kMspMaxSamples) return -1;
  const uint32_t reply_length = 2 * count + 4;
  // Zeroed so that the copies after the loop read defined bytes even when no transfer filled the
  // buffer.
  uint8_t reply[kLongestReply] = {};
  int32_t result = -1;
  for (uint32_t attempt = 0; attempt < kAdAttempts; ++attempt) {
    uint8_t packet[7] = {0x10, 0x07, static_cast<uint8_t>(channel), static_cast<uint8_t>(count), 0x00, 0x03, 0};
    result = Exchange(packet, sizeof packet, reply, reply_length);
    if (result == 0) break;
    // The pulse follows the fourth failure too, so a failed call leaves the co-processor freshly
    // reset.
    PulseReset();
  }
  // The members take the last reply whatever its result; the caller's array is written on success
  // alone.
  std::copy_n(reply, sizeof m_aucAdHeader, m_aucAdHeader);
  for (uint32_t i = 0; i < count; ++i) {
    // High byte first: 0x01, 0x2C becomes 300.
    m_aulAdSamples[i] = static_cast<uint32_t>(reply[kDataStart + 2 * i] << 8 | reply[kDataStart + 2 * i + 1]);
  }
  m_ucAdSum = reply[reply_length - 1];
  if (result == 0) std::copy_n(m_aulAdSamples, count, samples);
  return result;
}

int32_t CMspLink::SendCommand11(uint8_t* data) {
  uint8_t packet[3] = {0x11, 0x03, 0};
  // The reply's data byte is handed to the caller before the result is known to be good, so check
  // the result first.
  const int32_t result = Exchange(packet, sizeof packet, m_aucReply11, sizeof m_aucReply11);
  *data = m_aucReply11[kDataStart];
  return result;
}

int32_t CMspLink::SendCommand12() {
  uint8_t packet[3] = {0x12, 0x03, 0};
  return Exchange(packet, sizeof packet, m_aucReply12, sizeof m_aucReply12);
}

int32_t CMspLink::SendCommand13() {
  uint8_t packet[3] = {0x13, 0x03, 0};
  return Exchange(packet, sizeof packet, m_aucReply13, sizeof m_aucReply13);
}

int32_t CMspLink::SendCommand14(uint16_t first, uint16_t second) {
  uint8_t packet[7] = {0x14,
                       0x07,
                       static_cast<uint8_t>(first >> 8),
                       static_cast<uint8_t>(first),
                       static_cast<uint8_t>(second >> 8),
                       static_cast<uint8_t>(second),
                       0};
  return Exchange(packet, sizeof packet, m_aucReply14, sizeof m_aucReply14);
}
