/*
 * Builds the simulated printer board: it wires the devices to each other and to the processor's
 * address space, restores their state from the state directory and saves it again. Resets travel
 * as stop requests to the processor, raised by the watchdog, the reset pin or a power cut, while
 * ResetDevices does the actual resetting when its caller decides. The mechanics, ribbon and tag
 * are also saved while the board runs, before stores of other parts and at intervals. Console
 * bytes from UART1 go into a buffer guarded by a mutex, whose positions keep counting even when
 * old text is dropped.
 */
#include "platform/board/board.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/board/flash_image.h"

namespace board {
namespace {

constexpr uint32_t kTimer0Base = 0x01C20000;
constexpr uint32_t kTimerSize = 0x1000;
// The watchdog timer: a 64-bit timer whose registers start at 0x01C21C10.
constexpr uint32_t kWatchdogBase = 0x01C21C00;
constexpr uint32_t kWatchdogSize = 0x400;
constexpr uint32_t kUart0Base = 0x01C42000;
constexpr uint32_t kUart1Base = 0x01D0C000;
constexpr uint32_t kUart2Base = 0x01D0D000;
constexpr uint32_t kUartSize = 0x1000;
constexpr uint32_t kRtcSize = 0x1000;
constexpr uint32_t kGpioSize = 0x1000;
constexpr uint32_t kSpi0Base = 0x01C41000;
constexpr uint32_t kSpi1Base = 0x01F0E000;
constexpr uint32_t kSpiSize = 0x1000;
constexpr uint32_t kEhrpwm0Base = 0x01F00000;
constexpr uint32_t kEhrpwm1Base = 0x01F02000;
constexpr uint32_t kEhrpwmSize = 0x1000;
constexpr uint32_t kEmifaBase = 0x68000000;
constexpr uint32_t kEmifaSize = 0x8000;
// Master locks of the PLL controllers in the chip configuration.
constexpr int kPll0LockRegister = 0;  // CFGCHIP0
constexpr uint32_t kPll0LockBit = 1u << 4;
constexpr int kPll1LockRegister = 3;  // CFGCHIP3
constexpr uint32_t kPll1LockBit = 1u << 5;

// Reset values of the external memory interface (asynchronous wait cycles,
// chip select 2-5 timing, SDRAM).
const std::map<uint32_t, uint32_t> kEmifaResetValues = {
    {0x00, 0x40000205}, {0x04, 0xF00000FF}, {0x08, 0x00008620}, {0x0C, 0x00000080},
    {0x10, 0x3FFFFFFD}, {0x14, 0x3FFFFFFD}, {0x18, 0x3FFFFFFD}, {0x1C, 0x3FFFFFFD},
};

// The state directory's files, one a part.
constexpr char kRtcFile[] = "rtc.txt";
constexpr char kSpiFlashFile[] = "spi_flash.bin";
constexpr char kCoprocessorFile[] = "msp430.bin";
constexpr char kTagFile[] = "rftag.bin";
constexpr char kMechanicsFile[] = "mechanics.txt";
constexpr char kRibbonFile[] = "ribbon.txt";
constexpr char kNorFile[] = "nor.bin";
constexpr char kEepromFile[] = "eeprom.bin";
constexpr char kMainPcbFile[] = "main_pcb.bin";
// IsNew judges a directory by this list, so a state file added to the constructor must be added
// here as well; otherwise a directory holding only that file would pass for new.
constexpr const char* kStateFiles[] = {kRtcFile,    kSpiFlashFile, kCoprocessorFile, kTagFile,    kMechanicsFile,
                                       kRibbonFile, kNorFile,      kEepromFile,      kMainPcbFile};

}  // namespace

// Members are built in the order the class declares them, not the order written here. options_
// must therefore precede state_, and state_ every part that asks StateFile for its path; likewise
// a part comes after those whose state its own constructor uses. The callback given to ddr_ reads
// sdram_ only when it runs, so it may be created before the memory is mapped below.
Board::Board(BoardOptions options)
    : options_(std::move(options)),
      state_(options_.state_dir),
      cpu_(vcpu::TheCpu()),
      aintc_(cpu_),
      timer0_(cpu_, aintc_, kEventTimer0Tick),
      watchdog_(cpu_, aintc_, 23),
      uart0_(cpu_, aintc_, kEventUart0),
      uart1_(cpu_, aintc_, kEventUart1),
      uart2_(cpu_, aintc_, kEventUart2),
      rtc_(cpu_, StateFile(kRtcFile)),
      gpio_(aintc_),
      fpga_(cpu_),
      spi0_(cpu_),
      spi1_(cpu_),
      spi_flash_(cpu_, StateFile(kSpiFlashFile)),
      msp430_(cpu_, gpio_, uart0_, fpga_, StateFile(kCoprocessorFile), flash_image::DefaultCoprocessorProgram(),
              flash_image::DefaultCoprocessorCalibration()),
      rfid_(cpu_, gpio_, StateFile(kTagFile), options_.keep_histories),
      color_sensor_(fpga_, msp430_),
      ehrpwm0_(cpu_, aintc_, kEventEhrpwm0),
      ehrpwm1_(cpu_, aintc_, kEventEhrpwm1),
      edma_(cpu_),
      dc_motors_(cpu_, fpga_, options_.model, options_.keep_histories),
      paper_path_(options_.model, options_.keep_histories),
      steppers_(cpu_, fpga_, gpio_, paper_path_, options_.model),
      mechanics_(cpu_, fpga_, gpio_, msp430_, dc_motors_, steppers_, paper_path_, options_.model,
                 StateFile(kMechanicsFile)),
      ribbon_(dc_motors_, paper_path_, mechanics_, color_sensor_, rfid_, StateFile(kRibbonFile)),
      head_supply_(cpu_, fpga_, gpio_, msp430_),
      head_thermal_(cpu_, fpga_, msp430_),
      head_fpga_(cpu_, fpga_, gpio_, paper_path_, head_supply_, head_thermal_),
      usb0_(cpu_, aintc_),
      syscfg_(usb0_),
      outputs_(cpu_, gpio_, fpga_, options_.keep_histories),
      shared_ram_(new uint8_t[kSharedRamSize]()),
      psc0_(cpu_, 0),
      psc1_(cpu_, 1, 1u << DdrController::kPscModule),
      pll0_(cpu_, syscfg_, kPll0LockRegister, kPll0LockBit),
      pll1_(cpu_, syscfg_, kPll1LockRegister, kPll1LockBit),
      emifa_(kEmifaResetValues),
      ddr_(psc1_, [this] { madvise(sdram_, kSdramSize, MADV_DONTNEED); }),
      nor_(cpu_, StateFile(kNorFile)),
      fpga_config_(cpu_, gpio_),
      eeproms_(cpu_, gpio_, StateFile(kEepromFile), StateFile(kMainPcbFile)),
      dsp_(cpu_, psc0_, syscfg_, shared_ram_.get()) {
  // Before anything is written: another model's printer is refused as it is.
  const int stored_model = spi_flash_.Restored() ? flash_image::BootProgramModel(spi_flash_) : 0;
  // A model of 0, as for a flash that was not restored, passes. When this throws, the destructor
  // body never runs, so its Persist does not write to the refused directory.
  if (stored_model != 0 && stored_model != options_.model) {
    throw StateError("state directory " + options_.state_dir + " holds a " + std::to_string(stored_model) +
                     " (its serial flash's boot program is " + flash_image::BootProgramName(stored_model) +
                     "), not a " + std::to_string(options_.model) + "; kept as it is");
  }
  // First, so that a name taken on the bus leaves nothing behind.
  if (options_.publish_usb) usb0_.Publish(options_.usb_bus_dir, UsbDeviceName(options_.model, options_.state_dir));
  // Reserves addresses rather than memory: a page reads as zero and takes up real memory only once
  // touched. The DDR callback gives the pages back with MADV_DONTNEED, after which they read as
  // zero again.
  void* sdram = mmap(nullptr, kSdramSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (sdram == MAP_FAILED) throw std::runtime_error("cannot map the SDRAM");
  sdram_ = static_cast<uint8_t*>(sdram);
  // In huge pages where the system offers them: the USB DMA writes a page's
  // data at the cable's speed, and every small page touched for the first
  // time would cost a fault of its own.
  madvise(sdram_, kSdramSize, MADV_HUGEPAGE);

  // The processor's maps hold plain pointers to these members and to the two memories, so the
  // destructor has to remove the mappings before any of them goes away.
  MapDevice(Aintc::kBase, Aintc::kSize, &aintc_, "AINTC");
  MapDevice(kTimer0Base, kTimerSize, &timer0_, "Timer64P0");
  MapDevice(kWatchdogBase, kWatchdogSize, &watchdog_, "watchdog timer");
  MapDevice(kUart0Base, kUartSize, &uart0_, "UART0");
  MapDevice(kUart1Base, kUartSize, &uart1_, "UART1");
  MapDevice(kUart2Base, kUartSize, &uart2_, "UART2");
  MapDevice(Rtc::kBase, kRtcSize, &rtc_, "RTC");
  MapDevice(Gpio::kBase, kGpioSize, &gpio_, "GPIO");
  MapDevice(Fpga::kBase, Fpga::kSize, &fpga_, "FPGA");
  MapDevice(HeadFpga::kLineWindowBase, HeadFpga::kLineWindowSize, &head_fpga_.line_window(), "head line window");
  MapDevice(kSpi0Base, kSpiSize, &spi0_, "SPI0");
  MapDevice(kSpi1Base, kSpiSize, &spi1_, "SPI1");
  MapDevice(kEhrpwm0Base, kEhrpwmSize, &ehrpwm0_, "eHRPWM0");
  MapDevice(kEhrpwm1Base, kEhrpwmSize, &ehrpwm1_, "eHRPWM1");
  MapDevice(Edma::kBase, Edma::kSize, &edma_, "EDMA3 CC0");
  MapDevice(Usb0::kBase, Usb0::kSize, &usb0_, "USB0");
  MapDevice(Psc::kBase0, Psc::kSize, &psc0_, "PSC0");
  MapDevice(Psc::kBase1, Psc::kSize, &psc1_, "PSC1");
  MapDevice(Syscfg::kBase, Syscfg::kSize, &syscfg_, "SYSCFG0");
  MapDevice(Pll::kBase0, Pll::kSize, &pll0_, "PLLC0");
  MapDevice(Pll::kBase1, Pll::kSize, &pll1_, "PLLC1");
  MapDevice(kEmifaBase, kEmifaSize, &emifa_, "EMIFA");
  MapDevice(DdrController::kBase, DdrController::kSize, &ddr_, "DDR2");
  MapDevice(NorFlash::kBase, NorFlash::kSize, &nor_, "NOR flash");
  MapMemory(kSdramBase, kSdramSize, sdram_, "SDRAM");
  MapMemory(kSharedRamBase, kSharedRamSize, shared_ram_.get(), "shared RAM");

  uart1_.SetTransmitSink([this](uint8_t byte) { OnConsoleByte(byte); });
  watchdog_.SetWatchdogAction([this] { RequestReset(kWatchdogReset); });
  // Only a low level on a pin configured as an output resets the board; level changes while it is
  // an input are ignored.
  gpio_.OnLevelChange(kResetPin, [this](bool level) {
    if (!level && gpio_.IsOutput(kResetPin)) RequestReset(kResetLineReset);
  });
  spi_flash_.OnPowerCut([this] { RequestReset(kPowerCutReset); });
  msp430_.OnPowerCut([this] { RequestReset(kPowerCutReset); });
  spi0_.Attach(&msp430_);
  spi1_.Attach(&spi_flash_);
  // A new board leaves the factory with its images in the serial flash.
  if (!spi_flash_.Restored()) {
    // This runs before the BeforeStore hooks are set below, so programming the factory images does
    // not trigger a save of the mechanics, ribbon and tag.
    flash_image::ProgramFactoryImages(spi_flash_, options_.model, flash_image::FactoryMainPackage(options_.model),
                                      flash_image::TableSpec());
  }
  // Hooked in ahead of each part's own store, so that the mechanics, ribbon and tag on disk are no
  // older than the stored contents that follow them. The hooks capture this, so the board must
  // stay at its address.
  const auto save_world = [this] { SaveOrHalt(cpu_, [this] { SaveWorld(); }); };
  spi_flash_.BeforeStore(save_world);
  nor_.BeforeStore(save_world);
  msp430_.BeforeStore(save_world);
  rfid_.BeforeStore(save_world);
  eeproms_.BeforeStore(save_world);
}

Board::~Board() {
  // A StateError must not leave a destructor, which would end the program, so a failed save is
  // only reported.
  try {
    Persist();
  } catch (const StateError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  // Both mappings go before munmap, so that no address of the processor still leads to the
  // released SDRAM.
  UnmapAllDevices();
  UnmapAllMemory();
  munmap(sdram_, kSdramSize);
}

// One existing file is enough to make the directory count as used. symlink_status looks at the
// link itself, which is why a dangling link is found, and the error_code overload keeps a failed
// lookup from throwing.
bool Board::IsNew(const std::string& state_dir) {
  // Whatever stands at a file's name counts, a symbolic link to nothing too:
  // the board refuses what it cannot use rather than the factory replacing it.
  return std::none_of(std::begin(kStateFiles), std::end(kStateFiles), [&](const char* name) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(state_dir + "/" + name, error));
  });
}

std::string Board::StateFile(const std::string& name) const { return state_.File(name); }

// Puts the electronics back to their reset state but leaves the physical world alone: the ribbon,
// paper path, colour sensor and clock are not touched, and the mechanics only present their
// present state again. The outputs are resynchronised last, once the GPIO and FPGA they are built
// on have been reset.
void Board::ResetDevices() {
  aintc_.Reset();
  timer0_.Reset();
  watchdog_.Reset();
  uart0_.Reset();
  uart1_.Reset();
  uart2_.Reset();
  gpio_.Reset();
  fpga_.Reset();
  spi0_.Reset();
  spi1_.Reset();
  spi_flash_.Reset();
  msp430_.Reset();      // after the GPIO: it drives its busy line again
  mechanics_.Resync();  // likewise the lock switches
  rfid_.Reset();
  ehrpwm0_.Reset();
  ehrpwm1_.Reset();
  edma_.Reset();
  dc_motors_.Reset();
  steppers_.Reset();
  head_fpga_.Reset();
  head_supply_.Reset();
  head_thermal_.Reset();
  usb0_.Reset();
  psc0_.Reset();
  psc1_.Reset();
  syscfg_.Reset();
  pll0_.Reset();
  pll1_.Reset();
  emifa_.Reset();
  ddr_.Reset();
  nor_.Reset();
  fpga_config_.Reset();
  eeproms_.Reset();
  dsp_.Reset();
  outputs_.Resync();
}

// Loads the ribbon taut by counting its slack as wound length: 3000 mm wound with 40 mm slack
// becomes 3040 mm and none. The work is done on a copy, so the caller's load keeps its values.
void Board::InsertRibbon(const RibbonLoad& load) {
  Ribbon::Spec taut = load.ribbon;
  taut.wound_mm += taut.slack_mm;
  taut.slack_mm = 0.0;
  ribbon_.Load(taut);
  rfid_.InsertTag(load.tag);
}

void Board::TakeOutRibbon() {
  ribbon_.Remove();
  rfid_.RemoveTag();
}

// Nothing is reset here, as this is called from within device callbacks. The processor is asked to
// stop with the reason, and whoever runs it must then call ResetDevices.
void Board::RequestReset(const std::string& why) { cpu_.RequestStop(vcpu::StopReason::kReset, why); }

void Board::Persist() {
  // Every part saves, also when one before it could not.
  // The flash images are in their files already.
  const std::function<void()> saves[] = {
      [this] { rtc_.Persist(); },     [this] { msp430_.Persist(); },    [this] { rfid_.Persist(); },
      [this] { eeproms_.Persist(); }, [this] { mechanics_.Persist(); }, [this] { ribbon_.Persist(); },
  };
  std::string failures;
  // Only StateError is collected; any other exception ends the loop at once. Two failures reach
  // the caller as one message, joined as "first; second".
  for (const auto& save : saves) {
    try {
      save();
    } catch (const StateError& e) {
      failures += (failures.empty() ? "" : "; ") + std::string(e.what());
    }
  }
  if (!failures.empty()) throw StateError(failures);
}

// Unlike Persist, this stops at the first part that fails, and the exception goes on to the
// caller.
void Board::SaveWorld() {
  mechanics_.Persist();
  ribbon_.Persist();
  rfid_.Persist();
}

void Board::SaveWorldIfDue() {
  const vcpu::Nanos now = cpu_.Now();
  // The first test keeps the difference from being taken when the clock stands before the last
  // save; in that case the state is saved at once. Otherwise a save is due when exactly
  // kWorldSavePeriod has passed.
  if (now >= world_saved_at_ && now - world_saved_at_ < kWorldSavePeriod) return;
  // Noted before saving, so the next attempt waits a full period whatever comes of this one.
  world_saved_at_ = now;
  SaveOrHalt(cpu_, [this] { SaveWorld(); });
}

void Board::OnConsoleByte(uint8_t byte) {
  std::lock_guard<std::mutex> lock(console_mutex_);
  // Unkept, the console holds its last line only: EchoLine reads it.
  if (!options_.keep_histories && !console_.empty() && console_.back() == '\n') {
    // The old line goes when the next byte arrives, not at its newline, so a finished line can
    // still be read. Counting what was dropped keeps positions steady: after "ab\n" and then "c",
    // 3 characters are dropped, 1 is held and ConsoleSize gives 4.
    console_dropped_ += console_.size();
    console_.clear();
  }
  console_ += static_cast<char>(byte);
  if (!options_.echo_console || byte == '\r') return;
  std::fputc(byte, stdout);
  if (byte != '\n') return;
  // The firmware's line is complete now, so the lines EchoLine had to hold back can follow without
  // splitting it.
  std::fputs(echo_waiting_.c_str(), stdout);
  echo_waiting_.clear();
  std::fflush(stdout);
}

// Prints a line of the host's own among the firmware's output. If the firmware is in the middle of
// a line, the text waits in echo_waiting_ until OnConsoleByte sees the newline: after "ok\n\r" it
// is printed at once, after "ok\nTem" it waits.
void Board::EchoLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(console_mutex_);
  if (!options_.echo_console) return;
  // The firmware's carriage returns are not echoed: its line under way is
  // what follows its last newline.
  const size_t line_start = console_.find_last_of('\n');
  const bool between_lines =
      console_.find_first_not_of('\r', line_start == std::string::npos ? 0 : line_start + 1) == std::string::npos;
  if (!between_lines) {
    echo_waiting_ += line + "\n";
    return;
  }
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Returns a copy, because the buffer may change as soon as the lock is released.
std::string Board::Console() const {
  std::lock_guard<std::mutex> lock(console_mutex_);
  return console_;
}

size_t Board::ConsoleFind(const std::string& text, size_t from) const {
  std::lock_guard<std::mutex> lock(console_mutex_);
  // Positions given and returned count from the last ClearConsole, dropped text included. With 3
  // characters dropped and "cde" held, searching for "d" from 0 finds it at 1 and returns 4. A
  // start inside the dropped text begins at the oldest character held.
  const size_t at = console_.find(text, from > console_dropped_ ? from - console_dropped_ : 0);
  return at == std::string::npos ? at : at + console_dropped_;
}

size_t Board::ConsoleSize() const {
  std::lock_guard<std::mutex> lock(console_mutex_);
  return console_dropped_ + console_.size();
}

void Board::ClearConsole() {
  std::lock_guard<std::mutex> lock(console_mutex_);
  console_.clear();
  // Counting restarts at 0, so positions obtained earlier from ConsoleFind or ConsoleSize no
  // longer apply. Lines waiting in echo_waiting_ are kept.
  console_dropped_ = 0;
}

}  // namespace board
