// Bulk OUT by the controller's CPPI 4.1 DMA (one receive channel, one host
// packet descriptor), the poll service of the USB task, and the USB interrupt
// handler.
//
// The channel serves two destinations in turn: the 512-byte command buffer
// while the USB task waits for a command, and a caller's SDRAM area during a
// bulk receive. The command buffer is armed again only once the task has
// copied the last packet out (the host is NAKed meanwhile), so a command is
// never overwritten, and data the host sends after a reply waits for the bulk
// receive that the reply announced.
#include <cstring>

#include "firmware/base/menu_level.h"
#include "firmware/driver/memory_map.h"
#include "firmware/driver/usb_driver.h"
#include "firmware/driver/usb_internal.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_RAM uint32_t g_ulMenuLevel = kMenuLevelNormal;

namespace {

// CPPI DMA and queue manager registers.
constexpr uint32_t kRxGcr1 = 0x01E01828;
constexpr uint32_t kRxHpcrA1 = 0x01E0182C;
constexpr uint32_t kRxHpcrB1 = 0x01E01830;
constexpr uint32_t kSchedCtrl = 0x01E02000;
constexpr uint32_t kSchedWord0 = 0x01E02800;
constexpr uint32_t kStarvationCount0 = 0x01E04020;
constexpr uint32_t kLram0Base = 0x01E04080;
constexpr uint32_t kLram0Size = 0x01E04084;
constexpr uint32_t kPend0 = 0x01E04090;
constexpr uint32_t kRegion0Base = 0x01E05010;
constexpr uint32_t kRegion0Ctrl = 0x01E05014;
constexpr uint32_t kQueueCtrlD0 = 0x01E0600C;  // queue n at +16 n

constexpr uint32_t kCtrlrRndis = 1u << 4;
constexpr uint32_t kRxGcrSetup = 0x8100401A;  // enable, host descriptors, retry on starvation, queue 26
constexpr uint32_t kRxGcrArm = 0x81004000;
constexpr uint32_t kRxGcrEnable = 1u << 31;
constexpr uint32_t kRxGcrTeardown = 1u << 30;
constexpr uint32_t kSchedTable = 0x80818283;  // receive channels 3, 2, 1, 0
constexpr uint32_t kSchedLastEntry = 3;
constexpr uint32_t kSchedEnable = 1u << 31;
constexpr uint32_t kLramEntries = 0x400;
constexpr uint32_t kRegionSizeCode = 5;  // 1024 descriptors of 32 bytes
constexpr uint32_t kModeRndisEp2Rx = 3u << 20;
constexpr uint32_t kRndisSizeMask = 0x1FFFF;

// DMA memory in the shared RAM: the descriptor (first of region 0), the
// linking RAM behind the region's 1024 descriptors, and a packet-sized bounce
// buffer for the last bytes of a bulk receive.
constexpr uint32_t kDescriptor = 0x80000000;
constexpr uint32_t kDescriptorPush = kDescriptor | 2;  // with its size code
constexpr uint32_t kDescriptorWords = 8;
constexpr uint32_t kDescriptorInOnChipRam = 0x4000;
constexpr uint32_t kLinkingRam = 0x80008000;
constexpr uint32_t kBounceBuffer = 0x80009000;
constexpr uint32_t kDescriptorRewrites = 10;

constexpr uint32_t kQueueFree = 0;
constexpr uint32_t kQueueCommand = 26;
constexpr uint32_t kQueueBulk = 28;
constexpr uint32_t kPendCommand = 3u << 26;  // queues 26 and 27

constexpr uint32_t kPieceSize = 65536;
constexpr uint32_t kPacketPieceSize = 512;
constexpr uint32_t kProgressTimeoutMs = 120000;
constexpr uint32_t kTeardownPolls = 10000;

// Wrapper interrupt bits.
constexpr uint32_t kIntEp0 = 1u << 0;
constexpr uint32_t kIntUsbEvents = 0x1FFu << 16;
constexpr uint32_t kIntRxShift = 8;
constexpr uint32_t kIntUsbShift = 16;

constexpr uint16_t kRxCsrAutoClear = 1u << 15;
constexpr uint16_t kRxCsrDmaMode = 1u << 11;
constexpr uint16_t kRxCsrDmaEn = 1u << 13;
constexpr uint16_t kTxCsrPktRdy = 1u << 0;
constexpr uint16_t kTxCsrDmaMode = 1u << 10;
constexpr uint16_t kTxCsrDmaEn = 1u << 12;

constexpr uint32_t kUsbEventVbusError = 0;
constexpr uint32_t kUsbEventSessionRequest = 1;
constexpr uint32_t kUsbEventDisconnect = 2;
constexpr uint32_t kUsbEventLast = 7;

struct SUsbCommand {
  uint32_t ulLength;  // bytes of the packet in the command buffer
  uint32_t ulReady;   // 1 while a packet waits to be read
  uint32_t ulArmed;   // 1 while the command buffer is armed
};

struct SUsbBulkReceive {
  uint32_t ulDestination;  // where the next byte goes
  uint32_t ulRemaining;    // bytes still expected
  uint32_t ulBusy;
  uint32_t ulOutstanding;    // descriptors with the DMA
  uint32_t ulProgressStamp;  // ms of the start or the last completed piece
  uint32_t ulAbandoned;      // set by an abort or a host sending too much
  uint32_t ulBounce;         // the armed piece goes to the bounce buffer
};

FW_RAM SUsbCommand g_sUsbCommand;
FW_RAM SUsbBulkReceive g_sUsbBulkReceive;

uint32_t* Descriptor() { return static_cast<uint32_t*>(board::BusToHost(kDescriptor, kDescriptorWords * 4)); }

uint32_t PopQueue(uint32_t queue) {
  uint32_t value = 0;
  UsbRead32(kQueueCtrlD0 + 16 * queue, &value);
  return value;
}

// Arms the receive channel's descriptor for `size` bytes at `destination`;
// its completion goes to `queue`.
void Arm(uint32_t destination, uint32_t size, uint32_t queue) {
  g_sUsbBulkReceive.ulOutstanding = 1;
  UsbWrite32(kRxGcr1, kRxGcrArm | queue);
  // A full piece completes when its buffer is full or the host sends a short
  // packet; a smaller one at the end of each packet.
  UsbWrite32(kUsbMode, size >= kPieceSize ? kModeRndisEp2Rx : 0);
  UsbModify32(kUsbGenRndisSz2, kRndisSizeMask, size & kRndisSizeMask);
  const uint32_t words[kDescriptorWords] = {0,    0,          kDescriptorInOnChipRam | queue, size, destination, 0,
                                            size, destination};
  uint32_t* desc = Descriptor();
  std::memcpy(desc, words, sizeof words);
  for (uint32_t rewrites = 0; rewrites < kDescriptorRewrites && std::memcmp(desc, words, sizeof words) != 0;
       ++rewrites) {
    std::memcpy(desc, words, sizeof words);
  }
  UsbWrite32(kQueueCtrlD0 + 16 * kQueueFree, kDescriptorPush);
}

void ArmCommandBuffer() {
  g_sUsbCommand.ulArmed = 1;
  Arm(kUsbCommandBuffer, kUsbCommandBufferSize, kQueueCommand);
}

// A command packet completed: its length, then the ready flag.
void TakeCommandPacket() {
  const uint32_t desc = PopQueue(kQueueCommand);
  if (desc == 0) return;
  const uint32_t received = Descriptor()[3];
  g_sUsbCommand.ulLength = received < kUsbCommandBufferSize ? received : kUsbCommandBufferSize;
  g_sUsbCommand.ulArmed = 0;
  g_sUsbCommand.ulReady = 1;
}

// Takes the descriptor back from the channel: a teardown returns a
// descriptor being filled to its completion queue; then every queue it can
// sit in is emptied. A command packet that completed stays a command.
void ReclaimDescriptor() {
  UsbModify32(kRxGcr1, 0, kRxGcrTeardown);
  for (uint32_t polls = 0; polls < kTeardownPolls; ++polls) {
    uint32_t gcr = 0;
    UsbRead32(kRxGcr1, &gcr);
    if (!(gcr & kRxGcrEnable)) break;
  }
  while (PopQueue(kQueueFree) != 0) {
  }
  while (PopQueue(kQueueBulk) != 0) {
  }
  TakeCommandPacket();
  g_sUsbCommand.ulArmed = 0;
  g_sUsbBulkReceive.ulOutstanding = 0;
}

// The next piece of a bulk receive: 64 KiB straight into the destination
// while that much remains, else one packet into the bounce buffer, from
// which only the bytes still expected are copied.
void ArmNextPiece() {
  SUsbBulkReceive& rx = g_sUsbBulkReceive;
  rx.ulBounce = rx.ulRemaining >= kPieceSize ? 0 : 1;
  if (rx.ulBounce) {
    Arm(kBounceBuffer, kPacketPieceSize, kQueueBulk);
  } else {
    Arm(rx.ulDestination, kPieceSize, kQueueBulk);
  }
}

void AccountPiece(uint32_t received) {
  SUsbBulkReceive& rx = g_sUsbBulkReceive;
  if (rx.ulBounce) {
    const uint32_t n = received < rx.ulRemaining ? received : rx.ulRemaining;
    if (n > 0) std::memcpy(board::BusToHost(rx.ulDestination, n), board::BusToHost(kBounceBuffer, n), n);
  }
  if (received <= rx.ulRemaining) {
    rx.ulRemaining -= received;
    rx.ulDestination += received;
  } else {
    rx.ulRemaining = 0;  // the host sent more than it announced
    rx.ulAbandoned = 1;
  }
  if (rx.ulRemaining == 0) rx.ulBusy = 0;
}

void Abort() {
  ReclaimDescriptor();
  g_sUsbBulkReceive.ulRemaining = 0;
  g_sUsbBulkReceive.ulBusy = 0;
  g_sUsbBulkReceive.ulAbandoned = 1;
}

void ServiceBulkReceive() {
  SUsbBulkReceive& rx = g_sUsbBulkReceive;
  uint32_t received = 0;
  while (PopQueue(kQueueBulk) != 0) {
    received = Descriptor()[3];
    if (rx.ulOutstanding != 0) --rx.ulOutstanding;
  }
  const uint32_t now = UsbNowMs();
  if (rx.ulOutstanding == 0) {
    AccountPiece(received);
    if (rx.ulBusy) ArmNextPiece();
    rx.ulProgressStamp = now;
  } else if (now - rx.ulProgressStamp > kProgressTimeoutMs) {
    Abort();
  }
}

}  // namespace

int32_t UsbDmaSetup() {
  g_sUsbCommand = SUsbCommand();
  g_sUsbBulkReceive = SUsbBulkReceive();
  UsbModify32(kUsbCtrlr, kCtrlrRndis, 0);
  UsbWrite32(kUsbMode, 0);
  UsbWrite32(kLram0Base, kLinkingRam);
  UsbModify32(kLram0Size, 0x3FFF, kLramEntries);
  UsbWrite32(kRegion0Base, kDescriptor);
  UsbModify32(kRegion0Ctrl, 1u << 1, 0);
  UsbModify32(kRegion0Ctrl, 7, kRegionSizeCode);
  UsbModify32(kRegion0Ctrl, 0xFu << 8, 0);
  UsbModify32(kRegion0Ctrl, 0x3FFFu << 16, 0);
  UsbWrite32(kSchedWord0, kSchedTable);
  UsbModify32(kSchedCtrl, 0xFF, kSchedLastEntry);
  UsbModify32(kSchedCtrl, 0, kSchedEnable);
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t starvation = 0;
    UsbRead32(kStarvationCount0 + 4 * i, &starvation);
  }
  UsbWrite32(kRxHpcrA1, 0);
  UsbWrite32(kRxHpcrB1, 0);
  UsbWrite32(kRxGcr1, kRxGcrSetup);
  if (UsbDmaDisable(1, kUsbTx) == 0 && UsbDmaDisable(2, kUsbRx) == 0) ArmCommandBuffer();
  return 0;
}

int32_t UsbStartBulkReceive(uint32_t destination, uint32_t length) {
  if (!InBusRange(kSdramBase, kSdramSize, destination, length)) return -1;
  SUsbBulkReceive& rx = g_sUsbBulkReceive;
  rx.ulAbandoned = 0;
  if (length == 0) return 0;  // nothing to receive
  if (g_sUsbCommand.ulArmed || rx.ulOutstanding) ReclaimDescriptor();
  rx.ulOutstanding = 0;
  rx.ulDestination = destination;
  rx.ulRemaining = length;
  ArmNextPiece();
  rx.ulBusy = 1;
  rx.ulProgressStamp = UsbNowMs();
  return 0;
}

uint32_t UsbBulkBusy() {
  if (g_sUsbBulkReceive.ulAbandoned) {
    g_sUsbBulkReceive.ulAbandoned = 0;
    return 255;
  }
  return g_sUsbBulkReceive.ulBusy;
}

int32_t UsbPollService(uint32_t* ready) {
  *ready = 0;
  UsbDisableTxInterrupt(0);
  UsbEp0Watchdog();
  UsbEnableTxInterrupt(0);
  if (g_sUsbBulkReceive.ulBusy) {
    ServiceBulkReceive();
    return 0;
  }
  if (!g_sUsbCommand.ulReady && !g_sUsbCommand.ulArmed) ArmCommandBuffer();
  *ready = g_sUsbCommand.ulReady;
  return 0;
}

int32_t UsbReadCommand(uint8_t* buffer, uint16_t* length) {
  *length = 0;
  if (!g_sUsbCommand.ulReady || buffer == nullptr) return -2;
  const uint32_t n = g_sUsbCommand.ulLength;
  std::memcpy(buffer, board::BusToHost(kUsbCommandBuffer, kUsbCommandBufferSize), n);
  *length = static_cast<uint16_t>(n);
  g_sUsbCommand.ulReady = 0;
  return 0;
}

void UsbIsr() {
  uint32_t pending = 0;
  UsbRead32(kPend0, &pending);
  if (pending & kPendCommand) TakeCommandPacket();
  uint32_t sources = 0;
  UsbRead32(kUsbIntMasked, &sources);
  if (sources != 0) {
    UsbWrite32(kUsbIntClr, sources);
    if (sources & kIntEp0) {
      UsbEp0Handler();
      // Any control transfer ends a host panel session.
      if (g_ulMenuLevel != kMenuLevelNormal) {
        g_ulMenuLevel = kMenuLevelClosed;
        OnUsbMenuLevelReset();
      }
    } else if (sources & kIntUsbEvents) {
      UsbEp0Reset();
    }
  }
  UsbWrite32(kUsbEoi, 0);
}

// ---------------------------------------------------------------- interrupts --

int32_t UsbInterruptSetup() {
  for (uint32_t ep = 1; ep <= 4; ++ep) UsbDisableRxInterrupt(ep);
  UsbEnableTxInterrupt(0);
  for (uint32_t ep = 1; ep <= 4; ++ep) UsbDisableTxInterrupt(ep);
  UsbDisableUsbEvent(kUsbEventVbusError);
  UsbDisableUsbEvent(kUsbEventSessionRequest);
  UsbEnableUsbEvent(kUsbEventDisconnect);
  for (uint32_t event = kUsbEventDisconnect + 1; event <= kUsbEventLast; ++event) UsbDisableUsbEvent(event);
  uint16_t rx_enables = 0;
  uint16_t tx_enables = 0;
  uint8_t usb_enables = 0;
  uint32_t mask_set = 0;
  uint32_t clear = 0;
  UsbRead16(kUsbIntrRxE, &rx_enables);
  UsbRead16(kUsbIntrTxE, &tx_enables);
  UsbRead8(kUsbIntrUsbE, &usb_enables);
  UsbRead32(kUsbIntMskSet, &mask_set);
  UsbRead32(kUsbIntClr, &clear);
  syslog(LOG_NOTICE, "[INT]USB_INTRRXE %x.", rx_enables);
  syslog(LOG_NOTICE, "[INT]USB_INTRTXE %x.", tx_enables);
  syslog(LOG_NOTICE, "[INT]USB_INTRUSBE %x.", usb_enables);
  syslog(LOG_NOTICE, "[INT]USB_INTMSKSETR %x.", mask_set);
  syslog(LOG_NOTICE, "[INT]USB_INTCLRR %x.", clear);
  return 0;
}

int32_t UsbInterruptDisable() {
  for (uint32_t ep = 1; ep <= 4; ++ep) UsbDisableRxInterrupt(ep);
  for (uint32_t ep = 0; ep <= 4; ++ep) UsbDisableTxInterrupt(ep);
  for (uint32_t event = 0; event <= kUsbEventLast; ++event) UsbDisableUsbEvent(event);
  return 0;
}

int32_t UsbEnableRxInterrupt(uint32_t endpoint) {
  if (endpoint < 1 || endpoint > 4) return -1;
  UsbModify16(kUsbIntrRxE, 0, static_cast<uint16_t>(1u << endpoint));
  UsbModify32(kUsbIntMskSet, 0, 1u << (kIntRxShift + endpoint));
  return 0;
}

int32_t UsbDisableRxInterrupt(uint32_t endpoint) {
  if (endpoint < 1 || endpoint > 4) return -1;
  UsbModify16(kUsbIntrRxE, static_cast<uint16_t>(1u << endpoint), 0);
  return 0;
}

int32_t UsbEnableTxInterrupt(uint32_t endpoint) {
  if (endpoint > 4) return -1;
  UsbModify16(kUsbIntrTxE, 0, static_cast<uint16_t>(1u << endpoint));
  UsbModify32(kUsbIntMskSet, 0, 1u << endpoint);
  return 0;
}

int32_t UsbDisableTxInterrupt(uint32_t endpoint) {
  if (endpoint > 4) return -1;
  UsbModify16(kUsbIntrTxE, static_cast<uint16_t>(1u << endpoint), 0);
  return 0;
}

int32_t UsbEnableUsbEvent(uint32_t event) {
  if (event > kUsbEventLast) return -1;
  const uint32_t bit = kUsbEventLast - event;
  UsbModify8(kUsbIntrUsbE, 0, static_cast<uint8_t>(1u << bit));
  UsbModify32(kUsbIntMskSet, 0, 1u << (kIntUsbShift + bit));
  return 0;
}

int32_t UsbDisableUsbEvent(uint32_t event) {
  if (event > kUsbEventLast) return -1;
  UsbModify8(kUsbIntrUsbE, static_cast<uint8_t>(1u << (kUsbEventLast - event)), 0);
  return 0;
}

int32_t UsbDmaEnable(uint32_t endpoint, uint32_t direction) {
  if (endpoint < 1 || endpoint > 4 || direction > kUsbRx) return -1;
  if (direction == kUsbRx) {
    UsbModify16(UsbRxCsrReg(endpoint), kRxCsrAutoClear | kRxCsrDmaMode, 0);
    UsbModify16(UsbRxCsrReg(endpoint), 0, kRxCsrDmaEn);
  } else {
    UsbModify16(UsbTxCsrReg(endpoint), kTxCsrPktRdy | kTxCsrDmaMode, 0);
    UsbModify16(UsbTxCsrReg(endpoint), kTxCsrPktRdy, kTxCsrDmaEn);
  }
  return 0;
}

int32_t UsbDmaDisable(uint32_t endpoint, uint32_t direction) {
  if (endpoint < 1 || endpoint > 4 || direction > kUsbRx) return -1;
  if (direction == kUsbRx) {
    UsbModify16(UsbRxCsrReg(endpoint), kRxCsrDmaEn, 0);
  } else {
    UsbModify16(UsbTxCsrReg(endpoint), kTxCsrPktRdy | kTxCsrDmaMode | kTxCsrDmaEn, 0);
  }
  return 0;
}
