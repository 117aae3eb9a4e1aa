// The USB0 controller of the system-on-chip in peripheral mode, as its driver
// uses it: the wrapper with its interrupt registers, the USB 2.0 core (common,
// indexed and per-endpoint registers, FIFOs, the endpoint 0 handshakes, bulk
// IN on endpoint 1 with double buffering), the CPPI 4.1 DMA with its queue
// manager that receives bulk OUT on endpoint 2 into buffers named by
// descriptors in memory, and the PHY bits of CFGCHIP2.
//
// The bus side is the device end of the virtual USB cable. Its events arrive
// on the cable's I/O thread and enter the simulation as CPU input, so they run
// in hardware context at the current virtual time. Bulk OUT bytes are taken
// from the host as they arrive and only as DMA descriptors take them: without
// a descriptor the host is NAKed. Bulk IN packets go to the host as they
// leave the FIFO, and only while the host has read the transfers sent
// before, so a host that does not read holds the transmit FIFO full; a
// packet keeps its buffer of the FIFO until the host has read it, and a
// flush of the FIFO takes back one the host has not read. While
// the DMA waits for bytes the host is still sending, or is set up for a
// transfer while the host has the pipe open, or a transfer waits for the
// host to read it, the firmware waits on the host: the CPU's time then keeps
// to the wall clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cpu/bus.h"
#include "platform/cpu/vcpu.h"
#include "platform/usb/usb_device_end.h"

namespace board {

class Aintc;

// The name a printer publishes on the cable bus: the model and a hash of its
// state directory, so the same printer keeps its name across resets and runs.
std::string UsbDeviceName(int model, const std::string& state_dir);

class Usb0 : public Device {
 public:
  static constexpr uint32_t kBase = 0x01E00000;
  static constexpr uint32_t kSize = 0x8000;
  static constexpr uint32_t kEvent = 58;
  static constexpr uint8_t kBulkOutEndpoint = 0x02;
  static constexpr uint8_t kBulkInEndpoint = 0x81;

  Usb0(vcpu::Cpu& cpu, Aintc& aintc);
  ~Usb0() override;

  // Publishes the device on the cable bus `bus_dir` (empty: the default bus)
  // under `name`; throws when the name is taken or the bus is unusable.
  void Publish(const std::string& bus_dir, const std::string& name);
  // Power-on state of the controller and its PHY; outside conditions (VBUS,
  // the host's speed, injected faults) stay.
  void Reset();

  // CFGCHIP2 of the system configuration module: the USB0 PHY's control bits.
  uint32_t ReadPhyControl() const;
  void WritePhyControl(uint32_t value);

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

  // --- test API (call while the firmware is paused, except where said) ---
  // The cable's device end; null until published.
  usbcable::DeviceEnd* cable() { return cable_.get(); }
  // VBUS: the cable plugged in or pulled (any thread).
  void Plug();
  void Unplug();
  // The PHY clock never becomes good.
  void SetPhyClockFault(bool fault) { phy_clock_fault_ = fault; }
  // The host side runs at full speed only (a full-speed hub or host).
  void SetHighSpeedHost(bool high_speed) { high_speed_host_ = high_speed; }
  // The host sends no IN tokens on endpoint 1: its packets stay in the FIFO.
  void HoldBulkIn(bool hold);
  // The host sends no IN tokens on endpoint 0: a data stage's packet stays.
  void HoldControlIn(bool hold);
  // An endpoint 0 IN packet waits in the FIFO for the host.
  bool Ep0InPending() const { return ep0_in_held_; }

  bool SoftConnected() const { return (power_ & kPowerSoftConn) != 0; }
  bool Vbus() const { return vbus_; }
  bool HighSpeed() const { return (power_ & kPowerHsMode) != 0; }
  uint8_t FunctionAddress() const { return faddr_ & 0x7F; }
  uint8_t TestMode() const { return testmode_; }
  const std::vector<uint8_t>& TestPacket() const { return test_packet_; }
  // Packet sizes of the IN data stage of the last control transfer.
  const std::vector<size_t>& LastControlInPackets() const { return last_in_packets_; }
  // Max packet size of endpoint n's transmit or receive side.
  uint16_t TxMaxPacket(int endpoint) const { return ep_[endpoint].tx_maxp & kMaxPacketMask; }
  uint16_t RxMaxPacket(int endpoint) const { return ep_[endpoint].rx_maxp & kMaxPacketMask; }
  // Data PID of the next bulk IN packet: 0 DATA0, 1 DATA1.
  int BulkInDataToggle() const { return tx_toggle_; }

 private:
  static constexpr int kEndpoints = 5;
  static constexpr int kQueues = 64;
  static constexpr int kRxChannels = 4;
  static constexpr uint16_t kMaxPacketMask = 0x7FF;
  static constexpr uint8_t kPowerHsMode = 1u << 4;
  static constexpr uint8_t kPowerHsEnable = 1u << 5;
  static constexpr uint8_t kPowerSoftConn = 1u << 6;
  static constexpr uint8_t kTestModePacket = 1u << 3;

  struct Endpoint {
    uint16_t tx_maxp = 0;
    uint16_t rx_maxp = 0;
    uint16_t tx_csr = 0;  // stored control bits; status bits come from the state
    uint16_t rx_csr = 0;
    uint8_t tx_fifo_size = 0;
    uint8_t rx_fifo_size = 0;
    uint16_t tx_fifo_addr = 0;
    uint16_t rx_fifo_addr = 0;
  };
  // A control transfer the host is waiting for.
  struct Control {
    uint32_t id = 0;
    usbcable::SetupPacket setup;
    std::vector<uint8_t> in_data;
    std::vector<size_t> in_packets;
  };
  // The host bulk OUT write being taken in packets.
  struct OutTransfer {
    uint32_t id = 0;
    uint64_t length = 0;  // bytes the host writes
    uint64_t offset = 0;  // of them, taken into memory
  };
  // A descriptor the receive DMA holds while it fills its buffer.
  struct RxDescriptor {
    uint32_t value = 0;  // as pushed: address and size code
    uint32_t address = 0;
    uint32_t buffer = 0;
    uint32_t limit = 0;  // bytes that complete it
    uint32_t filled = 0;
  };

  // --- registers ---
  uint32_t ReadCore(uint32_t offset, unsigned width);
  void WriteCore(uint32_t offset, uint32_t value, unsigned width);
  uint32_t ReadEndpoint(int n, uint32_t reg);
  void WriteEndpoint(int n, uint32_t reg, uint32_t value);
  uint16_t ReadTxCsr(int n) const;
  void WriteTxCsr(int n, uint16_t value);
  uint16_t ReadCsr0() const;
  void WriteCsr0(uint16_t value);
  uint32_t ReadFifo(int n, unsigned width);
  void WriteFifo(int n, uint32_t value, unsigned width);
  void WritePower(uint8_t value);
  void ResetController();
  bool PhyClockGood() const;
  void UpdateConnection();

  // --- interrupts ---
  enum class CoreEvent { kTx, kRx, kUsb };
  void RaiseCore(CoreEvent kind, int bit);
  void Propagate();
  bool LineLevel() const;
  void UpdateLine();

  // --- endpoint 0 ---
  bool Ep0Busy() const;
  void TakeSetup(const usbcable::Event& ev);
  void DeliverHeldSetup();
  void SendEp0Packet(bool data_end);
  void FinishControl(bool stalled);

  // --- endpoint 1, bulk IN ---
  size_t TxCapacity() const;
  // Packets in the FIFO, the one the host has not read yet included.
  size_t TxFifoPackets() const;
  size_t TxFifoBytes() const;
  bool HostTakesBulkIn() const;
  void CommitTxPacket();
  void PumpTx();
  void FlushTxFifo();
  void EndBulkInTransfer();

  // --- endpoint 2, bulk OUT through the CPPI DMA (usb0_cppi.cpp) ---
  uint32_t ReadDma(uint32_t offset);
  void WriteDma(uint32_t offset, uint32_t value);
  bool SchedulerServesRx(int channel) const;
  bool RndisMode() const;
  bool RxDmaReady() const;
  bool RxArmedForTransfer() const;
  bool TakeRxDescriptor();
  void CompleteRxDescriptor();
  void TearDownRx();
  void PumpRx();
  void PushQueue(int queue, uint32_t value);
  uint32_t PopQueue(int queue);
  bool DescriptorInRegion(uint32_t address) const;
  bool DescriptorOwned(uint32_t address) const;
  uint32_t* DescriptorWords(uint32_t address);
  void ResetDma();

  // --- the cable ---
  void PostPump();
  void PumpCable();
  void Handle(usbcable::Event& ev);
  void BusReset();
  void DropHostTransfers();
  void UpdateHostWait();

  [[noreturn]] void Fault(const std::string& what);

  vcpu::Cpu& cpu_;
  Aintc& aintc_;

  // Wrapper.
  uint32_t ctrlr_ = 0;
  uint32_t mode_ = 0;
  uint32_t rndis_size_[4] = {};
  uint32_t int_src_ = 0;
  uint32_t int_mask_ = 0;
  bool line_ = false;

  // Core.
  uint8_t faddr_ = 0;
  uint8_t power_ = 0;
  uint8_t index_ = 0;
  uint8_t testmode_ = 0;
  uint16_t intr_tx_e_ = 0;
  uint16_t intr_rx_e_ = 0;
  uint8_t intr_usb_e_ = 0;
  // Events latched in the core while their enable is off.
  uint16_t core_tx_ = 0;
  uint16_t core_rx_ = 0;
  uint8_t core_usb_ = 0;
  Endpoint ep_[kEndpoints];

  // Endpoint 0.
  bool rx_pkt_rdy_ = false;
  bool sent_stall_ = false;
  bool setup_end_ = false;
  bool test_packet_ready_ = false;
  bool ep0_in_service_ = false;  // between the ack of an endpoint 0 event and the end of interrupt
  bool hold_control_in_ = false;
  bool ep0_in_held_ = false;  // TXPKTRDY set, the host takes nothing
  bool ep0_held_data_end_ = false;
  std::vector<uint8_t> ep0_rx_;
  size_t ep0_rx_pos_ = 0;
  std::vector<uint8_t> ep0_tx_;
  std::optional<Control> control_;
  std::optional<usbcable::Event> held_setup_;
  std::vector<size_t> last_in_packets_;
  std::vector<uint8_t> test_packet_;

  // Endpoint 1.
  std::vector<uint8_t> tx_load_;
  std::deque<std::vector<uint8_t>> tx_packets_;
  // The transfer the cable holds that no host has read yet: its packet keeps
  // a buffer of the FIFO until the host takes it, as on the bus (0: none).
  uint32_t tx_unread_ = 0;
  bool tx_open_ = false;  // packets of a transfer went to the host, its end did not
  vcpu::EventId tx_gap_timer_;
  int tx_toggle_ = 0;
  bool hold_in_ = false;

  // Endpoint 2 and the CPPI DMA.
  std::optional<OutTransfer> rx_;
  bool rx_starved_ = false;  // the DMA waits for bytes the host has not sent yet
  std::optional<RxDescriptor> rx_desc_;
  uint32_t rxgcr_[kRxChannels] = {};
  uint32_t rxhpcra_[kRxChannels] = {};
  uint32_t rxhpcrb_[kRxChannels] = {};
  uint32_t sched_ctrl_ = 0;
  uint32_t sched_words_[64] = {};
  uint32_t lram0_base_ = 0;
  uint32_t lram0_size_ = 0;
  uint32_t region_base_ = 0;
  uint32_t region_ctrl_ = 0;
  std::deque<uint32_t> queues_[kQueues];
  uint8_t starvation_[4] = {};

  // PHY (CFGCHIP2) and outside conditions.
  uint32_t phy_control_ = 0;
  bool vbus_ = true;
  bool connected_ = false;
  bool phy_clock_fault_ = false;
  bool high_speed_host_ = true;

  // The cable.
  std::unique_ptr<usbcable::DeviceEnd> cable_;
  std::shared_ptr<Usb0*> self_;
  std::atomic<bool> pump_posted_{false};
  bool pumping_ = false;
  bool pump_again_ = false;
};

}  // namespace board
