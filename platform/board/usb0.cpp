#include "platform/board/usb0.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/board/aintc.h"

namespace board {
namespace {

// Wrapper registers.
constexpr uint32_t kCtrlr = 0x04;
constexpr uint32_t kMode = 0x10;
constexpr uint32_t kIntSrc = 0x20;
constexpr uint32_t kIntSet = 0x24;
constexpr uint32_t kIntClr = 0x28;
constexpr uint32_t kIntMsk = 0x2C;
constexpr uint32_t kIntMskSet = 0x30;
constexpr uint32_t kIntMskClr = 0x34;
constexpr uint32_t kIntMasked = 0x38;
constexpr uint32_t kEoi = 0x3C;
constexpr uint32_t kGenRndisSz1 = 0x50;
constexpr uint32_t kGenRndisSz4 = 0x5C;
constexpr uint32_t kCtrlrReset = 1u << 0;

// Core registers, from the core's base.
constexpr uint32_t kCore = 0x400;
constexpr uint32_t kCoreEnd = 0x600;
constexpr uint32_t kFaddr = 0x00;
constexpr uint32_t kPower = 0x01;
constexpr uint32_t kIntrTxE = 0x06;
constexpr uint32_t kIntrRxE = 0x08;
constexpr uint32_t kIntrUsbE = 0x0A;
constexpr uint32_t kIndex = 0x0E;
constexpr uint32_t kTestMode = 0x0F;
constexpr uint32_t kIndexedWindow = 0x10;
constexpr uint32_t kFifo0 = 0x20;
constexpr uint32_t kDevCtl = 0x60;
constexpr uint32_t kTxFifoSz = 0x62;
constexpr uint32_t kRxFifoSz = 0x63;
constexpr uint32_t kTxFifoAddr = 0x64;
constexpr uint32_t kRxFifoAddr = 0x66;
constexpr uint32_t kEndpointWindows = 0x100;  // endpoint n's registers at 0x100 + 16 n
constexpr uint32_t kWindowSize = 0x10;
// Registers of an endpoint window.
constexpr uint32_t kTxMaxP = 0x0;
constexpr uint32_t kTxCsr = 0x2;  // CSR0 for endpoint 0
constexpr uint32_t kRxMaxP = 0x4;
constexpr uint32_t kRxCsr = 0x6;
constexpr uint32_t kCount = 0x8;  // COUNT0 for endpoint 0

constexpr uint16_t kCsr0RxPktRdy = 1u << 0;
constexpr uint16_t kCsr0TxPktRdy = 1u << 1;
constexpr uint16_t kCsr0SentStall = 1u << 2;
constexpr uint16_t kCsr0DataEnd = 1u << 3;
constexpr uint16_t kCsr0SetupEnd = 1u << 4;
constexpr uint16_t kCsr0SendStall = 1u << 5;
constexpr uint16_t kCsr0ServRxPktRdy = 1u << 6;
constexpr uint16_t kCsr0ServSetupEnd = 1u << 7;
constexpr uint16_t kCsr0Flush = 1u << 8;

constexpr uint16_t kTxPktRdy = 1u << 0;
constexpr uint16_t kTxFifoNotEmpty = 1u << 1;
constexpr uint16_t kTxFlush = 1u << 3;
constexpr uint16_t kTxSendStall = 1u << 4;
constexpr uint16_t kTxClrDataTog = 1u << 6;
constexpr uint16_t kTxStoredBits = 0xFC00 | kTxSendStall;
constexpr uint16_t kRxSendStall = 1u << 5;
constexpr uint16_t kRxStoredBits = 0xF800 | kRxSendStall;
constexpr uint8_t kFifoDoubleBuffer = 1u << 4;

constexpr uint8_t kDevCtlBDevice = 0x80;
constexpr uint8_t kDevCtlVbusValid = 0x18;
constexpr uint8_t kDevCtlSession = 0x01;

// Core USB events (INTRUSB bits).
constexpr int kUsbEventReset = 2;
constexpr int kUsbEventDisconnect = 5;

// Power-on values of the core's interrupt enables.
constexpr uint16_t kIntrTxEReset = 0x1F;
constexpr uint16_t kIntrRxEReset = 0x1E;
constexpr uint8_t kIntrUsbEReset = 0x06;

// CFGCHIP2.
constexpr uint32_t kPhyReset = 1u << 15;
constexpr uint32_t kPhyPowerDown = 1u << 10;
constexpr uint32_t kOtgPowerDown = 1u << 9;
constexpr uint32_t kPhyPllOn = 1u << 6;
constexpr uint32_t kPhyRefFreq = 0xF;
constexpr uint32_t kPhyVbusSense = 1u << 16;
constexpr uint32_t kPhyClockGood = 1u << 17;
constexpr uint32_t kPhyWritable = 0xFFFF;

constexpr size_t kEp0PacketSize = 64;
// A bulk IN transfer whose last packet is full ends when no packet follows
// within this gap (the driver sends no zero-length packet).
constexpr vcpu::Nanos kTxTransferGap = vcpu::kMilli;
bool IsEndpointWindow(uint32_t core_offset) {
  return core_offset >= kEndpointWindows && core_offset < kEndpointWindows + 16 * kWindowSize;
}

}  // namespace

std::string UsbDeviceName(int model, const std::string& state_dir) {
  // A directory not made yet names the device it will have once made,
  // however it is spelt.
  std::error_code error;
  std::string path = std::filesystem::weakly_canonical(std::filesystem::absolute(state_dir, error), error).string();
  if (error) path = state_dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : path) {
    hash ^= c;
    hash *= 16777619u;
  }
  char name[32];
  std::snprintf(name, sizeof name, "PXR%d-%08X", model, hash);
  return name;
}

Usb0::Usb0(vcpu::Cpu& cpu, Aintc& aintc) : cpu_(cpu), aintc_(aintc), self_(std::make_shared<Usb0*>(this)) { Reset(); }

Usb0::~Usb0() {
  cable_.reset();  // no more notifications from the cable's thread
  self_.reset();   // input still queued for the CPU finds the controller gone
}

void Usb0::Publish(const std::string& bus_dir, const std::string& name) {
  usbcable::DeviceEndConfig config;
  config.busDir = bus_dir;
  config.name = name;
  config.notify = [this] { PostPump(); };
  auto cable = std::make_unique<usbcable::DeviceEnd>(config);
  std::string error;
  if (!cable->Start(&error)) throw std::runtime_error("cannot publish the USB device: " + error);
  cable_ = std::move(cable);
  vbus_ = cable_->IsPlugged();
  // Published while the firmware has it connected: it attaches at once.
  if (connected_) cable_->SetConnected(true);
  UpdateConnection();
}

void Usb0::Reset() {
  phy_control_ = kPhyPowerDown | kOtgPowerDown;
  last_in_packets_.clear();
  ResetController();
}

void Usb0::ResetController() {
  ctrlr_ = 0;
  mode_ = 0;
  for (uint32_t& size : rndis_size_) size = 0;
  int_src_ = 0;
  int_mask_ = 0;
  faddr_ = 0;
  power_ = kPowerHsEnable;
  index_ = 0;
  testmode_ = 0;
  intr_tx_e_ = kIntrTxEReset;
  intr_rx_e_ = kIntrRxEReset;
  intr_usb_e_ = kIntrUsbEReset;
  core_tx_ = core_rx_ = 0;
  core_usb_ = 0;
  for (Endpoint& ep : ep_) ep = Endpoint();
  rx_pkt_rdy_ = sent_stall_ = setup_end_ = test_packet_ready_ = ep0_in_service_ = ep0_in_held_ = false;
  ep0_rx_.clear();
  ep0_rx_pos_ = 0;
  ep0_tx_.clear();
  test_packet_.clear();
  tx_load_.clear();
  tx_packets_.clear();
  tx_toggle_ = 0;
  ResetDma();
  UpdateConnection();
  DropHostTransfers();
  UpdateLine();
}

// ---------------------------------------------------------------- PHY --

bool Usb0::PhyClockGood() const {
  return !phy_clock_fault_ && !(phy_control_ & (kPhyReset | kPhyPowerDown)) && (phy_control_ & kPhyPllOn) &&
         (phy_control_ & kPhyRefFreq) != 0;
}

uint32_t Usb0::ReadPhyControl() const {
  return phy_control_ | (vbus_ ? kPhyVbusSense : 0) | (PhyClockGood() ? kPhyClockGood : 0);
}

void Usb0::WritePhyControl(uint32_t value) {
  phy_control_ = value & kPhyWritable;
  UpdateConnection();
}

// The device is on the bus while soft connect is set and the PHY runs.
void Usb0::UpdateConnection() {
  const bool wanted = SoftConnected() && PhyClockGood();
  if (wanted == connected_) return;
  connected_ = wanted;
  if (cable_) cable_->SetConnected(wanted);
  if (!wanted) DropHostTransfers();
}

// ---------------------------------------------------------------- registers --

uint32_t Usb0::Read(uint32_t offset, unsigned width) {
  if (offset >= kCore && offset < kCoreEnd) return ReadCore(offset - kCore, width);
  if (offset >= kCoreEnd) return ReadDma(offset);
  switch (offset) {
    case kCtrlr: return ctrlr_;
    case kMode: return mode_;
    case kIntSrc: return int_src_;
    case kIntMsk: return int_mask_;
    case kIntMasked: return int_src_ & int_mask_;
    default:
      if (offset >= kGenRndisSz1 && offset <= kGenRndisSz4) return rndis_size_[(offset - kGenRndisSz1) / 4];
      return 0;
  }
}

void Usb0::Write(uint32_t offset, uint32_t value, unsigned width) {
  if (offset >= kCore && offset < kCoreEnd) return WriteCore(offset - kCore, value, width);
  if (offset >= kCoreEnd) return WriteDma(offset, value);
  switch (offset) {
    case kCtrlr:
      if (value & kCtrlrReset) ResetController();
      ctrlr_ = value & ~kCtrlrReset;
      break;
    case kMode:
      mode_ = value;
      PumpRx();
      break;
    case kIntSet:
      int_src_ |= value;
      UpdateLine();
      break;
    case kIntClr:
      int_src_ &= ~value;
      if (value & 1) ep0_in_service_ = true;  // the handler takes an endpoint 0 event
      UpdateLine();
      break;
    case kIntMskSet:
      int_mask_ |= value;
      UpdateLine();
      break;
    case kIntMskClr:
      int_mask_ &= ~value;
      UpdateLine();
      break;
    case kEoi:
      ep0_in_service_ = false;
      DeliverHeldSetup();
      // End of interrupt: a source still pending asserts the line again.
      line_ = LineLevel();
      if (line_) aintc_.Raise(kEvent);
      break;
    default:
      if (offset >= kGenRndisSz1 && offset <= kGenRndisSz4) rndis_size_[(offset - kGenRndisSz1) / 4] = value;
      break;
  }
}

uint32_t Usb0::ReadCore(uint32_t offset, unsigned width) {
  if (offset >= kIndexedWindow && offset < kIndexedWindow + kWindowSize) {
    return ReadEndpoint(index_, offset - kIndexedWindow);
  }
  if (IsEndpointWindow(offset)) {
    return ReadEndpoint((offset - kEndpointWindows) / kWindowSize, (offset - kEndpointWindows) % kWindowSize);
  }
  if (offset >= kFifo0 && offset < kFifo0 + 4 * kEndpoints) return ReadFifo((offset - kFifo0) / 4, width);
  const bool indexed_ep = index_ >= 1 && index_ < kEndpoints;
  switch (offset) {
    case kFaddr: return faddr_;
    case kPower: return power_;
    case kIntrTxE: return intr_tx_e_;
    case kIntrRxE: return intr_rx_e_;
    case kIntrUsbE: return intr_usb_e_;
    case kIndex: return index_;
    case kTestMode: return testmode_;
    case kDevCtl: return kDevCtlBDevice | (vbus_ ? kDevCtlVbusValid | kDevCtlSession : 0);
    case kTxFifoSz: return indexed_ep ? ep_[index_].tx_fifo_size : 0;
    case kRxFifoSz: return indexed_ep ? ep_[index_].rx_fifo_size : 0;
    case kTxFifoAddr: return indexed_ep ? ep_[index_].tx_fifo_addr : 0;
    case kRxFifoAddr: return indexed_ep ? ep_[index_].rx_fifo_addr : 0;
    default: return 0;
  }
}

void Usb0::WriteCore(uint32_t offset, uint32_t value, unsigned width) {
  if (offset >= kIndexedWindow && offset < kIndexedWindow + kWindowSize) {
    return WriteEndpoint(index_, offset - kIndexedWindow, value);
  }
  if (IsEndpointWindow(offset)) {
    return WriteEndpoint((offset - kEndpointWindows) / kWindowSize, (offset - kEndpointWindows) % kWindowSize, value);
  }
  if (offset >= kFifo0 && offset < kFifo0 + 4 * kEndpoints) return WriteFifo((offset - kFifo0) / 4, value, width);
  const bool indexed_ep = index_ >= 1 && index_ < kEndpoints;
  switch (offset) {
    case kFaddr: faddr_ = static_cast<uint8_t>(value); break;
    case kPower: WritePower(static_cast<uint8_t>(value)); break;
    case kIntrTxE:
      intr_tx_e_ = static_cast<uint16_t>(value);
      Propagate();
      UpdateLine();
      break;
    case kIntrRxE:
      intr_rx_e_ = static_cast<uint16_t>(value);
      Propagate();
      UpdateLine();
      break;
    case kIntrUsbE:
      intr_usb_e_ = static_cast<uint8_t>(value);
      Propagate();
      UpdateLine();
      break;
    case kIndex: index_ = value & 0xF; break;
    case kTestMode: testmode_ = static_cast<uint8_t>(value); break;
    case kTxFifoSz:
      if (indexed_ep) ep_[index_].tx_fifo_size = static_cast<uint8_t>(value & 0x1F);
      break;
    case kRxFifoSz:
      if (indexed_ep) ep_[index_].rx_fifo_size = static_cast<uint8_t>(value & 0x1F);
      break;
    case kTxFifoAddr:
      if (indexed_ep) ep_[index_].tx_fifo_addr = static_cast<uint16_t>(value & 0x1FFF);
      break;
    case kRxFifoAddr:
      if (indexed_ep) ep_[index_].rx_fifo_addr = static_cast<uint16_t>(value & 0x1FFF);
      break;
    default: break;
  }
}

uint32_t Usb0::ReadEndpoint(int n, uint32_t reg) {
  if (n == 0) {
    if (reg == kTxCsr) return ReadCsr0();
    if (reg == kCount) return rx_pkt_rdy_ ? static_cast<uint32_t>(ep0_rx_.size()) : 0;
    return 0;
  }
  if (n >= kEndpoints) return 0;
  switch (reg) {
    case kTxMaxP: return ep_[n].tx_maxp;
    case kTxCsr: return ReadTxCsr(n);
    case kRxMaxP: return ep_[n].rx_maxp;
    case kRxCsr: return ep_[n].rx_csr;
    default: return 0;  // received bytes go by DMA, never through the count register
  }
}

void Usb0::WriteEndpoint(int n, uint32_t reg, uint32_t value) {
  if (n == 0) {
    if (reg == kTxCsr) WriteCsr0(static_cast<uint16_t>(value));
    return;
  }
  if (n >= kEndpoints) return;
  switch (reg) {
    case kTxMaxP: ep_[n].tx_maxp = static_cast<uint16_t>(value); break;
    case kTxCsr: WriteTxCsr(n, static_cast<uint16_t>(value)); break;
    case kRxMaxP: ep_[n].rx_maxp = static_cast<uint16_t>(value); break;
    case kRxCsr:
      ep_[n].rx_csr = static_cast<uint16_t>(value) & kRxStoredBits;
      PumpRx();
      break;
    default: break;
  }
}

uint16_t Usb0::ReadTxCsr(int n) const {
  uint16_t value = ep_[n].tx_csr;
  if (n == 1) {
    if (TxFifoPackets() >= TxCapacity()) value |= kTxPktRdy;
    if (TxFifoPackets() > 0) value |= kTxFifoNotEmpty;
  }
  return value;
}

void Usb0::WriteTxCsr(int n, uint16_t value) {
  ep_[n].tx_csr = value & kTxStoredBits;
  if (n != 1) return;
  if (value & kTxFlush) FlushTxFifo();
  if (value & kTxClrDataTog) tx_toggle_ = 0;
  if ((value & kTxPktRdy) && TxFifoPackets() < TxCapacity()) CommitTxPacket();
  PumpTx();  // a cleared stall lets held packets go
}

uint32_t Usb0::ReadFifo(int n, unsigned width) {
  if (n != 0) return 0;
  uint32_t value = 0;
  for (unsigned i = 0; i < width && ep0_rx_pos_ < ep0_rx_.size(); ++i) {
    value |= static_cast<uint32_t>(ep0_rx_[ep0_rx_pos_++]) << (8 * i);
  }
  return value;
}

void Usb0::WriteFifo(int n, uint32_t value, unsigned width) {
  std::vector<uint8_t>* fifo = nullptr;
  size_t size = 0;
  if (n == 0) {
    fifo = &ep0_tx_;
    size = kEp0PacketSize;
  } else if (n == 1) {
    cpu_.Cancel(tx_gap_timer_);  // the transfer goes on
    fifo = &tx_load_;
    size = TxFifoBytes();
  } else {
    return;
  }
  for (unsigned i = 0; i < width; ++i) {
    if (fifo->size() < size) fifo->push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

void Usb0::WritePower(uint8_t value) {
  constexpr uint8_t kReadOnly = kPowerHsMode | (1u << 3);
  power_ = static_cast<uint8_t>((value & ~kReadOnly) | (power_ & kReadOnly));
  UpdateConnection();
}

// ---------------------------------------------------------------- interrupts --

void Usb0::RaiseCore(CoreEvent kind, int bit) {
  switch (kind) {
    case CoreEvent::kTx: core_tx_ |= static_cast<uint16_t>(1u << bit); break;
    case CoreEvent::kRx: core_rx_ |= static_cast<uint16_t>(1u << bit); break;
    case CoreEvent::kUsb: core_usb_ |= static_cast<uint8_t>(1u << bit); break;
  }
  Propagate();
  UpdateLine();
}

// Core events reach the wrapper's status while the core enables them; an
// event that comes while its enable is off waits in the core.
void Usb0::Propagate() {
  const uint16_t tx = core_tx_ & intr_tx_e_ & 0x1F;
  const uint16_t rx = core_rx_ & intr_rx_e_ & 0x1E;
  const uint8_t usb = core_usb_ & intr_usb_e_;
  int_src_ |= tx | static_cast<uint32_t>(rx) << 8 | static_cast<uint32_t>(usb) << 16;
  core_tx_ &= ~tx;
  core_rx_ &= ~rx;
  core_usb_ &= ~usb;
}

// The interrupt line: an enabled wrapper source, or a command completion
// waiting in receive completion queue 26 or 27.
bool Usb0::LineLevel() const { return (int_src_ & int_mask_) != 0 || !queues_[26].empty() || !queues_[27].empty(); }

void Usb0::UpdateLine() {
  const bool level = LineLevel();
  if (level && !line_) aintc_.Raise(kEvent);
  line_ = level;
}

// ---------------------------------------------------------------- endpoint 0 --

uint16_t Usb0::ReadCsr0() const {
  uint16_t value = 0;
  if (rx_pkt_rdy_) value |= kCsr0RxPktRdy;
  if (test_packet_ready_ || ep0_in_held_) value |= kCsr0TxPktRdy;
  if (sent_stall_) value |= kCsr0SentStall;
  if (setup_end_) value |= kCsr0SetupEnd;
  return value;
}

void Usb0::WriteCsr0(uint16_t value) {
  if (value & kCsr0Flush) {
    ep0_rx_.clear();
    ep0_rx_pos_ = 0;
    ep0_tx_.clear();
    rx_pkt_rdy_ = false;
    ep0_in_held_ = false;
  }
  if (value & kCsr0ServSetupEnd) setup_end_ = false;
  if (!(value & kCsr0SentStall)) sent_stall_ = false;
  if (value & kCsr0SendStall) {
    rx_pkt_rdy_ = false;
    if (control_) FinishControl(true);
  }
  if (value & kCsr0ServRxPktRdy) {
    rx_pkt_rdy_ = false;
    if ((value & kCsr0DataEnd) && control_) FinishControl(false);  // no data stage
  }
  if ((value & kCsr0TxPktRdy) && !test_packet_ready_ && !ep0_in_held_) SendEp0Packet((value & kCsr0DataEnd) != 0);
}

// Endpoint 0 takes a new SETUP only after the firmware has handled the
// events of the last one to the end of its interrupt, as a host leaves time
// between transfers.
bool Usb0::Ep0Busy() const { return (core_tx_ & 1) || (int_src_ & 1) || ep0_in_service_ || rx_pkt_rdy_; }

void Usb0::TakeSetup(const usbcable::Event& ev) {
  if (Ep0Busy()) {
    held_setup_ = ev;
    return;
  }
  if (control_) setup_end_ = true;  // the host ended the last transfer early
  control_ = Control();
  control_->id = ev.id;
  control_->setup = ev.Setup();
  ep0_rx_.assign(ev.setup, ev.setup + 8);
  ep0_rx_pos_ = 0;
  ep0_tx_.clear();
  rx_pkt_rdy_ = true;
  RaiseCore(CoreEvent::kTx, 0);
}

void Usb0::DeliverHeldSetup() {
  if (!held_setup_ || Ep0Busy()) return;
  const usbcable::Event ev = std::move(*held_setup_);
  held_setup_.reset();
  TakeSetup(ev);
}

void Usb0::HoldControlIn(bool hold) {
  hold_control_in_ = hold;
  if (!hold && ep0_in_held_) {
    ep0_in_held_ = false;
    SendEp0Packet(ep0_held_data_end_);
  }
}

void Usb0::SendEp0Packet(bool data_end) {
  if (hold_control_in_ && !(testmode_ & kTestModePacket)) {
    ep0_in_held_ = true;
    ep0_held_data_end_ = data_end;
    return;
  }
  std::vector<uint8_t> packet;
  packet.swap(ep0_tx_);
  if (testmode_ & kTestModePacket) {
    // Test_Packet: the controller sends the FIFO's packet again and again.
    test_packet_ = std::move(packet);
    test_packet_ready_ = true;
    return;
  }
  if (!control_) {
    RaiseCore(CoreEvent::kTx, 0);  // nobody asked: the packet goes nowhere
    return;
  }
  control_->in_data.insert(control_->in_data.end(), packet.begin(), packet.end());
  control_->in_packets.push_back(packet.size());
  if (data_end) {
    FinishControl(false);
  } else if (control_->in_data.size() >= control_->setup.wLength || packet.size() < kEp0PacketSize) {
    // The host has what it asked for and goes to the status stage before
    // the firmware ended the data stage.
    setup_end_ = true;
    FinishControl(false);
  } else {
    RaiseCore(CoreEvent::kTx, 0);  // the host took the packet
  }
}

void Usb0::FinishControl(bool stalled) {
  const Control control = std::move(*control_);
  control_.reset();
  if (stalled) {
    sent_stall_ = true;
    if (cable_) cable_->ControlStall(control.id);
  } else {
    last_in_packets_ = control.in_packets;
    if (cable_) cable_->ControlIn(control.id, control.in_data.data(), control.in_data.size());
  }
  RaiseCore(CoreEvent::kTx, 0);
  PumpTx();  // enumeration may have ended: bulk IN can flow
  PumpCable();
}

// ---------------------------------------------------------------- endpoint 1 --

size_t Usb0::TxCapacity() const { return (ep_[1].tx_fifo_size & kFifoDoubleBuffer) ? 2 : 1; }

size_t Usb0::TxFifoPackets() const { return tx_packets_.size() + (tx_unread_ != 0 ? 1 : 0); }

size_t Usb0::TxFifoBytes() const { return size_t{8} << (ep_[1].tx_fifo_size & 0xF); }

bool Usb0::HostTakesBulkIn() const {
  return cable_ && !hold_in_ && !(ep_[1].tx_csr & kTxSendStall) && cable_->IsEnumerated() &&
         cable_->BulkInQueued(kBulkInEndpoint) == 0;
}

void Usb0::HoldBulkIn(bool hold) {
  hold_in_ = hold;
  PumpTx();
}

void Usb0::CommitTxPacket() {
  cpu_.Cancel(tx_gap_timer_);
  tx_packets_.push_back(std::move(tx_load_));
  tx_load_.clear();
  PumpTx();
}

// Packets leave the FIFO while the host reads, each on to the host at once; a
// short packet ends the transfer, which the host reads as one message.
void Usb0::PumpTx() {
  const size_t max_packet = TxMaxPacket(1);
  while (!tx_packets_.empty() && HostTakesBulkIn()) {
    const std::vector<uint8_t> packet = std::move(tx_packets_.front());
    tx_packets_.pop_front();
    const bool transfer_end = packet.size() < max_packet;
    const uint32_t message = cable_->BulkInSend(kBulkInEndpoint, packet.data(), packet.size(), transfer_end);
    if (transfer_end) tx_unread_ = message;
    tx_open_ = !transfer_end;
    tx_toggle_ ^= 1;
    RaiseCore(CoreEvent::kTx, 1);
  }
  if (tx_open_ && tx_packets_.empty() && tx_load_.empty()) {
    cpu_.Cancel(tx_gap_timer_);
    tx_gap_timer_ = cpu_.ScheduleIn(
        kTxTransferGap, [this] { EndBulkInTransfer(); }, true);
  }
  UpdateHostWait();
}

// The oldest packet goes; one the cable holds unread is taken back from it.
// A host read that has it already leaves the flush the next packet.
void Usb0::FlushTxFifo() {
  const uint32_t unread = std::exchange(tx_unread_, 0);
  if (unread != 0 && cable_ && cable_->BulkInWithdraw(kBulkInEndpoint, unread)) return;
  if (!tx_packets_.empty()) {
    tx_packets_.pop_front();
  } else {
    tx_load_.clear();
  }
}

void Usb0::EndBulkInTransfer() {
  cpu_.Cancel(tx_gap_timer_);
  if (tx_open_ && cable_) tx_unread_ = cable_->BulkInSend(kBulkInEndpoint, nullptr, 0, true);
  tx_open_ = false;
  UpdateHostWait();
}

// ---------------------------------------------------------------- the cable --

void Usb0::Plug() {
  if (cable_) cable_->Plug();
}

void Usb0::Unplug() {
  if (cable_) cable_->Unplug();
}

// On the cable's I/O thread: the events are taken in hardware context.
void Usb0::PostPump() {
  if (pump_posted_.exchange(true)) return;
  std::weak_ptr<Usb0*> weak = self_;
  cpu_.PostInput([weak] {
    if (auto self = weak.lock()) {
      (*self)->pump_posted_ = false;
      (*self)->PumpCable();
    }
  });
}

void Usb0::PumpCable() {
  if (!cable_) return;
  if (pumping_) {
    pump_again_ = true;
    return;
  }
  pumping_ = true;
  do {
    pump_again_ = false;
    usbcable::Event ev;
    while (cable_->TakeEvent(&ev)) Handle(ev);
    if (rx_) PumpRx();  // more of the host's bytes may have come
  } while (pump_again_);
  pumping_ = false;
  UpdateHostWait();
}

void Usb0::Handle(usbcable::Event& ev) {
  switch (ev.kind) {
    case usbcable::EventKind::kBusReset: BusReset(); break;
    case usbcable::EventKind::kSetup: TakeSetup(ev); break;
    case usbcable::EventKind::kBulkOut:
      rx_ = OutTransfer{ev.id, ev.length, 0};
      PumpRx();
      break;
    case usbcable::EventKind::kBulkInTaken:
      if (ev.id == tx_unread_) tx_unread_ = 0;
      PumpTx();
      break;
    case usbcable::EventKind::kVbus:
      vbus_ = ev.plugged;
      if (!ev.plugged) {
        RaiseCore(CoreEvent::kUsb, kUsbEventDisconnect);
        DropHostTransfers();
      }
      break;
  }
}

void Usb0::BusReset() {
  faddr_ = 0;
  power_ = static_cast<uint8_t>(power_ & ~kPowerHsMode);
  if ((power_ & kPowerHsEnable) && high_speed_host_) power_ |= kPowerHsMode;
  rx_pkt_rdy_ = false;
  ep0_rx_.clear();
  ep0_tx_.clear();
  tx_load_.clear();
  tx_packets_.clear();
  tx_toggle_ = 0;
  DropHostTransfers();
  RaiseCore(CoreEvent::kUsb, kUsbEventReset);
}

// The host side went away (detach, reset): what it waited for is gone.
void Usb0::DropHostTransfers() {
  control_.reset();
  held_setup_.reset();
  rx_.reset();
  tx_unread_ = 0;
  tx_open_ = false;
  cpu_.Cancel(tx_gap_timer_);
  UpdateHostWait();
}

// The firmware waits on the host while the DMA waits for bytes of a host
// write in flight, or a transfer waits for the host to read it. Between the
// writes of a transfer nothing is in flight, yet the host is in the middle of
// it: while the DMA is set up for a transfer and a host has the OUT pipe
// open, the firmware waits on the host however long the host takes for its
// next write (an application preparing its page, a host slowed down by a
// busy machine), as a printer waits for a real host. A host that gives up
// closes the pipe, and time runs free again.
void Usb0::UpdateHostWait() {
  const bool host_sending = rx_ && rx_starved_;
  const bool host_reading = cable_ && cable_->BulkInUnread(kBulkInEndpoint) && cable_->PipeOpen(kBulkInEndpoint);
  const bool host_between_writes = !rx_ && cable_ && RxArmedForTransfer() && cable_->PipeOpen(kBulkOutEndpoint);
  cpu_.SetWaitingOnHost(host_sending || host_reading || host_between_writes);
}

}  // namespace board
