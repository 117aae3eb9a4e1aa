// The simulated board: the device models of what the firmware touches, in
// the address map, with the persistent ones kept in a state directory. One
// board exists at a time (the bus is global, like the firmware's).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/board/aintc.h"
#include "platform/board/color_sensor.h"
#include "platform/board/dc_motors.h"
#include "platform/board/ddr_controller.h"
#include "platform/board/dsp.h"
#include "platform/board/edma.h"
#include "platform/board/ehrpwm.h"
#include "platform/board/fpga.h"
#include "platform/board/fpga_config.h"
#include "platform/board/gpio.h"
#include "platform/board/head_fpga.h"
#include "platform/board/head_supply.h"
#include "platform/board/head_thermal.h"
#include "platform/board/mechanics.h"
#include "platform/board/microwire_eeprom.h"
#include "platform/board/msp430.h"
#include "platform/board/nor_flash.h"
#include "platform/board/output_monitor.h"
#include "platform/board/paper_path.h"
#include "platform/board/pll.h"
#include "platform/board/psc.h"
#include "platform/board/register_block.h"
#include "platform/board/rfid_reader.h"
#include "platform/board/ribbon.h"
#include "platform/board/rtc.h"
#include "platform/board/spi.h"
#include "platform/board/spi_nor_flash.h"
#include "platform/board/state_files.h"
#include "platform/board/steppers.h"
#include "platform/board/syscfg.h"
#include "platform/board/timer64.h"
#include "platform/board/uart.h"
#include "platform/board/usb0.h"
#include "platform/cpu/vcpu.h"

namespace board {

struct BoardOptions {
  int model = 5360;           // 5360 (with slitter) or 5310
  std::string state_dir;      // empty: nothing persists; locked while the board exists
  bool echo_console = false;  // copy the console to stdout
  bool publish_usb = false;   // put the USB device on the virtual cable's bus
  std::string usb_bus_dir;    // that bus (empty: $PRINTER_USB_BUS or the default)
  // Keeps what only tests read, growing as the board runs: every change of
  // the DC motors and the outputs, the requests to the RF tag, the pieces
  // out of the printer and the whole console. Without it they stay empty
  // (the console holds its last line) and a long run's memory flat.
  bool keep_histories = false;
};

class Board {
 public:
  static constexpr uint32_t kSdramBase = 0xC0000000;
  static constexpr uint32_t kSdramSize = 128u << 20;
  static constexpr uint32_t kSharedRamBase = 0x80000000;
  static constexpr uint32_t kSharedRamSize = 128u << 10;

  // Interrupt controller events of the devices modelled here.
  static constexpr uint32_t kEventTimer0Tick = 21;
  static constexpr uint32_t kEventUart0 = 25;
  static constexpr uint32_t kEventUart1 = 53;
  static constexpr uint32_t kEventUart2 = 61;
  static constexpr uint32_t kEventEhrpwm0 = 63;
  static constexpr uint32_t kEventEhrpwm1 = 65;
  // GPIO pin of the board-reset output (bank 6, bit 5).
  static constexpr int kResetPin = 6 * 16 + 5;

  // Throws StateError for a state directory it cannot use or a stored file
  // that its part cannot hold.
  explicit Board(BoardOptions options);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Whether a state directory holds none of a board's files: a printer
  // that was never switched on.
  static bool IsNew(const std::string& state_dir);

  int model() const { return options_.model; }
  const std::string& state_dir() const { return options_.state_dir; }
  // A file of the state directory (empty when nothing persists).
  std::string StateFile(const std::string& name) const;

  vcpu::Cpu& cpu() { return cpu_; }
  Aintc& aintc() { return aintc_; }
  Timer64& timer0() { return timer0_; }
  Timer64& watchdog() { return watchdog_; }
  Uart& uart0() { return uart0_; }
  Uart& console_uart() { return uart1_; }
  Uart& uart2() { return uart2_; }
  Rtc& rtc() { return rtc_; }
  Gpio& gpio() { return gpio_; }
  Fpga& fpga() { return fpga_; }
  // The serial flash (SPI port 1), the co-processor (SPI port 0, its
  // bootstrap loader on UART0), the RFID reader with the ribbon's tag and
  // the colour-mark sensor on the co-processor's colour input.
  SpiNorFlash& spi_flash() { return spi_flash_; }
  Msp430& coprocessor() { return msp430_; }
  RfidReader& rfid() { return rfid_; }
  ColorSensor& color_sensor() { return color_sensor_; }
  // SPI0 (co-processor) and SPI1 (serial flash).
  SpiController& spi(int port) { return port == 0 ? spi0_ : spi1_; }
  Ehrpwm& ehrpwm(int module) { return module == 0 ? ehrpwm0_ : ehrpwm1_; }
  Edma& edma() { return edma_; }
  // The mechanics: DC motors with their encoders, the steppers, the paper
  // path, and the mechanisms, sensors and switches around them.
  DcMotors& dc_motors() { return dc_motors_; }
  Steppers& steppers() { return steppers_; }
  PaperPath& paper_path() { return paper_path_; }
  Mechanics& mechanics() { return mechanics_; }
  // A person threads the paper of a roll, its leading edge put between
  // "SlitterIn" and "SlitterOut", or takes the paper out of the path.
  static constexpr double kPaperInsertLine = (Mechanics::kSlitterInLine + Mechanics::kSlitterOutLine) / 2;
  void InsertPaper(double web_length = PaperPath::kNewRollLines) { paper_path_.Insert(kPaperInsertLine, web_length); }
  void TakeOutPaper() { paper_path_.TakeOut(); }
  // The ink ribbon on its two spools, with its tag in the reader's field. A
  // ribbon goes in taut: the hand that puts it in turns the take-up spool
  // until the loose ribbon is wound on.
  Ribbon& ribbon() { return ribbon_; }
  void InsertRibbon(const RibbonLoad& load);
  void TakeOutRibbon();
  // The print head: its FPGA block with the lines it burns, its supply and
  // its temperature.
  HeadFpga& head_fpga() { return head_fpga_; }
  HeadSupply& head_supply() { return head_supply_; }
  HeadThermal& head_thermal() { return head_thermal_; }
  Usb0& usb0() { return usb0_; }
  OutputMonitor& outputs() { return outputs_; }
  uint8_t* sdram() { return sdram_; }
  uint8_t* shared_ram() { return shared_ram_.get(); }
  Psc& psc0() { return psc0_; }
  Psc& psc1() { return psc1_; }
  Syscfg& syscfg() { return syscfg_; }
  Pll& pll0() { return pll0_; }
  Pll& pll1() { return pll1_; }
  RegisterBlock& emifa() { return emifa_; }
  // The DDR controller and the SDRAM's refresh.
  DdrController& ddr() { return ddr_; }
  NorFlash& nor() { return nor_; }
  FpgaConfig& fpga_config() { return fpga_config_; }
  MicrowireBus& eeproms() { return eeproms_; }
  Dsp& dsp() { return dsp_; }

  // Returns the devices to their reset state for the next boot; persistent
  // contents (flash, EEPROMs, clock) stay.
  void ResetDevices();
  // A reset source fired: the firmware stops at its next step and reboots.
  void RequestReset(const std::string& why);
  // The board's own reset sources, as RequestReset names them.
  static constexpr char kWatchdogReset[] = "watchdog";
  static constexpr char kResetLineReset[] = "reset line";
  static constexpr char kPowerCutReset[] = "power cut";
  // Writes what persists to the state directory; throws StateError when a
  // file cannot be saved (the destructor saves too, and only reports).
  void Persist();
  // Writes the world that motors and hands change (where the parts and the
  // paper stand, the ribbon, the tag in the reader's field) where it
  // changed; StateError when a file cannot be saved. It is saved before each
  // write of the flash, the EEPROMs, the tag and the co-processor reaches
  // its file, so that no store ever holds what the firmware wrote about a
  // world newer than the world's files.
  void SaveWorld();
  // The world saved at most every kWorldSavePeriod of virtual time as it
  // moves (a file that cannot be saved halts the board); the harness calls
  // it between runs.
  static constexpr vcpu::Nanos kWorldSavePeriod = 500 * vcpu::kMilli;
  void SaveWorldIfDue();

  // Everything the console port has sent (with keep_histories; else its
  // last line).
  std::string Console() const;
  // Where `text` first stands in the console at or after `from` (npos: not
  // there), found without copying the console. Positions count every byte
  // sent since the last ClearConsole, also the lines an unkept console let go.
  size_t ConsoleFind(const std::string& text, size_t from = 0) const;
  size_t ConsoleSize() const;
  void ClearConsole();
  // A line of the program's own on the echoed console (from any thread):
  // at once between the firmware's lines, else once the firmware's line
  // under way has ended.
  void EchoLine(const std::string& line);

 private:
  void OnConsoleByte(uint8_t byte);

  BoardOptions options_;
  StateDirectory state_;  // first: locked before any part reads its file
  vcpu::Cpu& cpu_;
  Aintc aintc_;
  Timer64 timer0_;
  Timer64 watchdog_;
  Uart uart0_;
  Uart uart1_;
  Uart uart2_;
  Rtc rtc_;
  Gpio gpio_;
  Fpga fpga_;
  SpiController spi0_;
  SpiController spi1_;
  SpiNorFlash spi_flash_;
  Msp430 msp430_;
  RfidReader rfid_;
  ColorSensor color_sensor_;
  Ehrpwm ehrpwm0_;
  Ehrpwm ehrpwm1_;
  Edma edma_;
  DcMotors dc_motors_;
  PaperPath paper_path_;
  Steppers steppers_;
  Mechanics mechanics_;
  Ribbon ribbon_;
  HeadSupply head_supply_;
  HeadThermal head_thermal_;
  HeadFpga head_fpga_;
  Usb0 usb0_;
  Syscfg syscfg_;
  OutputMonitor outputs_;
  uint8_t* sdram_ = nullptr;
  std::unique_ptr<uint8_t[]> shared_ram_;
  Psc psc0_;
  Psc psc1_;
  Pll pll0_;
  Pll pll1_;
  RegisterBlock emifa_;
  DdrController ddr_;
  NorFlash nor_;
  FpgaConfig fpga_config_;
  MicrowireBus eeproms_;
  Dsp dsp_;

  mutable std::mutex console_mutex_;
  std::string console_;
  size_t console_dropped_ = 0;  // bytes before console_'s first
  std::string echo_waiting_;    // the program's lines held back until the firmware's line ends
  vcpu::Nanos world_saved_at_ = 0;
};

}  // namespace board
