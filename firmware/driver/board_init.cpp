/*
 * Brings the board's registers to their start-up state in one pass and logs much of it.
 * InitBoardRegisters sets the chip-select timings, then multiplexes the pins between unlocking and
 * locking the system configuration, with GPIO pair 6/7 set up in the middle. The remaining GPIO
 * pairs follow from a table, the direction and clock registers are dumped to the log, and finally
 * the GPIO bank interrupts and three power-controller modules are enabled. Only that last step can
 * make the result -1.
 */
#include "firmware/base/model.h"
#include "firmware/driver/gpio_regs.h"
#include "firmware/driver/soc_services.h"
#include "firmware/driver/syscfg_regs.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/itron.h"

namespace {

constexpr uint32_t kAwcc = 0x68000004;
constexpr uint32_t kCe4Cfg = 0x68000018;
constexpr uint32_t kCe5Cfg = 0x6800001C;
// Clears the top four bits and keeps the rest: a register holding 0xF0000080 would be written back
// as 0x00000080.
constexpr uint32_t kAwccClearBits = 0xF0000000;
constexpr uint32_t kCe4Timing = 0x44902689;  // the FPGA's chip select
constexpr uint32_t kCe5Timing = 0x04502389;  // the head data port

constexpr uint32_t kPinmuxEarly[16] = {
    0x88888888, 0x88888888, 0x44444448, 0x44221121, 0x22228844, 0x81118118, 0x88888888, 0x11111188,
    0x11111111, 0x11111111, 0x11111888, 0x11111111, 0x11111111, 0x88888818, 0x00000088, 0x00000000,
};
// Goes to pin multiplexing registers 16 to 19, following the 16 early ones; kPinmuxCount has to
// equal the sum of both tables.
constexpr uint32_t kPinmuxLate[4] = {0x88888880, 0x00000088, 0x88888800, 0x18888888};
constexpr uint32_t kPinmuxCount = 20;

// Bank pairs 6/7 first, with the pin multiplexing (the board-reset line
// among them).
constexpr uint32_t kSetData67 = 0x00002022;
#if MODEL_5310
constexpr uint32_t kClrData67 = 0x0F009FC9;
constexpr uint32_t kDir67 = 0xF0FF4014;  // GP7[11] an output, low
#else
constexpr uint32_t kClrData67 = 0x07009FC9;
// Bit 27 is GP7[11], as bank 7 takes the upper half (16 + 11). Here it is 1, an input, and so the
// clear mask above omits it.
constexpr uint32_t kDir67 = 0xF8FF4014;
#endif

// Levels and directions of the other pairs, each written in the order
// given (a DIR bit of 1 makes the pin an input).
struct SPairWrite {
  uint32_t ulPair;
  uint32_t ulRegister;
  uint32_t ulValue;
};
// Levels come before directions, so a pin already has its intended level when it becomes an
// output. Within a pair, the set and clear masks together cover exactly the 0 bits of DIR: for
// pair 2, 0x60 and 0x80 make 0xE0, the complement of 0xFFFFFF1F. Keep this when changing a pin.
const SPairWrite kPairWrites[] = {
    {0, gpio::kSetData, 0x00000000}, {0, gpio::kClrData, 0x7EF03EE3}, {0, gpio::kDir, 0x810FC11C},
    {1, gpio::kClrData, 0x00001100}, {1, gpio::kSetData, 0xC000803F}, {1, gpio::kDir, 0x3FFF6EC0},
    {2, gpio::kSetData, 0x00000060}, {2, gpio::kClrData, 0x00000080}, {2, gpio::kDir, 0xFFFFFF1F},
    {4, gpio::kSetData, 0x00000000}, {4, gpio::kClrData, 0x00005B82}, {4, gpio::kDir, 0xFFFFA47D},
};

struct SNamedRegister {
  const char* pszName;
  uint32_t ulAddress;
};

const SNamedRegister kDirRegisters[] = {
    {"M_REG_GPIO_DIR01", gpio::Reg(0, gpio::kDir)}, {"M_REG_GPIO_DIR23", gpio::Reg(1, gpio::kDir)},
    {"M_REG_GPIO_DIR45", gpio::Reg(2, gpio::kDir)}, {"M_REG_GPIO_DIR67", gpio::Reg(3, gpio::kDir)},
    {"M_REG_GPIO_DIR8", gpio::Reg(4, gpio::kDir)},
};

// Reset controller and PLL controller 0.
const SNamedRegister kClockRegisters[] = {
    {"REVID", 0x01C11000},   {"RSTYPE", 0x01C110E4},  {"PLLCTL", 0x01C11100},  {"OCSEL", 0x01C11104},
    {"PLLM", 0x01C11110},    {"PREDIV", 0x01C11114},  {"PLLDIV1", 0x01C11118}, {"PLLDIV2", 0x01C1111C},
    {"PLLDIV3", 0x01C11120}, {"OSCDIV", 0x01C11124},  {"POSTDIV", 0x01C11128}, {"PLLCMD", 0x01C11138},
    {"PLLSTAT", 0x01C1113C}, {"ALNCTL", 0x01C11140},  {"DCHANGE", 0x01C11144}, {"CKEN", 0x01C11148},
    {"CKSTAT", 0x01C1114C},  {"SYSTAT", 0x01C11150},  {"PLLDIV4", 0x01C11160}, {"PLLDIV5", 0x01C11164},
    {"PLLDIV6", 0x01C11168}, {"PLLDIV7", 0x01C1116C}, {"EMUCNT0", 0x01C111F0}, {"EMUCNT1", 0x01C111F4},
};

#if MODEL_5310
constexpr uint32_t kBankIrqs[] = {0, 2};
#else
// Bank 7 is included for the models on which GP7[11] remains an input.
constexpr uint32_t kBankIrqs[] = {0, 2, 7};
#endif

// The DMA controller and its two transfer controllers.
constexpr uint32_t kDmaModules[] = {0, 1, 2};
constexpr uint32_t kPscEnable = 3;

// Reads the register again after the write, so the log shows what the hardware holds, not merely
// what was sent.
void LoggedWrite(const char* name, uint32_t address, uint32_t value) {
  syslog(LOG_EMERG, "%s[Before] Addr = %08x data = %08x", name, address, board::RegRead32(address));
  board::RegWrite32(address, value);
  syslog(LOG_EMERG, "%s[After] Addr = %08x data = %08x", name, address, board::RegRead32(address));
}

// Registers are four bytes apart: first = 16 and i = 3 address kPinmux0 + 76, register 19. Call it
// between UnlockSyscfg and LockSyscfg.
void WritePinmux(uint32_t first, const uint32_t* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) board::RegWrite32(syscfg::kPinmux0 + 4 * (first + i), values[i]);
}

}  // namespace

int32_t InitBoardRegisters() {
  LoggedWrite("REG_AWCC", kAwcc, board::RegRead32(kAwcc) & ~kAwccClearBits);
  LoggedWrite("REG_CE4CFG", kCe4Cfg, kCe4Timing);
  LoggedWrite("REG_CE5CFG", kCe5Cfg, kCe5Timing);

  UnlockSyscfg();
  WritePinmux(0, kPinmuxEarly, 16);
  // Same order as in the table, levels then direction, and done before registers 16 to 19 are
  // switched.
  board::RegWrite32(gpio::Reg(3, gpio::kSetData), kSetData67);
  board::RegWrite32(gpio::Reg(3, gpio::kClrData), kClrData67);
  board::RegWrite32(gpio::Reg(3, gpio::kDir), kDir67);
  WritePinmux(16, kPinmuxLate, 4);
  for (uint32_t i = 0; i < kPinmuxCount; ++i) {
    syslog(LOG_EMERG, "M_SYSCFG0_REG_PINMUX%-2u (%08x)", i, board::RegRead32(syscfg::kPinmux0 + 4 * i));
  }
  LockSyscfg();

  for (const SPairWrite& w : kPairWrites) board::RegWrite32(gpio::Reg(w.ulPair, w.ulRegister), w.ulValue);
  for (const SNamedRegister& r : kDirRegisters)
    syslog(LOG_EMERG, "%-17s (%08x)", r.pszName, board::RegRead32(r.ulAddress));
  for (const SNamedRegister& r : kClockRegisters)
    syslog(LOG_EMERG, "%s (%08x)", r.pszName, board::RegRead32(r.ulAddress));

  for (uint32_t bank : kBankIrqs) GpioBankIrqEnable(bank);
  int32_t result = 0;
  for (uint32_t module : kDmaModules) {
    // A failure does not stop the loop; the remaining modules are still enabled, and the -1 does
    // not tell which one failed.
    if (PscSetModuleState(0, module, 0, kPscEnable) != 0) result = -1;
  }
  return result;
}
