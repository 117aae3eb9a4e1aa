// Register-level services of the system-on-chip behind the board driver's
// service codes: the board's register set-up, GPIO pins and interrupt
// inputs, the power and sleep controllers, the DSP's start and stop, the
// parallel NOR flash, the FPGA's passive-serial configuration and the
// Microwire EEPROM.
#pragma once

#include <cstdint>

// Board register set-up at power-on: external bus timing, pin multiplexing,
// GPIO directions and levels, GPIO bank interrupts, DMA power. Logs the
// registers it sets. 0, or -1 when a power transition did not finish.
int32_t InitBoardRegisters();

// GPIO pins 0-127 (pin n is bit n mod 32 of bank pair n / 32); -1 for a pin
// of 128 or more.
int32_t GpioSetPin(uint32_t pin);
int32_t GpioClearPin(uint32_t pin);
int32_t GpioReadPin(uint32_t pin, uint32_t* level);

// Edge detection of the GPIO interrupt inputs 1-5 (1-4 on the model 5310);
// other numbers do nothing.
void GpioIrqArm(uint32_t input);
void GpioIrqDisarm(uint32_t input);
// Bank interrupts of banks 0, 2 and 7; other banks do nothing.
void GpioBankIrqEnable(uint32_t bank);
void GpioBankIrqDisable(uint32_t bank);

// Moves a module of power and sleep controller 0 or 1 to a state (3:
// enabled) through its power domain's transition; another controller does
// nothing. 0, or -1 when a transition did not finish within 500 ms.
int32_t PscSetModuleState(uint32_t controller, uint32_t module, uint32_t domain, uint32_t state);

// Starts the DSP at a boot address (its upper 22 bits) and waits for its
// answer in shared RAM; 0, or -1 when it did not answer.
int32_t DspStart(uint32_t boot_address);
// Holds the DSP in local reset; 0.
int32_t DspStop();

// Parallel NOR flash at 0x60000000; addresses are taken modulo 16 MiB from
// its base, lengths in bytes, moved as (length + 1) / 2 half-words. A range
// beyond the flash is refused with -1, and so is an operation whose toggle
// bit does not settle in time (the flash is reset to reading then).
int32_t NorRead(uint16_t* destination, uint32_t address, uint32_t length);
int32_t NorProgram(uint32_t address, const uint16_t* source, uint32_t length);
// The last status half-word read, or -1.
int32_t NorEraseSector(uint32_t address);

// Configures the FPGA over its passive-serial port with `length` bytes;
// 0, or -1, -2, -3 for the stage that did not finish within 5000 ms (-1
// also for no image). The result is also kept in g_lFpgaConfigResult.
int32_t FpgaConfigure(const uint8_t* bytes, uint32_t length);
extern int32_t g_lFpgaConfigResult;

// One byte of the selected Microwire EEPROM (byte addresses 0-511).
int32_t MwEepromReadByte(uint32_t address, uint8_t* value);
// Writes one byte with read-back check, up to three attempts; 0 or -1.
int32_t MwEepromWriteByte(uint32_t address, uint32_t value);
