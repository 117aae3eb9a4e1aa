/*
 * Runs three EDMA3 channels, each with its own transfer shape. Setup fills the channel's parameter
 * set, Start triggers it by software, and Wait polls for the completion flag until a time limit.
 * m_ulBusy links these steps: a trigger sets it, and Setup, Stop and the end of Wait clear it, so
 * Wait returns at once when nothing was started.
 */
#include "firmware/driver/dma.h"

#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CDma, g_cDma);
FW_OBJECT(CDma0, g_cDma0);
FW_OBJECT(CDma1, g_cDma1);
FW_OBJECT(CDma2, g_cDma2);

namespace {

constexpr uint32_t kEcr = 0x01C01008;
constexpr uint32_t kEsr = 0x01C01010;
constexpr uint32_t kIpr = 0x01C01068;
constexpr uint32_t kIcr = 0x01C01070;
constexpr uint32_t kParamBase = 0x01C04000;
constexpr uint32_t kParamSize = 32;
constexpr uint32_t kNoLink = 0x0000FFFF;

// OPT: A-B synchronised, completion code = channel, completion flag; channel
// 1 also chains each intermediate frame to itself.
constexpr uint32_t kOptChannel0 = 0x00100004;
constexpr uint32_t kOptChannel1 = 0x00901004;
constexpr uint32_t kOptChannel2 = 0x00102004;

// The longest transfer (64 KiB) takes well under a millisecond; a channel
// that has not finished after this long never will.
constexpr uint32_t kWaitLimitMs = 100;

enum EParamWord : uint32_t { kOpt = 0, kSrc, kABCnt, kDst, kBidx, kLinkBcntrld, kCidx, kCcnt };

// The enum order must follow the parameter set's layout: kDst of channel 1 is at 0x01C04000 + 32 +
// 12 = 0x01C0402C.
uint32_t ParamWord(uint32_t channel, EParamWord word) { return kParamBase + kParamSize * channel + 4 * word; }

}  // namespace

void CDma::Setup(uint32_t, uint32_t, uint32_t) {}
void CDma::Start() {}
int32_t CDma::Stop() { return 0; }
int32_t CDma::Wait() { return 0; }

void CDma::WriteParam(uint32_t channel, uint32_t opt, uint32_t source, uint32_t a_b_cnt, uint32_t destination,
                      uint32_t bidx, uint32_t cidx, uint32_t ccnt) {
  board::RegWrite32(ParamWord(channel, kOpt), opt);
  board::RegWrite32(ParamWord(channel, kSrc), source);
  board::RegWrite32(ParamWord(channel, kABCnt), a_b_cnt);
  board::RegWrite32(ParamWord(channel, kDst), destination);
  board::RegWrite32(ParamWord(channel, kBidx), bidx);
  board::RegWrite32(ParamWord(channel, kLinkBcntrld), kNoLink);
  board::RegWrite32(ParamWord(channel, kCidx), cidx);
  board::RegWrite32(ParamWord(channel, kCcnt), ccnt);
  m_ulBusy = 0;
}

void CDma::RewriteOpt(uint32_t channel, uint32_t opt) {
  // An old completion flag goes first, or WaitChannel could take it for the end of the new
  // transfer.
  board::RegWrite32(kIcr, 1u << channel);
  board::RegWrite32(ParamWord(channel, kOpt), opt);
}

void CDma::Trigger(uint32_t channel) {
  board::RegWrite32(kEsr, 1u << channel);
  m_ulBusy = 1;
}

int32_t CDma::StopChannel(uint32_t channel) {
  board::RegWrite32(kEcr, 1u << channel);
  m_ulBusy = 0;
  return 0;
}

int32_t CDma::WaitChannel(uint32_t channel) {
  if (m_ulBusy == 0) return 0;
  const uint32_t bit = 1u << channel;
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  while (!(board::RegRead32(kIpr) & bit)) {
    // The tick must keep advancing during this busy loop, or the limit never ends it.
    if (g_cMsTimeBase.GetTickMs() - start > kWaitLimitMs) {
      StopChannel(channel);
      return -1;
    }
  }
  // Cleared so that the next wait does not see this transfer's flag.
  board::RegWrite32(kIcr, bit);
  m_ulBusy = 0;
  return 0;
}

void CDma0::Setup(uint32_t source, uint32_t destination, uint32_t count) {
  // The transfer is count arrays of one byte, all moved by one trigger: 4 bytes give 0x00040001.
  // The count must fit the upper 16 bits, so at most 65535.
  WriteParam(0, kOptChannel0, source, count << 16 | 1, destination, 0x00010001, 0, 1);
}

// A completed set has linked to the null set: the options are written again
// so that the completion flag comes once more.
void CDma0::Start() {
  RewriteOpt(0, kOptChannel0);
  Trigger(0);
}

int32_t CDma0::Stop() { return StopChannel(0); }
int32_t CDma0::Wait() { return WaitChannel(0); }

void CDma1::Setup(uint32_t source, uint32_t destination, uint32_t count) {
  // A frame is 0x80 arrays of 2 bytes, and the source moves on by 0x100 bytes per frame. A count
  // of 1000 gives 3 frames, leaving the last 232 bytes unsent.
  WriteParam(1, kOptChannel1, source, 0x00800002, destination, 0x00000002, 0x00000100, count >> 8);
}

void CDma1::Start() { Trigger(1); }
int32_t CDma1::Stop() { return StopChannel(1); }
int32_t CDma1::Wait() { return WaitChannel(1); }

void CDma2::Setup(uint32_t source, uint32_t destination, uint32_t count) {
  // A count of 512 gives 256 arrays of 2 bytes, 0x01000002; an odd last byte is dropped. Only the
  // destination has a step, so the port address stays put.
  WriteParam(2, kOptChannel2, source, (count >> 1) << 16 | 2, destination, 0x00020000, 0, 1);
}

void CDma2::Start() { Trigger(2); }
int32_t CDma2::Stop() { return StopChannel(2); }
int32_t CDma2::Wait() { return WaitChannel(2); }
