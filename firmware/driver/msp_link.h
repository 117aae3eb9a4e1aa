// The command link to the MSP430 co-processor on SPI port 0: a packet of
// command, length, parameters and byte sum goes out and the fixed-length
// reply (status, data, byte sum) comes back in the same chip-select frame.
#pragma once

#include <cstdint>

constexpr uint32_t kMspAdChannels = 8;
constexpr uint32_t kMspMaxSamples = 8;

class CMspLink {
 public:
  CMspLink();
  // Command 0x10: `count` conversions of an A/D channel, each sample a word
  // holding the 16-bit value. Four attempts, each failure pulsing the
  // co-processor's reset line; 0, or the last failure (-1 for a refused or
  // spoiled reply, else the transfer's result). -1 without a transfer for a
  // channel above 7 or a count above 8.
  int32_t ReadAd(uint32_t channel, uint32_t count, uint32_t* samples);
  // Commands 0x11-0x14, one exchange each: 0, -1 for a refused or spoiled
  // reply, or the transfer's result.
  int32_t SendCommand11(uint8_t* data);
  int32_t SendCommand12();
  int32_t SendCommand13();
  int32_t SendCommand14(uint16_t first, uint16_t second);

 private:
  // One frame: the packet's sum is filled in; the reply is checked.
  static int32_t Exchange(uint8_t* packet, uint32_t packet_length, uint8_t* reply, uint32_t reply_length);
  static void PulseReset();

  // The last replies: header, samples and sum of command 0x10, and the
  // whole replies of commands 0x11-0x14.
  uint8_t m_aucAdHeader[3];
  uint32_t m_aulAdSamples[kMspMaxSamples];
  uint8_t m_ucAdSum;
  uint8_t m_aucReply11[5];
  uint8_t m_aucReply12[4];
  uint8_t m_aucReply13[4];
  uint8_t m_aucReply14[4];
};

extern CMspLink& g_MspLink;
