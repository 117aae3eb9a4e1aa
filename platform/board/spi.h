// An SPI controller of the system-on-chip in master mode. A word written to
// SPIDAT1 shifts out in its character time at the programmed bit clock while
// a word shifts in from the device on the port; the received word lands in
// SPIBUF. The chip select asserts with the first word of a frame and stays
// asserted after every word written with CSHOLD set, so one frame can span
// several writes; a word without CSHOLD ends the frame.
#pragma once

#include <cstdint>

#include "platform/board/spi_slave.h"
#include "platform/cpu/bus.h"
#include "platform/cpu/vcpu.h"

namespace board {

class SpiController : public Device {
 public:
  static constexpr uint64_t kModuleClockHz = 150000000;

  explicit SpiController(vcpu::Cpu& cpu);
  void Reset();

  // The device on the port's chip select; null detaches it.
  void Attach(SpiSlave* slave) { slave_ = slave; }
  bool ChipSelected() const { return selected_; }
  // Time one word takes at the programmed prescale and character length.
  vcpu::Nanos WordTime() const { return word_time_; }

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;
  // Words shift in by events; a buffer read that emptied the buffer reads
  // differently the next time, so two equal reads in a row hold.
  bool ReadsHoldBetweenEvents() const override { return true; }
  // An empty buffer reads the same until a word lands in it.
  bool ReadStands(uint32_t offset, uint32_t value) const override;

 private:
  // Out of reset, master and enabled: words written to SPIDAT1 shift.
  void SetReady();
  void SetFormat(uint32_t fmt0);
  void StartShift(uint32_t dat1);
  // A frame's first word: the chip select asserts.
  [[gnu::noinline]] void SelectSlave();
  // The word that waited in the transmit buffer follows the one that ended.
  [[gnu::noinline]] void ShiftNext();
  [[gnu::noinline, gnu::cold]] void ScheduleEnd();
  void EndShift();
  static void EndShiftAt(void* controller) { static_cast<SpiController*>(controller)->EndShift(); }

  vcpu::Cpu& cpu_;
  SpiSlave* slave_ = nullptr;
  uint32_t gcr0_ = 0, gcr1_ = 0, int0_ = 0, lvl_ = 0, pc0_ = 0, dat1_ = 0, delay_ = 0, fmt0_ = 0;
  bool ready_ = false;         // of gcr0_ and gcr1_
  vcpu::Nanos word_time_ = 0;  // of fmt0_
  // SPIBUF as it reads: the received word (empty, or overrun) and whether a
  // word waits in the transmit buffer (full).
  uint32_t buf_ = 0;
  uint32_t tx_buffer_ = 0;
  bool shifting_ = false;
  uint32_t shift_word_ = 0;  // SPIDAT1 value of the word in the shifter
  bool selected_ = false;
  vcpu::EventId shift_event_;  // when the CPU's mark was taken
};

}  // namespace board
