// Control transfers on endpoint 0: the state machine that the USB interrupt
// handler runs, the standard and printer-class requests, and the descriptor
// tables that the host reads, with their defaults and their replacement.
#include <cstring>
#include <initializer_list>

#include "firmware/base/model.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/driver/usb_driver.h"
#include "firmware/driver/usb_internal.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"
#include "protocol/usb_protocol.h"

namespace {

// The model decides the ID at compile time; MakeDefaults splits it into bytes 10 and 11 of the
// device descriptor, low byte first.
constexpr uint16_t kProductId = kModel.bProtocolAs5310 ? kUsbProductId5310 : kUsbProductId5360;

// Longer replies leave in pieces of this size, one per interrupt. It equals the maximum packet
// size (byte 7) in the default device descriptor, so the two have to change together.
constexpr uint32_t kEp0PacketSize = 64;
constexpr uint32_t kStringSlots = 5;
// Shared by the reply buffers, the string slots and the device ID, so that a whole slot or ID
// always fits into a reply.
constexpr uint32_t kStorageSize = 256;
// A string descriptor is at most 255 bytes: two header bytes and the text.
constexpr uint32_t kMaxStringText = 253;
constexpr uint32_t kWatchdogCounts = 12000000;  // 0.5 s of the 24 MHz counter

// EP0 states.
constexpr uint32_t kIdle = 0;
// An IN reply still has bytes to send; the next endpoint 0 interrupt sends the next piece.
constexpr uint32_t kDataStage = 1;
// A no-data request was accepted and its action is still to run, on the next endpoint 0 interrupt.
constexpr uint32_t kStatusPending = 3;

// Request fields.
constexpr uint8_t kTypeMask = 3u << 5;
constexpr uint8_t kTypeStandard = 0u << 5;
constexpr uint8_t kTypeClass = 1u << 5;
constexpr uint8_t kRecipientMask = 0x1F;
constexpr uint8_t kRecipientDevice = 0;
constexpr uint8_t kRecipientInterface = 1;
constexpr uint8_t kRecipientEndpoint = 2;
constexpr uint8_t kRequestMask = 0x1F;

enum EStandardRequest : uint8_t {
  kGetStatus = 0,
  kClearFeature = 1,
  kSetFeature = 3,
  kSetAddress = 5,
  kGetDescriptor = 6,
  kGetConfiguration = 8,
  kSetConfiguration = 9,
  kGetInterface = 10,
  kSetInterface = 11,
};
constexpr uint8_t kGetDeviceId = 0;

// Feature selectors.
constexpr uint16_t kEndpointHalt = 0;
constexpr uint16_t kRemoteWakeup = 1;
constexpr uint16_t kTestModeFeature = 2;

// Descriptor types.
constexpr uint8_t kDescDevice = 1;
constexpr uint8_t kDescConfiguration = 2;
constexpr uint8_t kDescString = 3;
constexpr uint8_t kDescQualifier = 6;
constexpr uint8_t kDescOtherSpeed = 7;

// bmAttributes (byte 7 of a configuration descriptor).
constexpr uint32_t kConfigAttributes = 7;
constexpr uint8_t kSelfPowered = 1u << 6;
constexpr uint8_t kRemoteWakeupAttr = 1u << 5;
constexpr uint32_t kAlternateSetting = 3;  // byte of an interface descriptor

// The eight bytes of a setup packet, decoded by ReadSetup. They stay in place until the next setup
// packet, because a no-data request is carried out from them one interrupt after it was accepted.
struct SUsbSetup {
  uint8_t bmRequestType;
  uint8_t bRequest;
  uint16_t wValue;
  uint16_t wIndex;
  uint16_t wLength;
};

// The whole memory of a control transfer between interrupts: UsbEp0Handler returns after each step
// and picks up here at the next one.
struct SUsbEp0 {
  uint32_t ulState;
  SUsbSetup sSetup;
  uint32_t ulStamp;  // 24 MHz counter at the start of a stage
  uint32_t ulConfiguration;
  uint32_t ulOffset;               // IN data stage: next byte of the reply
  uint32_t ulRemaining;            // and the bytes left
  uint8_t aucReply[kStorageSize];  // lasts until the reply's last piece
};

// A string slot: byte 0 the text length n, byte 1 the string index, then n
// bytes of UTF-16LE text.
struct SUsbString {
  uint8_t aucData[kStorageSize];
};

// Everything the host can read and UsbSetDescriptor can replace. The Hs and Fs members are
// parallel sets for high and full speed; BuildConfiguration joins one set into a single reply.
struct SUsbDescriptors {
  uint8_t aucDevice[18];
  uint8_t aucQualifier[10];
  uint8_t aucQualifierItem[3];  // stored only, never sent
  uint8_t aucConfigurationHs[9];
  uint8_t aucInterfaceHs[9];
  uint8_t aucEndpointOutHs[7];
  uint8_t aucEndpointInHs[7];
  uint8_t aucConfigurationFs[9];
  uint8_t aucInterfaceFs[9];
  uint8_t aucEndpointOutFs[7];
  uint8_t aucEndpointInFs[7];
  SUsbString asStrings[kStringSlots];
  uint8_t aucDeviceId[kStorageSize];  // big-endian length that counts itself, then the text
};

// Widens ASCII to UTF-16LE by writing only the low bytes; the high bytes stay 0 from the
// initialisation. "PXR-R7710" has 9 characters, so byte 0 becomes 18 and the text fills bytes 2 to
// 19.
constexpr SUsbString MakeString(uint8_t index, const char* text) {
  SUsbString s{};
  uint32_t n = 0;
  for (; text[n] != '\0'; ++n) s.aucData[2 + 2 * n] = static_cast<uint8_t>(text[n]);
  s.aucData[0] = static_cast<uint8_t>(2 * n);
  s.aucData[1] = index;
  return s;
}

// Stores the text without its terminator behind a length that includes the two length bytes. The
// default ID has 91 characters, so the length is 93 and the first two bytes are 0x00 and 0x5D.
template <size_t N>
constexpr void MakeDeviceId(uint8_t (&out)[N], const char* text) {
  uint32_t n = 0;
  for (; text[n] != '\0'; ++n) out[2 + n] = static_cast<uint8_t>(text[n]);
  out[0] = static_cast<uint8_t>((n + 2) >> 8);
  out[1] = static_cast<uint8_t>(n + 2);
}

// The initialisers follow the member order of SUsbDescriptors. Byte 2 of each configuration is the
// total length 32 = 9 + 9 + 7 + 7, which has to match what BuildConfiguration joins. The bulk
// packet sizes are little-endian: 0x00, 0x02 is 512 at high speed, and 64, 0x00 is 64 at full
// speed.
constexpr SUsbDescriptors MakeDefaults() {
  SUsbDescriptors d{
      {18, kDescDevice, 0x00, 0x02, 0, 0, 0, 64, kUsbVendorId & 0xFF, kUsbVendorId >> 8, kProductId & 0xFF,
       kProductId >> 8, 0x01, 0x00, 1, 2, 3, 1},
      {10, kDescQualifier, 0x00, 0x02, 0, 0, 0, 64, 1, 0},
      {0x03, 0x09, 0x01},
      {9, kDescConfiguration, 32, 0, 1, 1, 4, 0xC0, 0},
      {9, 4, 0, 0, 2, 7, 1, 2, 0},
      {7, 5, 0x02, 2, 0x00, 0x02, 0},
      {7, 5, 0x81, 2, 0x00, 0x02, 0},
      {9, kDescConfiguration, 32, 0, 1, 1, 5, 0xC0, 0},
      {9, 4, 0, 0, 2, 7, 1, 2, 0},
      {7, 5, 0x02, 2, 64, 0x00, 0},
      {7, 5, 0x81, 2, 64, 0x00, 0},
      {MakeString(1, "TARVELIO TECHNOLOGY"), MakeString(2, "PXR-R7710"), MakeString(3, "00000000"),
       MakeString(4, "Hi-Speed"), MakeString(5, "Full-Speed")},
      {},
  };
  MakeDeviceId(d.aucDeviceId,
               "MFG:TARVELIO;CMD:KRDXT;MDL:PXR-R7710;CLS:PRINTER;DES:Thermal Dye Photo Printer;SN:00000000;");
  return d;
}

// The other-speed configurations and string 0 cannot be replaced.
const uint8_t kOtherSpeedFromHs[9] = {9, kDescOtherSpeed, 32, 0, 1, 1, 4, 0xC0, 0};
const uint8_t kOtherSpeedFromFs[9] = {9, kDescOtherSpeed, 32, 0, 1, 1, 5, 0xC0, 0};
const uint8_t kLanguageIds[4] = {4, kDescString, 0x09, 0x04};

// The test packet of USB 2.0 section 7.1.20.
const uint8_t kTestPacket[53] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                                 0xAA, 0xAA, 0xAA, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xFE, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xBF, 0xDF, 0xEF, 0xF7,
                                 0xFB, 0xFD, 0xFC, 0x7E, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0x7E};

// Built at compile time, so a default text too long for its array stops the build instead of
// overrunning it.
constexpr SUsbDescriptors kDefaultDescriptors = MakeDefaults();

FW_RAM SUsbEp0 g_sUsbEp0;
// The working copy is writable: besides UsbSetDescriptor, the remote wakeup feature and
// SET_INTERFACE change bytes in it.
FW_RAM SUsbDescriptors g_sUsbDescriptors = kDefaultDescriptors;

// ---------------------------------------------------------------- IN data --

// Sends the next piece of the reply: the last one ends the data stage.
int32_t SendNextPiece() {
  SUsbEp0& ep0 = g_sUsbEp0;
  // A 93-byte reply goes out as 64 bytes and then 29; a reply of exactly 64 bytes is a single,
  // last piece.
  const uint32_t piece = ep0.ulRemaining < kEp0PacketSize ? ep0.ulRemaining : kEp0PacketSize;
  if (UsbEp0WriteFifo(ep0.aucReply + ep0.ulOffset, piece) != 0) {
    syslog(LOG_EMERG, "write_string_descriptor failure");
    return -1;
  }
  // Advanced only after the FIFO took the piece; on a failure the caller stalls or resets the
  // transfer.
  ep0.ulOffset += piece;
  ep0.ulRemaining -= piece;
  if (ep0.ulRemaining == 0) {
    UsbEp0PacketReady(1);
    // Idle as soon as the last piece is queued, so the next interrupt is taken as a new setup
    // packet and not as a continuation.
    ep0.ulState = kIdle;
  } else {
    UsbEp0PacketReady(0);
    ep0.ulState = kDataStage;
  }
  return 0;
}

// Starts an IN data stage with a reply of up to 256 bytes, cut to wLength.
int32_t SendReply(const uint8_t* data, uint32_t length) {
  SUsbEp0& ep0 = g_sUsbEp0;
  // The host never gets more than it asked for: with wLength 8, the 18-byte device descriptor is
  // cut to its first 8 bytes.
  if (length > ep0.sSetup.wLength) length = ep0.sSetup.wLength;
  // Copied because callers pass stack buffers, while later pieces leave in later interrupts. It
  // also keeps a reply consistent if a descriptor is replaced halfway through. The copy holds
  // kStorageSize bytes, which is the limit for length.
  std::memcpy(ep0.aucReply, data, length);
  ep0.ulOffset = 0;
  ep0.ulRemaining = length;
  // The 0 says that a data stage follows; AcceptNoData passes 1 because nothing does.
  UsbEp0Serviced(0);
  return SendNextPiece();
}

// ---------------------------------------------------------------- requests --

int32_t GetStatus() {
  const SUsbSetup& setup = g_sUsbEp0.sSetup;
  uint8_t status[2] = {0, 0};
  switch (setup.bmRequestType & kRecipientMask) {
    case kRecipientDevice: {
      // Reading the high-speed copy is enough for the feature request, since SetRemoteWakeup
      // changes both. The default 0xC0 gives status 1 (self-powered); with remote wakeup on it is
      // 0xE0 and gives 3.
      const uint8_t attributes = g_sUsbDescriptors.aucConfigurationHs[kConfigAttributes];
      status[0] =
          static_cast<uint8_t>(((attributes & kSelfPowered) ? 1 : 0) | ((attributes & kRemoteWakeupAttr) ? 2 : 0));
      break;
    }
    case kRecipientInterface: break;
    case kRecipientEndpoint: {
      // Only the two bulk endpoints exist besides endpoint 0.
      const uint32_t endpoint = setup.wIndex & 0x0F;
      if (endpoint != 1 && endpoint != 2) return -1;
      uint32_t halted = 0;
      UsbHaltStatus(endpoint, &halted);
      status[0] = static_cast<uint8_t>(halted);
      break;
    }
    default: return -1;
  }
  return SendReply(status, sizeof status);
}

// Configuration, interface and the two bulk endpoints, OUT first: the host
// numbers its pipes in this order (pipe 0 bulk OUT, pipe 1 bulk IN).
uint32_t BuildConfiguration(uint8_t* out, const uint8_t* configuration, bool high_speed_set) {
  const SUsbDescriptors& d = g_sUsbDescriptors;
  const uint8_t* parts[] = {configuration, high_speed_set ? d.aucInterfaceHs : d.aucInterfaceFs,
                            high_speed_set ? d.aucEndpointOutHs : d.aucEndpointOutFs,
                            high_speed_set ? d.aucEndpointInHs : d.aucEndpointInFs};
  const uint32_t sizes[] = {9, 9, 7, 7};
  // A request for exactly 9 bytes gets the configuration header alone, from which a host learns
  // the total length. Any other wLength builds all four parts, 32 bytes, and SendReply cuts them
  // if needed.
  const uint32_t count = g_sUsbEp0.sSetup.wLength == 9 ? 1 : 4;
  uint32_t length = 0;
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(out + length, parts[i], sizes[i]);
    length += sizes[i];
  }
  return length;
}

// A string descriptor {n + 2, 3, text} from its slot.
uint32_t BuildString(uint8_t* out, const SUsbString& slot) {
  // The stored length byte comes from outside through UsbSetDescriptor, so it is capped here: at
  // 253 the descriptor's own length byte is 255, the largest it can hold.
  const uint32_t n = slot.aucData[0] < kMaxStringText ? slot.aucData[0] : kMaxStringText;
  out[0] = static_cast<uint8_t>(n + 2);
  out[1] = kDescString;
  std::memcpy(out + 2, slot.aucData + 2, n);
  return n + 2;
}

// The high byte of wValue is the descriptor type and the low byte the index: 0x0302 asks for
// string 2, which sits in asStrings[1]. The reply is built on the stack, and SendReply copies it.
// An unknown type or string index returns -1, which the handler answers with a stall.
int32_t GetDescriptor() {
  const SUsbSetup& setup = g_sUsbEp0.sSetup;
  const SUsbDescriptors& d = g_sUsbDescriptors;
  const uint8_t type = static_cast<uint8_t>(setup.wValue >> 8);
  const uint8_t index = static_cast<uint8_t>(setup.wValue);
  const bool high_speed = UsbIsHighSpeed() != 0;
  uint8_t reply[kStorageSize];
  uint32_t length = 0;
  switch (type) {
    case kDescDevice:
      std::memcpy(reply, d.aucDevice, sizeof d.aucDevice);
      length = sizeof d.aucDevice;
      break;
    case kDescConfiguration:
      length = BuildConfiguration(reply, high_speed ? d.aucConfigurationHs : d.aucConfigurationFs, high_speed);
      break;
    case kDescOtherSpeed:
      // Everything is swapped here: at high speed the host gets the full-speed header, interface
      // and endpoints, and the reverse at full speed.
      length = BuildConfiguration(reply, high_speed ? kOtherSpeedFromFs : kOtherSpeedFromHs, !high_speed);
      break;
    case kDescString:
      if (index == 0) {
        std::memcpy(reply, kLanguageIds, sizeof kLanguageIds);
        length = sizeof kLanguageIds;
      } else if (index <= kStringSlots) {
        length = BuildString(reply, d.asStrings[index - 1]);
      } else {
        return -1;
      }
      break;
    case kDescQualifier:
      length = setup.wLength == sizeof d.aucQualifier ? sizeof d.aucQualifier : 4;
      std::memcpy(reply, d.aucQualifier, length);
      break;
    default: return -1;
  }
  return SendReply(reply, length);
}

// GET_DEVICE_ID: the device ID with its big-endian length first, cut to its
// storage and to wLength; refused while the ID is empty.
int32_t GetDeviceId() {
  const uint8_t* id = g_sUsbDescriptors.aucDeviceId;
  uint32_t length = static_cast<uint32_t>(id[0]) << 8 | id[1];
  if (length == 0) return -1;
  if (length > kStorageSize) length = kStorageSize;
  return SendReply(id, length);
}

// A request without data stage: accepted now, acted on after its status
// stage.
int32_t AcceptNoData() {
  UsbEp0Serviced(1);
  // sSetup has to survive until the next interrupt, when ContinueRequest runs RunNoDataAction on
  // it.
  g_sUsbEp0.ulState = kStatusPending;
  return 0;
}

// The bit is kept in the configuration descriptors themselves, so GET_STATUS and later descriptor
// reads both reflect it. Both speeds are changed so that they agree whichever one is in use.
void SetRemoteWakeup(bool on) {
  for (uint8_t* configuration : {g_sUsbDescriptors.aucConfigurationHs, g_sUsbDescriptors.aucConfigurationFs}) {
    configuration[kConfigAttributes] = static_cast<uint8_t>(on ? configuration[kConfigAttributes] | kRemoteWakeupAttr
                                                               : configuration[kConfigAttributes] & ~kRemoteWakeupAttr);
  }
}

// The selector is the high byte of wIndex. This runs after the status stage, so a bad selector
// ends in an endpoint reset instead of a stall.
int32_t EnterTestMode(uint32_t selector) {
  switch (selector) {
    case 1: UsbModify8(kUsbTestMode, 0, kUsbTestJ); return 0;
    case 2: UsbModify8(kUsbTestMode, 0, kUsbTestK); return 0;
    case 3: UsbModify8(kUsbTestMode, 0, kUsbTestSe0Nak); return 0;
    case 4:
      // The packet has to be in the FIFO before the test mode is switched on; marking it ready
      // last starts the sending.
      UsbEp0WriteFifo(kTestPacket, sizeof kTestPacket);
      UsbWrite8(kUsbTestMode, kUsbTestPacket);
      UsbEp0PacketReady(0);
      return 0;
    default: return -1;
  }
}

int32_t ClearOrSetFeature(bool set) {
  const SUsbSetup& setup = g_sUsbEp0.sSetup;
  const uint8_t recipient = setup.bmRequestType & kRecipientMask;
  if (recipient == kRecipientDevice && setup.wValue == kRemoteWakeup) {
    SetRemoteWakeup(set);
    return 0;
  }
  // Test mode can only be set: a request to clear it falls through to -1. A wIndex of 0x0400 gives
  // selector 4, the test packet.
  if (set && recipient == kRecipientDevice && setup.wValue == kTestModeFeature) return EnterTestMode(setup.wIndex >> 8);
  if (recipient == kRecipientEndpoint && setup.wValue == kEndpointHalt) {
    const uint32_t endpoint = setup.wIndex & 0x0F;
    // The low four bits of wIndex are the endpoint number; the direction bit is dropped, so the
    // helpers get the number alone.
    return set ? UsbHaltEndpoint(endpoint) : UsbClearHalt(endpoint);
  }
  return -1;
}

int32_t SetConfiguration() {
  // Kept only to answer GET_CONFIGURATION; the value does not select anything below.
  g_sUsbEp0.ulConfiguration = g_sUsbEp0.sSetup.wValue & 0xFF;
  const uint8_t* endpoint = UsbIsHighSpeed() ? g_sUsbDescriptors.aucEndpointOutHs : g_sUsbDescriptors.aucEndpointOutFs;
  // Bytes 4 and 5 of the endpoint descriptor hold the packet size, low byte first, and the mask
  // keeps its 11 size bits: 0x00, 0x02 gives 512. The OUT descriptor sets the size for both bulk
  // directions.
  uint32_t max_packet = (endpoint[4] | endpoint[5] << 8) & 0x7FF;
  // The bulk FIFOs hold 512 bytes a packet, and a zero size would never send.
  if (max_packet == 0 || max_packet > kUsbBulkFifoSize) max_packet = kUsbBulkFifoSize;
  UsbDmaEnable(2, kUsbRx);
  return UsbSetBulkMaxPacket(max_packet);
}

// The action of an accepted no-data request, after its status stage.
int32_t RunNoDataAction() {
  const SUsbSetup& setup = g_sUsbEp0.sSetup;
  switch (setup.bRequest & kRequestMask) {
    case kClearFeature: return ClearOrSetFeature(false);
    case kSetFeature: return ClearOrSetFeature(true);
    // The address may change only now: the host finishes the status stage of SET_ADDRESS at the
    // old address.
    case kSetAddress: return UsbSetFunctionAddress(setup.wValue & 0xFF);
    case kSetConfiguration: return SetConfiguration();
    case kSetInterface:
      // The setting lives in the interface descriptors, so it appears in later configuration
      // reads; GET_INTERFACE returns the high-speed copy.
      g_sUsbDescriptors.aucInterfaceHs[kAlternateSetting] = static_cast<uint8_t>(setup.wValue);
      g_sUsbDescriptors.aucInterfaceFs[kAlternateSetting] = static_cast<uint8_t>(setup.wValue);
      return 0;
    default: return -1;
  }
}

// Requests that return data are answered at once. Those without a data stage are only accepted
// here, and RunNoDataAction has to handle each of them; one listed here but not there would be
// accepted and then end in an endpoint reset.
int32_t RunStandardRequest() {
  const SUsbEp0& ep0 = g_sUsbEp0;
  switch (ep0.sSetup.bRequest & kRequestMask) {
    case kGetStatus: return GetStatus();
    case kClearFeature:
    case kSetFeature:
    case kSetAddress:
    case kSetConfiguration:
    case kSetInterface: return AcceptNoData();
    case kGetDescriptor: return GetDescriptor();
    case kGetConfiguration: {
      const uint8_t value = static_cast<uint8_t>(ep0.ulConfiguration);
      return SendReply(&value, 1);
    }
    case kGetInterface: return SendReply(&g_sUsbDescriptors.aucInterfaceHs[kAlternateSetting], 1);
    default: return -1;  // SET_DESCRIPTOR and the rest
  }
}

// A new request in the idle state; -1 is answered with a stall.
int32_t RunRequest() {
  const SUsbSetup& setup = g_sUsbEp0.sSetup;
  switch (setup.bmRequestType & kTypeMask) {
    case kTypeStandard: return RunStandardRequest();
    case kTypeClass: return setup.bRequest == kGetDeviceId ? GetDeviceId() : -1;
    default: return -1;
  }
}

// The next interrupt of a request in its data or status stage.
int32_t ContinueRequest() {
  // Only kDataStage and kStatusPending get here, as the handler takes the idle state itself; what
  // is not a data stage is therefore a finished status stage.
  if (g_sUsbEp0.ulState == kDataStage) return SendNextPiece();
  g_sUsbEp0.ulState = kIdle;
  return RunNoDataAction();
}

// Decodes the little-endian packet: 80 06 00 01 00 00 40 00 becomes request 6 with wValue 0x0100
// and wLength 64. When the read fails it returns false and leaves the previous setup and the state
// unchanged.
bool ReadSetup() {
  uint8_t packet[8] = {};
  uint32_t count = 0;
  if (UsbEp0ReadPacket(packet, sizeof packet, &count) != 0) return false;
  SUsbSetup& setup = g_sUsbEp0.sSetup;
  setup.bmRequestType = packet[0];
  setup.bRequest = packet[1];
  setup.wValue = static_cast<uint16_t>(packet[2] | packet[3] << 8);
  setup.wIndex = static_cast<uint16_t>(packet[4] | packet[5] << 8);
  setup.wLength = static_cast<uint16_t>(packet[6] | packet[7] << 8);
  return true;
}

}  // namespace

// One step of a control transfer per interrupt. A sent stall or an early end of the transfer is
// handled first, because both drop the current request and the state must be idle before the code
// below decides between a new setup packet and a continuation.
void UsbEp0Handler() {
  SUsbEp0& ep0 = g_sUsbEp0;
  uint32_t flag = 0;
  UsbEp0SentStall(&flag);
  if (flag) {
    ep0.ulState = kIdle;
    UsbEp0ClearStall();
  }
  UsbEp0SetupEnd(&flag);
  if (flag) {
    ep0.ulState = kIdle;
    UsbEp0ServiceSetupEnd();
  }
  if (ep0.ulState == kIdle) {
    if (!ReadSetup()) return;
    if (RunRequest() != 0) {
      UsbEp0Stall();
      ep0.ulState = kIdle;
    } else if (ep0.ulState != kIdle) {
      ep0.ulStamp = HrTimerRead();
    }
    return;
  }
  // The host has seen the status stage or the data so far: no stall.
  if (ContinueRequest() != 0) {
    UsbEp0Reset();
  } else {
    // Restamped after each step, so the watchdog limits the wait for one step and not the length
    // of the whole transfer.
    ep0.ulStamp = HrTimerRead();
  }
}

// Always returns -1, so it can end a failing path directly; the handler and the watchdog ignore
// the value.
int32_t UsbEp0Reset() {
  UsbEp0Flush();
  g_sUsbEp0.ulState = kIdle;
  return -1;
}

void UsbEp0Watchdog() {
  const SUsbEp0& ep0 = g_sUsbEp0;
  // The idle state is left out because its stamp is a leftover from an earlier transfer and would
  // soon look expired.
  if ((ep0.ulState == kDataStage || ep0.ulState == kStatusPending) && HrTimerRead() - ep0.ulStamp > kWatchdogCounts) {
    UsbEp0Reset();
  }
}

// Picks the target and its limit, then copies. Data shorter than the limit replaces only the first
// bytes and the rest keep their old values. The content is not checked, so the length fields
// inside a descriptor are up to the caller.
int32_t UsbSetDescriptor(uint32_t index, const uint8_t* data, uint32_t length) {
  if (data == nullptr) return -1;
  SUsbDescriptors& d = g_sUsbDescriptors;
  uint8_t* target = nullptr;
  uint32_t limit = 0;
  switch (index) {
    case 0:
      target = d.aucDevice;
      limit = sizeof d.aucDevice;
      break;
    case 1:
      target = d.aucQualifier;
      limit = sizeof d.aucQualifier;
      break;
    case 2:
      target = d.aucConfigurationHs;
      limit = sizeof d.aucConfigurationHs;
      break;
    case 3:
      target = d.aucInterfaceHs;
      limit = sizeof d.aucInterfaceHs;
      break;
    case 4:
      target = d.aucEndpointOutHs;
      limit = sizeof d.aucEndpointOutHs;
      break;
    case 5:
      target = d.aucEndpointInHs;
      limit = sizeof d.aucEndpointInHs;
      break;
    case 6:
      target = d.aucConfigurationFs;
      limit = sizeof d.aucConfigurationFs;
      break;
    case 7:
      target = d.aucInterfaceFs;
      limit = sizeof d.aucInterfaceFs;
      break;
    case 8:
      target = d.aucEndpointOutFs;
      limit = sizeof d.aucEndpointOutFs;
      break;
    case 9:
      target = d.aucEndpointInFs;
      limit = sizeof d.aucEndpointInFs;
      break;
    case 10:
      // The data is a whole slot, not a USB string descriptor: {4, 2, 'A', 0, 'B', 0} makes string
      // 2 "AB". The length test comes first because data[1] exists only from two bytes on.
      if (length < 2 || data[1] < 1 || data[1] > kStringSlots) return -1;
      target = d.asStrings[data[1] - 1].aucData;
      limit = kStorageSize;
      break;
    case 11:
      target = d.aucDeviceId;
      limit = sizeof d.aucDeviceId;
      break;
    case 12:
      target = d.aucQualifierItem;
      limit = sizeof d.aucQualifierItem;
      break;
    default: return -1;
  }
  // Tested before anything is written, so a refused call leaves the old descriptor intact.
  if (length > limit) return -1;
  std::memcpy(target, data, length);
  return 0;
}
